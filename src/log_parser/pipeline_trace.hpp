/*
 * A request carries the text together with the whole pipeline, and the processors that the steps
 * refer to are passed separately as a ProcessorMap. Both runs report in the same
 * ProcessorStepTrace records: the detail response holds one list for its single entry, the preview
 * response one list per entry. Merged results sit beside the traces, so a reader can compare what
 * one step yielded with what the pipeline made of it. The Record specialisations fix the JSON keys
 * of these types.
 */
#pragma once
// The pipeline editor's diagnostic runs: the parse detail traces one pasted
// text through every step; the pipeline preview traces every grouped entry.

#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <vector>

#include "log_parser/log_pipeline.hpp"
#include "log_parser/parser_error.hpp"
#include "log_parser/pipeline.hpp"
#include "util/record.hpp"
#include "util/uuid.hpp"

namespace tarnwick::log_parser {

struct ParseDetailRequest {
    std::string raw_log;
    LogPipeline pipeline;
};

struct PipelinePreviewRequest {
    std::string raw_input;
    LogPipeline pipeline;
};

// One step's part in one entry. Steps after a match with stop_on_success are not reached and have
// no trace, so the list can be shorter than the pipeline.
struct ProcessorStepTrace {
    Uuid processor_id;
    std::string processor_name;
    // The tag of the processor's kind, or "unknown" when the step's processor is not in the map.
    std::string processor_type;
    bool matched = false;
    // What this step alone produced, before merging. It can be set although matched is false.
    std::optional<boost::json::value> parsed_fields;
    // Set when the processor or the input field was not found or the processor failed. An ordinary
    // non-match leaves it empty, so matched false without an error means the step ran and did not
    // fit.
    std::optional<std::string> error;
    // Time spent in the processor only, without preparing the input; it stays 0 when the processor
    // did not run.
    double duration_ms = 0;
    std::optional<std::string> input_from_field;
    // The text the processor was given, after field lookup and, in the parse detail, after the
    // byte limit. Empty when the processor did not run.
    std::optional<std::string> input;
};

struct ParseDetailResponse {
    std::string raw;
    // The merged fields of all matching steps, where a later step overwrites equal keys; unset
    // when nothing matched.
    std::optional<boost::json::value> parsed;
    // Names the last step that matched, not the first, because each match replaces the one before.
    std::optional<Uuid> matched_processor_id;
    std::optional<std::string> matched_processor_name;
    std::vector<ProcessorStepTrace> step_traces;
    // Includes grouping the text into entries, so it is more than the sum of the step durations.
    // It stays 0 for a pipeline without steps.
    double total_duration_ms = 0;
};

struct PipelinePreviewEntry {
    std::string raw;
    // Unset when no fields were merged, which can happen even if matched is true.
    std::optional<boost::json::value> parsed;
    bool matched = false;
    std::optional<std::string> matched_processor_name;
    // Covers the entry's whole run through the steps, including input preparation and merging.
    double duration_ms = 0;
    std::vector<ProcessorStepTrace> step_traces;
};

struct PipelinePreviewResponse {
    std::vector<PipelinePreviewEntry> entries;
    double total_duration_ms = 0;
    // Concerns grouping as a whole; when it is set, entries is empty and the total duration 0.
    // Errors of single steps are in their traces.
    std::optional<std::string> error;
};

}  // namespace tarnwick::log_parser

namespace tarnwick::log_parser::pipeline {

/// Fails only when the pipeline's multi-line rule does not compile.
ParseResult<ParseDetailResponse> execute_parse_detail(const ParseDetailRequest& request,
                                                      const ProcessorMap& processors);

/// Never fails: a rule that does not compile is reported in "error".
PipelinePreviewResponse execute_pipeline_preview(const PipelinePreviewRequest& request,
                                                 const ProcessorMap& processors);

}  // namespace tarnwick::log_parser::pipeline

template <>
struct tarnwick::json::Record<tarnwick::log_parser::ParseDetailRequest> {
    using T = tarnwick::log_parser::ParseDetailRequest;
    static constexpr std::string_view name = "ParseDetailRequest";
    static constexpr auto fields =
        std::make_tuple(field("rawLog", &T::raw_log), field("pipeline", &T::pipeline));
};

template <>
struct tarnwick::json::Record<tarnwick::log_parser::PipelinePreviewRequest> {
    using T = tarnwick::log_parser::PipelinePreviewRequest;
    static constexpr std::string_view name = "PipelinePreviewRequest";
    static constexpr auto fields =
        std::make_tuple(field("rawInput", &T::raw_input), field("pipeline", &T::pipeline));
};

template <>
struct tarnwick::json::Record<tarnwick::log_parser::ProcessorStepTrace> {
    using T = tarnwick::log_parser::ProcessorStepTrace;
    static constexpr std::string_view name = "ProcessorStepTrace";
    static constexpr auto fields = std::make_tuple(
        field("processorId", &T::processor_id), field("processorName", &T::processor_name),
        field("processorType", &T::processor_type), field("matched", &T::matched),
        field("parsedFields", &T::parsed_fields), field("error", &T::error),
        field("durationMs", &T::duration_ms), field("inputFromField", &T::input_from_field),
        field("input", &T::input));
};

template <>
struct tarnwick::json::Record<tarnwick::log_parser::ParseDetailResponse> {
    using T = tarnwick::log_parser::ParseDetailResponse;
    static constexpr std::string_view name = "ParseDetailResponse";
    // The detail gives the matched processor's id as well as its name; a preview entry carries the
    // name alone.
    static constexpr auto fields = std::make_tuple(
        field("raw", &T::raw), field("parsed", &T::parsed),
        field("matchedProcessorId", &T::matched_processor_id),
        field("matchedProcessorName", &T::matched_processor_name),
        field("stepTraces", &T::step_traces), field("totalDurationMs", &T::total_duration_ms));
};

template <>
struct tarnwick::json::Record<tarnwick::log_parser::PipelinePreviewEntry> {
    using T = tarnwick::log_parser::PipelinePreviewEntry;
    static constexpr std::string_view name = "PipelinePreviewEntry";
    static constexpr auto fields = std::make_tuple(
        field("raw", &T::raw), field("parsed", &T::parsed), field("matched", &T::matched),
        field("matchedProcessorName", &T::matched_processor_name),
        field("durationMs", &T::duration_ms), field("stepTraces", &T::step_traces));
};

template <>
struct tarnwick::json::Record<tarnwick::log_parser::PipelinePreviewResponse> {
    using T = tarnwick::log_parser::PipelinePreviewResponse;
    static constexpr std::string_view name = "PipelinePreviewResponse";
    static constexpr auto fields =
        std::make_tuple(field("entries", &T::entries),
                        field("totalDurationMs", &T::total_duration_ms), field("error", &T::error));
};
