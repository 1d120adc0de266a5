/*
 * Two shapes of the same data live here: the full template with its steps, and a summary that
 * replaces the steps and the multi-line rule by a count and a flag. PipelineTemplateSummary::from
 * derives the second from the first by copying, so a summary does not depend on the template's
 * lifetime. The Record specialisations at the end bind each member to its camelCase JSON key.
 */
#pragma once
// A stored, reusable pipeline: steps and rule with a name, flags, time stamps
// and samples for the editor.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "log_parser/log_pipeline.hpp"
#include "log_parser/multiline_rule.hpp"
#include "util/record.hpp"
#include "util/timestamp.hpp"
#include "util/uuid.hpp"

namespace tarnwick::log_parser {

struct PipelineTemplate {
    Uuid id;
    std::string name;
    std::optional<std::string> description;
    std::vector<LogPipelineStep> steps;
    std::optional<MultilineRule> multiline_rule;
    bool is_built_in = false;
    bool is_auto_detected = false;
    // The braces value-initialise both time stamps, so a template built without them does not rely
    // on Timestamp's own default initialisation.
    Timestamp created_at{};
    Timestamp updated_at{};
    std::vector<std::string> sample_logs;
    std::optional<std::string> usage_notes;

    // Compares all members, so two templates with equal steps but different updated_at or
    // sample_logs are unequal.
    friend bool operator==(const PipelineTemplate&, const PipelineTemplate&) = default;
};

/// One row of the template list; only written.
struct PipelineTemplateSummary {
    Uuid id;
    std::string name;
    std::optional<std::string> description;
    std::uint64_t step_count = 0;
    bool has_multiline = false;
    bool is_built_in = false;

    static PipelineTemplateSummary from(const PipelineTemplate& pipeline);
};

// The braces fill the summary by position, so their order must follow the declaration order.
// has_multiline and is_built_in are both bool, and swapping them would still compile. A template
// with three steps and no multi-line rule gives step_count 3 and has_multiline false.
inline PipelineTemplateSummary PipelineTemplateSummary::from(const PipelineTemplate& pipeline) {
    return {pipeline.id,
            pipeline.name,
            pipeline.description,
            pipeline.steps.size(),
            pipeline.multiline_rule.has_value(),
            pipeline.is_built_in};
}

}  // namespace tarnwick::log_parser

template <>
struct tarnwick::json::Record<tarnwick::log_parser::PipelineTemplate> {
    using T = tarnwick::log_parser::PipelineTemplate;
    static constexpr std::string_view name = "PipelineTemplate";
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("name", &T::name),
        field_or_default("description", &T::description), field_or_default("steps", &T::steps),
        field_or_default("multilineRule", &T::multiline_rule),
        field_or_default("isBuiltIn", &T::is_built_in),
        field_or_default("isAutoDetected", &T::is_auto_detected),
        field("createdAt", &T::created_at), field("updatedAt", &T::updated_at),
        field_or_default("sampleLogs", &T::sample_logs),
        field_or_default("usageNotes", &T::usage_notes));
};

template <>
struct tarnwick::json::Record<tarnwick::log_parser::PipelineTemplateSummary> {
    using T = tarnwick::log_parser::PipelineTemplateSummary;
    static constexpr std::string_view name = "PipelineTemplateSummary";
    // stepCount and hasMultiline exist only in this shape; the full record has steps and
    // multilineRule in their place.
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("name", &T::name), field("description", &T::description),
        field("stepCount", &T::step_count), field("hasMultiline", &T::has_multiline),
        field("isBuiltIn", &T::is_built_in));
};
