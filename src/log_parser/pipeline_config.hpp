/*
 * Describes a preview pipeline as plain data together with its JSON mapping. A pipeline holds an
 * ordered list of steps and an optional multi-line rule; each step is a variant whose "parser" tag
 * selects the alternative. The structs carry the default values, while the Record specializations
 * below bind members to JSON keys, so a new member needs an entry in both places.
 */
#pragma once
// The preview pipeline of the pattern editor: each step carries its parser in
// place and reads the whole text of the entry.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "log_parser/grok_step_config.hpp"
#include "log_parser/multiline_rule.hpp"
#include "util/record.hpp"

namespace tarnwick::log_parser {

struct JsonPreviewStep {
    std::string id;
    bool stop_on_success = true;
    // Empty means no limit was given, which differs from a limit of 0.
    std::optional<std::uint64_t> preview_limit_bytes;
    friend bool operator==(const JsonPreviewStep&, const JsonPreviewStep&) = default;
};

struct GrokPreviewStep {
    std::string id;
    bool stop_on_success = true;
    std::optional<std::uint64_t> preview_limit_bytes;
    // The only member the JSON step lacks; its key may be left out, which leaves a
    // default-constructed configuration.
    GrokStepConfig pattern;
    friend bool operator==(const GrokPreviewStep&, const GrokPreviewStep&) = default;
};

/// One preview step, tagged by "parser": "json" or "grok".
using PipelineStep = std::variant<JsonPreviewStep, GrokPreviewStep>;

struct PipelineConfig {
    std::vector<PipelineStep> steps;
    std::optional<MultilineRule> multiline_rule;
    friend bool operator==(const PipelineConfig&, const PipelineConfig&) = default;
};

}  // namespace tarnwick::log_parser

template <>
struct tarnwick::json::Record<tarnwick::log_parser::JsonPreviewStep> {
    using T = tarnwick::log_parser::JsonPreviewStep;
    static constexpr std::string_view name = "PipelineStep::Json";
    static constexpr bool is_variant = true;
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field_or_default("stop_on_success", &T::stop_on_success),
        field_or_default("preview_limit_bytes", &T::preview_limit_bytes));
};

template <>
struct tarnwick::json::Record<tarnwick::log_parser::GrokPreviewStep> {
    using T = tarnwick::log_parser::GrokPreviewStep;
    static constexpr std::string_view name = "PipelineStep::Grok";
    static constexpr bool is_variant = true;
    // Step keys are in snake_case while the pipeline's own "multilineRule" is in camelCase; the
    // spellings are part of the JSON format, so renaming one changes what can be read.
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field_or_default("stop_on_success", &T::stop_on_success),
        field_or_default("preview_limit_bytes", &T::preview_limit_bytes),
        field_or_default("pattern", &T::pattern));
};

template <>
struct tarnwick::json::InternallyTagged<tarnwick::log_parser::PipelineStep> {
    static constexpr std::string_view name = "PipelineStep";
    static constexpr std::string_view tag = "parser";
    // Listed in the order of the PipelineStep alternatives: "json" at 0 for JsonPreviewStep,
    // "grok" at 1 for GrokPreviewStep. A new alternative needs its name at the same position.
    static constexpr std::array<std::string_view, 2> names = {"json", "grok"};
};

template <>
struct tarnwick::json::Record<tarnwick::log_parser::PipelineConfig> {
    using T = tarnwick::log_parser::PipelineConfig;
    static constexpr std::string_view name = "PipelineConfig";
    // "steps" has to be present, though the list may be empty; without "multilineRule" the
    // optional stays empty.
    static constexpr auto fields = std::make_tuple(
        field("steps", &T::steps), field_or_default("multilineRule", &T::multiline_rule));
};
