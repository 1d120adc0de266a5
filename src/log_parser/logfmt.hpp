#pragma once
// The logfmt processor: key=value pairs with typed unquoted values.

#include <string_view>

#include "log_parser/parse_outcome.hpp"

namespace tarnwick::log_parser::logfmt {

ParseOutcome parse(std::string_view input);

}  // namespace tarnwick::log_parser::logfmt
