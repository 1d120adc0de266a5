/*
 * Hands one input to the parser chosen by the kind of config the processor holds, and returns that
 * parser's result unchanged.
 */
#include "log_parser/execute_processor.hpp"

#include "log_parser/grok.hpp"
#include "log_parser/json.hpp"
#include "log_parser/logfmt.hpp"
#include "log_parser/regex.hpp"

namespace tarnwick::log_parser::pipeline {

ParseResult<ParseOutcome> execute_processor(std::string_view input, const LogProcessor& processor) {
    struct Visit {
        std::string_view input;
        ParseResult<ParseOutcome> operator()(const JsonConfig&) const { return json::parse(input); }
        ParseResult<ParseOutcome> operator()(const LogfmtConfig&) const {
            return logfmt::parse(input);
        }
        ParseResult<ParseOutcome> operator()(const GrokConfig& c) const {
            return grok::parse_inline(input, c.pattern, c.additional_patterns);
        }
        ParseResult<ParseOutcome> operator()(const RegexConfig& c) const {
            return regex::parse(input, c.pattern);
        }
    };
    // std::visit needs a call operator for each alternative, so a new config kind does not compile
    // until Visit covers it. Visit carries the input because only the config is passed in.
    return std::visit(Visit{input}, processor.config);
}

}  // namespace tarnwick::log_parser::pipeline
