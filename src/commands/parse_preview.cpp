/*
 * Runs the parsing engine for three commands on trial input. Each one gets the parser state,
 * collects the ids its pipeline names, fetches those definitions with get_many and passes request
 * and definitions to the engine. Two commands look up processors, while preview_parse looks up
 * saved patterns and afterwards writes back to that store.
 */
#include "commands/parse_preview.hpp"

#include <spdlog/spdlog.h>

#include <vector>

#include "commands/definition_state.hpp"

namespace tarnwick::commands::parse_preview {

namespace {

// One id per step in step order, repeats included.
std::vector<Uuid> processor_ids(const log_parser::LogPipeline& pipeline) {
    std::vector<Uuid> ids;
    ids.reserve(pipeline.steps.size());
    for (const auto& step : pipeline.steps)
        ids.push_back(step.processor_id);
    return ids;
}

// One entry per grok step that takes its pattern from a saved one.
std::vector<Uuid> saved_pattern_ids(const log_parser::PipelineConfig& pipeline) {
    // Steps of other kinds, and grok steps with another pattern source, add nothing. Saved pattern
    // A, a non-grok step, then A again gives [A, A].
    std::vector<Uuid> ids;
    for (const auto& step : pipeline.steps) {
        const auto* grok = std::get_if<log_parser::GrokPreviewStep>(&step);
        if (!grok)
            continue;
        if (const auto* stored = std::get_if<log_parser::StoredPatternRef>(&grok->pattern.source))
            ids.push_back(stored->pattern_id);
    }
    return ids;
}

}  // namespace

CommandResult get_parse_detail(CommandCall& call, log_parser::ParseDetailRequest request) {
    TARNWICK_TRY_ASSIGN(auto state, parser_state(call));
    const auto processors = state->processors->get_many(processor_ids(request.pipeline));
    auto detail = log_parser::pipeline::execute_parse_detail(request, processors);
    if (!detail)
        return Err{detail.error().message()};
    return json::to_answer(*detail);
}

CommandResult preview_pipeline(CommandCall& call, log_parser::PipelinePreviewRequest request) {
    TARNWICK_TRY_ASSIGN(auto state, parser_state(call));
    const auto processors = state->processors->get_many(processor_ids(request.pipeline));
    // The engine's result is answered as it stands, with no error branch as in the other two
    // commands.
    return json::to_answer(log_parser::pipeline::execute_pipeline_preview(request, processors));
}

CommandResult preview_parse(CommandCall& call, log_parser::PreviewParseRequest request) {
    TARNWICK_TRY_ASSIGN(auto state, parser_state(call));
    const auto used = saved_pattern_ids(request.pipeline);
    const auto patterns = state->patterns->get_many(used);
    auto preview = log_parser::pipeline::execute_preview(request, patterns);
    // Returning here keeps a failed preview from stamping any pattern.
    if (!preview)
        return Err{preview.error().message()};
    // The stamp is bookkeeping: a failed rewrite keeps the new time in memory
    // and does not spoil the preview.
    for (const auto& id : used) {
        if (auto stamped = state->patterns->mark_used(id); !stamped)
            SPDLOG_DEBUG("Saved pattern {} not stamped: {}", id.to_string(),
                         stamped.error().message());
    }
    return json::to_answer(*preview);
}

}  // namespace tarnwick::commands::parse_preview
