#pragma once
// The regex processor over the linear-time engine (RE2).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "log_parser/parse_outcome.hpp"
#include "log_parser/parser_error.hpp"

namespace re2 {
class RE2;
class StringPiece;
}  // namespace re2

namespace tarnwick::log_parser::regex {

/// `(?<name>` rewritten to `(?P<name>` outside classes and escapes, which is
/// the only named-group form RE2 accepts; `(?<=` and `(?<!` stay.
std::string rewrite_named_groups(std::string_view pattern);

/// The memory the engine may use for one compiled expression, its program
/// and its automata together (the engine's own default is twice this).
inline constexpr std::int64_t kEngineMemoryBudget = std::int64_t{4} << 20;

/// The most work one search may take, in input bytes times program
/// instructions. The engine is linear in both, but when its automaton gives
/// up (a pattern whose states multiply, such as "(a|b)*a(a|b){1000}") or when
/// it must track many groups, each unit costs up to about 7 ns: this bound
/// keeps any search of any line under about 100 ms.
inline constexpr std::uint64_t kSearchWorkBudget = 10'000'000;

/// A compiled expression (cached by pattern text), or the engine's error.
/// Patterns beyond the limits of pattern_bounds.hpp are refused.
Result<std::shared_ptr<const re2::RE2>, std::string> compile(std::string_view pattern);

enum class Search : std::uint8_t { Match, NoMatch, TooCostly };

/// An unanchored search of the whole input filling `count` submatches, as
/// RE2::Match does, unless its worst case passes `kSearchWorkBudget`: then it
/// is not run at all.
Search bounded_match(const re2::RE2& re, std::string_view input, re2::StringPiece* submatches,
                     int count);

ParseResult<ParseOutcome> parse(std::string_view input, std::string_view pattern);

}  // namespace tarnwick::log_parser::regex
