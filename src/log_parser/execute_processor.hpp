#pragma once
// Runs a stored processor on one text, by its kind.

#include <string_view>

#include "log_parser/parse_outcome.hpp"
#include "log_parser/parser_error.hpp"
#include "log_parser/processor.hpp"

namespace tarnwick::log_parser::pipeline {

ParseResult<ParseOutcome> execute_processor(std::string_view input, const LogProcessor& processor);

}  // namespace tarnwick::log_parser::pipeline
