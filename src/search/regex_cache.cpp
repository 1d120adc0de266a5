#include "search/regex_cache.hpp"

#include <re2/re2.h>

#include "util/bounded_cache.hpp"

namespace tarnwick::search {

namespace {

BoundedCache<re2::RE2>& cache() {
    static BoundedCache<re2::RE2> instance(kRegexCacheCapacity);
    return instance;
}

}  // namespace

std::string rewrite_named_groups(std::string_view pattern) {
    std::string out;
    out.reserve(pattern.size() + 4);
    bool in_class = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\\' && i + 1 < pattern.size()) {
            out.push_back(c);
            out.push_back(pattern[++i]);
            continue;
        }
        if (in_class) {
            if (c == ']')
                in_class = false;
            out.push_back(c);
            continue;
        }
        if (c == '[') {
            in_class = true;
            out.push_back(c);
            // A "]" right after "[" or "[^" is a member, not the end.
            if (i + 1 < pattern.size() && pattern[i + 1] == '^')
                out.push_back(pattern[++i]);
            if (i + 1 < pattern.size() && pattern[i + 1] == ']')
                out.push_back(pattern[++i]);
            continue;
        }
        if (c == '(' && pattern.substr(i, 3) == "(?<" && i + 3 < pattern.size() &&
            pattern[i + 3] != '=' && pattern[i + 3] != '!') {
            out += "(?P<";
            i += 2;
            continue;
        }
        out.push_back(c);
    }
    return out;
}

std::shared_ptr<const re2::RE2> compile_regex(std::string_view pattern) {
    re2::RE2::Options options;
    options.set_log_errors(false);
    auto re = std::make_shared<const re2::RE2>(rewrite_named_groups(pattern), options);
    if (!re->ok())
        return nullptr;
    return re;
}

std::shared_ptr<const re2::RE2> cached_regex(std::string_view pattern) {
    return cache().get_or_make(pattern, [&] { return compile_regex(pattern); });
}

std::size_t regex_cache_size() {
    return cache().size();
}

}  // namespace tarnwick::search
