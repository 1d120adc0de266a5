#pragma once
// The regex processor over the linear-time engine (RE2).

#include <memory>
#include <string>
#include <string_view>

#include "log_parser/parse_outcome.hpp"
#include "log_parser/parser_error.hpp"

namespace re2 {
class RE2;
}

namespace tarnwick::log_parser::regex {

/// `(?<name>` rewritten to `(?P<name>` outside classes and escapes, which is
/// the only named-group form RE2 accepts; `(?<=` and `(?<!` stay.
std::string rewrite_named_groups(std::string_view pattern);

/// A compiled expression (cached by pattern text), or the engine's error.
Result<std::shared_ptr<const re2::RE2>, std::string> compile(std::string_view pattern);

ParseResult<ParseOutcome> parse(std::string_view input, std::string_view pattern);

}  // namespace tarnwick::log_parser::regex
