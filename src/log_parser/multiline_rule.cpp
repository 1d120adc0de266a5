#include "log_parser/multiline_rule.hpp"

#include <array>

namespace tarnwick::log_parser {

namespace {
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
    using log_parser::MultilinePatternType;
    std::string_view text;
    Position where = n.position;
    if (n.is_string()) {
        text = n.text;
    } else if (n.is_object() && n.keys.size() == 1 && n.items[0].is_null()) {
        text = n.keys[0];
        where = n.key_positions[0];
    } else if (n.is_object() && n.keys.size() == 1) {
        return Err{ReadError::invalid_type(n.items[0], "unit variant").at(n.items[0].position)};
    } else {
        return Err{ReadError::invalid_type(n, "string or map").at(n.position)};
    }
    if (text == log_parser::kNames[0])
        return MultilinePatternType::Grok;
    if (text == log_parser::kNames[1])
        return MultilinePatternType::Regex;
    return Err{
        ReadError::unknown_variant(text, log_parser::kNames.data(), log_parser::kNames.size())
            .at(where)};
}

}  // namespace tarnwick::json
