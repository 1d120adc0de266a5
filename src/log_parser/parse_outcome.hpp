#pragma once
// The result of one processor run on one text. Held in memory only.

#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::log_parser {

struct ParseOutcome {
    std::optional<boost::json::value> parsed;
    bool matched = false;
    std::vector<std::string> messages;

    static ParseOutcome match(boost::json::value value) {
        ParseOutcome out;
        out.parsed = std::move(value);
        out.matched = true;
        return out;
    }
    static ParseOutcome no_match() { return {}; }

    /// Appends a note and hands the outcome back.
    static ParseOutcome with_message(ParseOutcome outcome, std::string_view message) {
        outcome.messages.emplace_back(message);
        return outcome;
    }
};

}  // namespace tarnwick::log_parser
