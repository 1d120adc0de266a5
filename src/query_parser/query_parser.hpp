#pragma once
// The query language's parser. It follows the grammar rule by rule, as a
// parsing-expression grammar read with ordered choice, greedy repetition
// without give-back, keyword look-aheads and implicit white space between
// the elements of the non-atomic rules.

#include <cstddef>
#include <string>
#include <string_view>

#include "query_parser/query.hpp"
#include "util/result.hpp"

namespace tarnwick::query_parser {

/// Deepest nesting of parentheses and NOTs a query may have; deeper text
/// fails to parse (and is searched as plain text) instead of exhausting the
/// stack.
inline constexpr std::size_t kMaxNestingDepth = 256;

/// The tree of a query text, or "Parse error: " and a description of where
/// the parse failed and what was expected there.
Result<Query> parse_query(std::string_view text);

}  // namespace tarnwick::query_parser
