#pragma once
// The prompts that ask a model for a log format or for a repaired pattern.
// They are the contract with the model: they show the JSON form of a
// `FormatSchema`, list every allowed value and ask for nothing but that JSON.

#include <string>
#include <string_view>
#include <vector>

#include "llm/schema.hpp"

namespace tarnwick::llm {

std::string build_detection_prompt(const FormatDetectionRequest& request);
std::string build_refine_prompt(const PatternRefineRequest& request);

/// The lines with one line feed between them.
std::string join_lines(const std::vector<std::string>& lines);

/// Replaces every occurrence of `placeholder` in `text`, left to right.
void replace_all(std::string& text, std::string_view placeholder, std::string_view value);

}  // namespace tarnwick::llm
