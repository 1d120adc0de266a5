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

}  // namespace tarnwick::log_parser::testing
