/*
 * Indexes the generated definition array by name on the first call and hands out that same map
 * afterwards; its views point into the array's own strings.
 */
#include "log_parser/grok_default_library.hpp"

namespace tarnwick::log_parser::grok {

const std::unordered_map<std::string_view, std::string_view>& default_library() {
    static const auto* table = [] {
        auto* t = new std::unordered_map<std::string_view, std::string_view>();
        t->reserve(kDefaultLibrarySize);
        for (std::size_t i = 0; i < kDefaultLibrarySize; ++i)
            t->emplace(kDefaultLibrary[i].name, kDefaultLibrary[i].pattern);
        return t;
    }();
    return *table;
}

}  // namespace tarnwick::log_parser::grok
