#pragma once
// Member lookup on the small objects of stored entries. Comparing lengths
// first keeps the key texts, which live in their own allocations, out of the
// cache for every member but the one that can match.

#include <boost/json/object.hpp>
#include <cstring>
#include <string_view>

namespace tarnwick::query_engine {

inline const boost::json::value* find_member(const boost::json::object& obj, std::string_view key) {
    for (const auto& kv : obj) {
        const auto k = kv.key();
        if (k.size() == key.size() && std::memcmp(k.data(), key.data(), key.size()) == 0)
            return &kv.value();
    }
    return nullptr;
}

}  // namespace tarnwick::query_engine
