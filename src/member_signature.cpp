#include "member_signature.hpp"

#include <boost/json/value.hpp>
#include <functional>

namespace tarnwick::log_store {

namespace {

struct Summary {
    std::uint64_t bits = 0;
    std::size_t pairs = 0;
    bool full = false;

    void add(std::string_view name, const boost::json::value& v) {
        if (full)
            return;
        if (const auto* s = v.if_string()) {
            if (s->size() > kSignatureMaxText)
                return;
            if (++pairs > kSignatureMaxPairs) {
                full = true;
                return;
            }
            bits |= pair_bits(name, *s);
            return;
        }
        walk(v);
    }

    void walk(const boost::json::value& v) {
        if (const auto* o = v.if_object()) {
            for (const auto& kv : *o)
                add(kv.key(), kv.value());
        } else if (const auto* a = v.if_array()) {
            // An element's members are reached through "[*]" or an index,
            // which keeps the names of the members inside it.
            for (const auto& e : *a)
                if (!e.is_string())
                    walk(e);
        }
    }
};

const boost::json::value* member(const boost::json::object& o, std::string_view key) {
    return o.if_contains(key);
}

}  // namespace

std::uint64_t pair_bits(std::string_view name, std::string_view text) {
    const std::hash<std::string_view> hash;
    const std::uint64_t h = hash(name) ^ (hash(text) * 0x9E3779B97F4A7C15ULL);
    return (std::uint64_t{1} << (h >> 58)) | (std::uint64_t{1} << ((h >> 52) & 63));
}

std::uint64_t member_signature(const boost::json::value& fields) {
    Summary s;
    s.walk(fields);
    return s.full ? kSignatureAll : s.bits;
}

std::uint64_t entry_signature(const boost::json::value& entry) {
    const auto* o = entry.if_object();
    if (!o)
        return 0;
    // Read as the evaluation reads an entry: a plain text has no fields.
    if (const auto* p = member(*o, "Plain"); p && p->is_string())
        return 0;
    if (const auto* j = member(*o, "Json"); j && j->is_object())
        if (const auto* v = member(j->get_object(), "value"))
            return member_signature(*v);
    if (const auto* s = member(*o, "Structured"); s && s->is_object())
        if (const auto* f = member(s->get_object(), "fields"))
            return member_signature(*f);
    return 0;
}

}  // namespace tarnwick::log_store
