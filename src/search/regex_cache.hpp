#pragma once
// The process-wide cache of compiled regular expressions of the query
// language and the plain-text search: each pattern text is compiled once and
// the compiled form is shared by every thread that searches with it.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace tarnwick::search {

/// How many compiled patterns the process keeps (least recently used go).
inline constexpr std::size_t kRegexCacheCapacity = 1024;

/// The compiled pattern (the engine's default options: case-sensitive, "."
/// not matching a line feed), or null when it does not compile. Failures are
/// not cached.
std::shared_ptr<const re2::RE2> cached_regex(std::string_view pattern);

/// Compiles without the cache (wildcard patterns, built once per query node).
std::shared_ptr<const re2::RE2> compile_regex(std::string_view pattern);

std::size_t regex_cache_size();

/// `(?<name>` written as `(?P<name>`, the engine's one named-group form;
/// classes, escapes, `(?<=` and `(?<!` are left alone.
std::string rewrite_named_groups(std::string_view pattern);

}  // namespace tarnwick::search
