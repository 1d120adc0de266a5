/*
 * Converts a start pattern's type to its JSON and display names, and reads it back from JSON.
 */
#include "log_parser/multiline_rule.hpp"

#include <array>

namespace tarnwick::log_parser {

namespace {
// Order must follow the enumerators: json_name indexes this table by enumerator value, and the
// codec casts a found index back, so "regex" at 1 reads as Regex.
constexpr std::array<std::string_view, 2> kNames = {"grok", "regex"};
}

std::string_view json_name(MultilinePatternType type) {
    return kNames[static_cast<std::size_t>(type)];
}

std::string_view diagnostic_name(MultilinePatternType type) {
    return type == MultilinePatternType::Grok ? "Grok" : "Regex";
}

}  // namespace tarnwick::log_parser

namespace tarnwick::json {

ReadResult<log_parser::MultilinePatternType> Codec<log_parser::MultilinePatternType>::read(
    const Node& n) {
    TARNWICK_TRY_ASSIGN(
        const auto index,
        read_unit_variant(
            n, log_parser::kNames.data(), log_parser::kNames.size(),
            [](const Node& found) { return ReadError::invalid_type(found, "string or map"); }));
    return static_cast<log_parser::MultilinePatternType>(index);
}

}  // namespace tarnwick::json
