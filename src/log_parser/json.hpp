#pragma once
// The JSON processor: one JSON value, or a stream of concatenated values.

#include <string_view>

#include "log_parser/parse_outcome.hpp"

namespace tarnwick::log_parser::json {

ParseOutcome parse(std::string_view input);

}  // namespace tarnwick::log_parser::json
