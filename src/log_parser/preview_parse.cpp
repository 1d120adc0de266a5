/*
 * The pasted text is grouped into entries, and each entry is offered to the steps in order until a
 * match asks to stop. Every step parses the entry's own text, so no step sees another's output,
 * and a later match replaces an earlier result instead of merging with it. Counters are gathered
 * per step id in a table during the loop and written out in pipeline order at the end.
 */
#include "log_parser/preview_parse.hpp"

#include <map>

#include "log_parser/elapsed.hpp"
#include "log_parser/grok.hpp"
#include "log_parser/json.hpp"
#include "log_parser/pipeline.hpp"

namespace tarnwick::log_parser::pipeline {

namespace {

// A uniform view of either step kind. The id and grok pointers borrow from the request's step, so
// a view must not outlive it.
struct StepView {
    const std::string* id;
    bool stop_on_success;
    std::optional<std::uint64_t> limit;
    const GrokStepConfig* grok;  // null for a JSON step
    const char* label() const { return grok ? "grok" : "json"; }
};

StepView view(const PipelineStep& step) {
    if (const auto* j = std::get_if<JsonPreviewStep>(&step))
        return {&j->id, j->stop_on_success, j->preview_limit_bytes, nullptr};
    // std::get throws for any other alternative, so a new step kind needs its own branch here.
    const auto& g = std::get<GrokPreviewStep>(step);
    return {&g.id, g.stop_on_success, g.preview_limit_bytes, &g.pattern};
}

// Finds or creates the row of a step. Steps with the same id share one row, labelled after the
// first that ran. References into a std::map stay valid when other rows are added.
StepMetrics& metrics_for(std::map<std::string, StepMetrics, std::less<>>& table,
                         const StepView& step) {
    auto it = table.find(*step.id);
    if (it == table.end()) {
        StepMetrics m;
        m.step_id = *step.id;
        m.parser = step.label();
        it = table.emplace(*step.id, std::move(m)).first;
    }
    return it->second;
}

}  // namespace

ParseResult<PreviewParseResponse> execute_preview(const PreviewParseRequest& request,
                                                  const StoredPatternMap& stored) {
    PreviewParseResponse response;
    const auto& steps = request.pipeline.steps;
    // Checked before grouping, so an empty pipeline is reported in errors and its multi-line rule
    // is not looked at.
    if (steps.empty()) {
        response.errors.emplace_back("Pipeline has no steps configured");
        return response;
    }
    const Stopwatch total;
    TARNWICK_TRY_ASSIGN(auto entries,
                        group_entries(request.raw_input, request.pipeline.multiline_rule));

    // Built once before the loop, since every grok step of every entry uses the same definitions.
    grok::StoredGrokPatterns grok_patterns;
    grok_patterns.reserve(stored.size());
    for (const auto& [id, pattern] : stored)
        grok_patterns.emplace(
            id, grok::StoredGrokPattern{pattern.pattern, pattern.additional_patterns});

    std::map<std::string, StepMetrics, std::less<>> table;
    for (auto& text : entries) {
        EntryParseResult entry;
        bool matched = false;
        for (const auto& step : steps) {
            const StepView s = view(step);
            const auto [input, cut] = apply_limit(text, s.limit);
            StepMetrics& metrics = metrics_for(table, s);
            // Counted before parsing, so a shortened input counts whether or not the step then
            // matches.
            if (cut == Cut::Yes)
                ++metrics.truncated_inputs;

            const Stopwatch watch;
            ParseResult<ParseOutcome> outcome =
                s.grok ? grok::parse(input, *s.grok, grok_patterns, {}) : json::parse(input);
            metrics.duration_ms += watch.elapsed_ms();

            if (!outcome) {
                ++metrics.failure_count;
                std::string error = outcome.error().message();
                // Copied here because the trace below takes the string by move.
                entry.messages.push_back(error);
                entry.step_traces.push_back({*s.id, s.label(), false, std::move(error)});
                continue;
            }
            // Messages are kept from unmatched steps too.
            for (auto& m : outcome->messages)
                entry.messages.push_back(std::move(m));
            if (!outcome->matched) {
                ++metrics.failure_count;
                entry.step_traces.push_back({*s.id, s.label(), false, std::nullopt});
                continue;
            }
            ++metrics.success_count;
            entry.matched_step_id = *s.id;
            // With two matching steps and no stop, the entry ends with the second step's fields
            // and id.
            entry.parsed = std::move(outcome->parsed);
            entry.step_traces.push_back({*s.id, s.label(), true, std::nullopt});
            matched = true;
            if (s.stop_on_success)
                break;
        }
        if (!matched)
            entry.messages.emplace_back("No parser produced a match for this entry");
        entry.raw = std::move(text);
        response.entries.push_back(std::move(entry));
    }
    response.metrics.total_duration_ms = total.elapsed_ms();
    // Walks the steps rather than the table, which is sorted by id. Two steps sharing an id
    // therefore yield two equal rows.
    for (const auto& step : steps) {
        const StepView s = view(step);
        if (auto it = table.find(*s.id); it != table.end()) {
            response.metrics.steps.push_back(it->second);
        } else {
            // A step that was not reached, because there were no entries or an earlier step always
            // stopped the run, gets a row of zeros.
            StepMetrics m;
            m.step_id = *s.id;
            m.parser = s.label();
            response.metrics.steps.push_back(std::move(m));
        }
    }
    return response;
}

}  // namespace tarnwick::log_parser::pipeline
