/*
 * A request pairs raw text with a preview pipeline, whose grok steps can draw on the stored
 * patterns passed to execute_preview. The response looks at the run from two sides: entries tell
 * what happened to each piece of text, metrics sum up each step over all entries. Problems of the
 * whole run go to errors, those of one entry to its messages and step traces. The Record
 * specialisations give these types their JSON keys.
 */
#pragma once
// The preview parse of the pattern editor: a preview pipeline run over pasted
// text entry by entry, with every step's messages, traces and metrics.

#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "log_parser/parser_error.hpp"
#include "log_parser/pipeline_config.hpp"
#include "log_parser/stored_pattern.hpp"
#include "util/record.hpp"
#include "util/uuid.hpp"

namespace tarnwick::log_parser {

struct PreviewParseRequest {
    std::string raw_input;
    PipelineConfig pipeline;
};

// The outcome of one step on one entry. execute_preview fills it by position, so the member order
// matters.
struct EntryStepTrace {
    std::string step_id;
    std::string parser;
    bool matched = false;
    // Empty both for a match and for an ordinary non-match; only a parser failure sets it.
    std::optional<std::string> error;
};

struct EntryParseResult {
    std::string raw;
    // The result of the last matching step alone, not a merge over steps.
    std::optional<boost::json::value> parsed;
    // Unset when no step matched; messages then ends with a line saying so.
    std::optional<std::string> matched_step_id;
    // Messages of all steps run on the entry, in step order, including the errors of those that
    // failed.
    std::vector<std::string> messages;
    std::vector<EntryStepTrace> step_traces;
};

// Sums over all entries for one step id. success_count plus failure_count is how often the step
// ran: if the first step stops on 7 of 10 entries, the second step's counts add up to 3.
struct StepMetrics {
    std::string step_id;
    std::string parser;
    // Parsing time only, added up over the entries.
    double duration_ms = 0;
    std::uint64_t success_count = 0;
    // Counts parser failures and ordinary non-matches alike; the entry's traces tell them apart.
    std::uint64_t failure_count = 0;
    std::uint64_t truncated_inputs = 0;
};

// The total also covers grouping and bookkeeping, so it exceeds the sum over the steps. The rows
// follow the pipeline's order, including steps that did not run.
struct PipelineMetrics {
    double total_duration_ms = 0;
    std::vector<StepMetrics> steps;
};

struct PreviewParseResponse {
    std::vector<EntryParseResult> entries;
    PipelineMetrics metrics;
    // Filled when the pipeline has no steps; entries and metrics are then left at their defaults.
    std::vector<std::string> errors;
};

}  // namespace tarnwick::log_parser

namespace tarnwick::log_parser::pipeline {

using StoredPatternMap = std::unordered_map<Uuid, StoredPattern>;

/// Fails only when the multi-line rule's start pattern does not compile.
ParseResult<PreviewParseResponse> execute_preview(const PreviewParseRequest& request,
                                                  const StoredPatternMap& stored);

}  // namespace tarnwick::log_parser::pipeline

template <>
struct tarnwick::json::Record<tarnwick::log_parser::PreviewParseRequest> {
    using T = tarnwick::log_parser::PreviewParseRequest;
    static constexpr std::string_view name = "PreviewParseRequest";
    static constexpr auto fields = std::make_tuple(field("rawInput", &T::raw_input),
                                                   field_or_default("pipeline", &T::pipeline));
};

template <>
struct tarnwick::json::Record<tarnwick::log_parser::EntryStepTrace> {
    using T = tarnwick::log_parser::EntryStepTrace;
    static constexpr std::string_view name = "EntryStepTrace";
    static constexpr auto fields =
        std::make_tuple(field("stepId", &T::step_id), field("parser", &T::parser),
                        field("matched", &T::matched), field("error", &T::error));
};

template <>
struct tarnwick::json::Record<tarnwick::log_parser::EntryParseResult> {
    using T = tarnwick::log_parser::EntryParseResult;
    static constexpr std::string_view name = "EntryParseResult";
    static constexpr auto fields =
        std::make_tuple(field("raw", &T::raw), field("parsed", &T::parsed),
                        field("matchedStepId", &T::matched_step_id),
                        field("messages", &T::messages), field("stepTraces", &T::step_traces));
};

template <>
struct tarnwick::json::Record<tarnwick::log_parser::StepMetrics> {
    using T = tarnwick::log_parser::StepMetrics;
    static constexpr std::string_view name = "StepMetrics";
    static constexpr auto fields = std::make_tuple(
        field("stepId", &T::step_id), field("parser", &T::parser),
        field("durationMs", &T::duration_ms), field("successCount", &T::success_count),
        field("failureCount", &T::failure_count), field("truncatedInputs", &T::truncated_inputs));
};

template <>
struct tarnwick::json::Record<tarnwick::log_parser::PipelineMetrics> {
    using T = tarnwick::log_parser::PipelineMetrics;
    static constexpr std::string_view name = "PipelineMetrics";
    // The "steps" key here holds metrics rows, not the step definitions that the request's
    // pipeline carries.
    static constexpr auto fields =
        std::make_tuple(field("totalDurationMs", &T::total_duration_ms), field("steps", &T::steps));
};

template <>
struct tarnwick::json::Record<tarnwick::log_parser::PreviewParseResponse> {
    using T = tarnwick::log_parser::PreviewParseResponse;
    static constexpr std::string_view name = "PreviewParseResponse";
    static constexpr auto fields = std::make_tuple(
        field("entries", &T::entries), field("metrics", &T::metrics), field("errors", &T::errors));
};
