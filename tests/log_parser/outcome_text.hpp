#pragma once
// One line per outcome, for tables of processor cases:
// "matched <json>" or "no match", then " | message" per message.

#include <string>

#include "log_parser/parse_outcome.hpp"
#include "log_parser/parser_error.hpp"
#include "util/json_writer.hpp"

namespace tarnwick::log_parser::testing {

inline std::string outcome_text(const ParseOutcome& o) {
    std::string out = o.matched ? "matched" : "no match";
    if (o.parsed)
        out += " " + tarnwick::json::to_text(*o.parsed);
    for (const auto& m : o.messages)
        out += " | " + m;
    return out;
}

inline std::string outcome_text(const ParseResult<ParseOutcome>& r) {
    return r ? outcome_text(*r) : "error: " + r.error().message();
}

/// JSON text with the number after every "durationMs" and "totalDurationMs"
/// key replaced by 0, so that tables can compare whole texts.
inline std::string zero_durations(std::string text) {
    for (const char* key : {"\"durationMs\":", "\"totalDurationMs\":"}) {
        const std::string k = key;
        for (std::size_t at = text.find(k); at != std::string::npos; at = text.find(k, at + 1)) {
            const std::size_t begin = at + k.size();
            std::size_t end = begin;
            while (end < text.size() && text[end] != ',' && text[end] != '}')
                ++end;
            text.replace(begin, end - begin, "0");
        }
    }
    return text;
}

}  // namespace tarnwick::log_parser::testing
