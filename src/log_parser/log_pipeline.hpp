#pragma once
// The pipeline a tab runs: ordered steps, each naming a stored processor, and
// an optional multi-line rule.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "log_parser/multiline_rule.hpp"
#include "util/record.hpp"
#include "util/uuid.hpp"

namespace tarnwick::log_parser {

struct LogPipelineStep {
    Uuid processor_id;
    bool stop_on_success = true;
    /// The input is cut to at most this many bytes, at a character boundary.
    std::optional<std::uint64_t> preview_limit_bytes;
    /// Parse this top-level field of the earlier steps' fields instead of the text.
    std::optional<std::string> input_from_field;
    /// Absent and false act alike but are written back as they were read.
    std::optional<bool> replace_input_field;

    friend bool operator==(const LogPipelineStep&, const LogPipelineStep&) = default;
};

struct LogPipeline {
    Uuid id;
    std::optional<std::string> name;
    std::vector<LogPipelineStep> steps;
    std::optional<MultilineRule> multiline_rule;

    friend bool operator==(const LogPipeline&, const LogPipeline&) = default;
};

}  // namespace tarnwick::log_parser

template <>
struct tarnwick::json::Record<tarnwick::log_parser::LogPipelineStep> {
    using T = tarnwick::log_parser::LogPipelineStep;
    static constexpr std::string_view name = "LogPipelineStep";
    static constexpr auto fields =
        std::make_tuple(field("processorId", &T::processor_id),
                        field_or_default("stopOnSuccess", &T::stop_on_success),
                        field_or_default("previewLimitBytes", &T::preview_limit_bytes),
                        field_or_default("inputFromField", &T::input_from_field),
                        field_or_default("replaceInputField", &T::replace_input_field));
};

template <>
struct tarnwick::json::Record<tarnwick::log_parser::LogPipeline> {
    using T = tarnwick::log_parser::LogPipeline;
    static constexpr std::string_view name = "LogPipeline";
    static constexpr auto fields =
        std::make_tuple(field("id", &T::id), field_or_default("name", &T::name),
                        field_or_default("steps", &T::steps),
                        field_or_default("multilineRule", &T::multiline_rule));
};
