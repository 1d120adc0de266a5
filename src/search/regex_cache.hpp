#pragma once
// Compiled regular expressions of the query language and the plain-text
// search. Patterns written by the user go through the process-wide cache of
// compiled patterns, shared with the parsers: each pattern text is compiled
// once and the compiled form is shared by every thread that searches with it.

#include <cstddef>
#include <memory>
#include <string_view>

namespace re2 {
class RE2;
}

namespace tarnwick::search {

/// The compiled pattern (the engine's default options: case-sensitive, "."
/// not matching a line feed), or null when it does not compile.
std::shared_ptr<const re2::RE2> cached_regex(std::string_view pattern);

/// Compiles without the cache (wildcard patterns, built once per query node).
std::shared_ptr<const re2::RE2> compile_regex(std::string_view pattern);

}  // namespace tarnwick::search
