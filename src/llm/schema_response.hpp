#pragma once
// Reading a model's answer as a format schema. Models wrap the JSON in a
// fenced block, put prose around it, leave a comma before a closing bracket
// or stop before the last braces: the reader takes the block, and when the
// text does not read, repairs those two faults and reads once more.

#include <string_view>

#include "llm/llm_error.hpp"
#include "llm/schema.hpp"

namespace tarnwick::llm {

/// The schema, or a `ParseError` that shows where the unrepaired text
/// stopped reading (never the reader's own words).
LlmResult<FormatSchema> parse_schema_response(std::string_view reply);

/// The text a schema is read from: the first ```json block, else the first
/// fenced block, else the whole reply; untrimmed.
std::string_view extract_candidate(std::string_view reply);

/// Drops each comma before a closing brace or bracket and closes what is
/// left open, brackets first.
std::string repair_json(std::string_view candidate);

}  // namespace tarnwick::llm
