/*
 * Both diagnostic runs share run_steps, which takes one entry through the pipeline and records a
 * trace for each step it reaches. Fields of matching steps are merged into one object, from which
 * later steps may take their input. The parse detail traces a single entry and copies the merged
 * fields after each match, while the preview repeats the run for every grouped entry and reads the
 * result once at the end. The Run value selects the few points where they treat a step
 * differently.
 */
#include "log_parser/pipeline_trace.hpp"

#include <boost/json/object.hpp>

#include "log_parser/elapsed.hpp"
#include "log_parser/execute_processor.hpp"
#include "util/json_writer.hpp"

namespace tarnwick::log_parser::pipeline {

namespace {

// Where the two diagnostic runs differ.
enum class Run { Detail, Preview };

// What one entry has gathered so far: the merged fields, the last matching processor and the
// traces in step order. The matched pointer refers into the caller's ProcessorMap, so it must not
// outlive that map.
struct EntryRun {
    boost::json::object fields;
    const LogProcessor* matched = nullptr;
    std::vector<ProcessorStepTrace> traces;
};

/// Runs the steps over one entry; `after_match` is called after every
/// matching step (the parse detail copies the fields then).
template <class AfterMatch>
EntryRun run_steps(std::string_view entry, const LogPipeline& pipeline,
                   const ProcessorMap& processors, Run run, AfterMatch&& after_match) {
    EntryRun out;
    for (const auto& step : pipeline.steps) {
        ProcessorStepTrace trace;
        trace.processor_id = step.processor_id;
        trace.input_from_field = step.input_from_field;
        const auto found = processors.find(step.processor_id);
        // An unresolved step leaves a trace with an error and the run goes on; the trace still
        // shows the id the step asked for.
        if (found == processors.end()) {
            trace.processor_name = "Unknown";
            trace.processor_type = "unknown";
            trace.error = "Processor " + step.processor_id.to_string() + " not found";
            out.traces.push_back(std::move(trace));
            continue;
        }
        const LogProcessor& processor = found->second;
        trace.processor_id = processor.id;
        trace.processor_name = processor.name;
        trace.processor_type = std::string(processor_type(processor.config));

        // Each step starts again from the whole entry, not from the previous step's output, unless
        // it names an input field.
        std::string input(entry);
        if (step.input_from_field) {
            // Only fields merged from earlier matching steps can be found here; what an unmatched
            // step parsed is visible in its trace alone.
            const auto* value = out.fields.if_contains(*step.input_from_field);
            if (!value) {
                trace.error = "Input field '" + *step.input_from_field +
                              "' not found in previous step output";
                out.traces.push_back(std::move(trace));
                continue;
            }
            // A string is taken as it is, since writing it as JSON would add quotes and escapes.
            // Other values become their JSON text, so the number 42 is parsed as the two
            // characters 42.
            if (const auto* s = value->if_string())
                input.assign(s->data(), s->size());
            else
                input = json::to_text(*value);
        }
        // The limit applies to the chosen input, after any field lookup. Shortening the string to
        // the limited size relies on apply_limit keeping a prefix.
        if (run == Run::Detail)
            input.resize(apply_limit(input, step.preview_limit_bytes).text.size());

        const Stopwatch watch;
        auto outcome = execute_processor(input, processor);
        trace.duration_ms = watch.elapsed_ms();
        trace.input = std::move(input);
        if (!outcome) {
            trace.error = outcome.error().message();
            out.traces.push_back(std::move(trace));
            continue;
        }
        // This must come before the copy into the trace and the merge below, so that both hold the
        // same time stamp field. The detail run also does it for a step that parsed something
        // without matching.
        if (outcome->parsed && (run == Run::Detail || outcome->matched))
            ensure_timestamp_field(*outcome->parsed);
        trace.matched = outcome->matched;
        // Copied, not moved, because the merge below still needs the object and moves its values
        // away.
        trace.parsed_fields = outcome->parsed;
        out.traces.push_back(std::move(trace));
        if (!outcome->matched)
            continue;

        if (outcome->parsed) {
            if (auto* object = outcome->parsed->if_object()) {
                // The whole object is copied under the input field before its values are moved
                // out. With input field "message" and result {"level":"warn"}, message becomes
                // that object and level becomes "warn". A key equal to the input field's name
                // overwrites the object again in the loop below.
                if (step.replace_input_field.value_or(false) && step.input_from_field)
                    out.fields[*step.input_from_field] = *object;
                for (auto& [key, value] : *object)
                    out.fields[key] = std::move(value);
            }
        }
        out.matched = &processor;
        // Runs after the merge and after matched is set, so the callback may dereference matched.
        after_match(out);
        if (step.stop_on_success)
            break;
    }
    return out;
}

}  // namespace

ParseResult<ParseDetailResponse> execute_parse_detail(const ParseDetailRequest& request,
                                                      const ProcessorMap& processors) {
    const Stopwatch total;
    ParseDetailResponse response;
    response.raw = request.raw_log;
    if (request.pipeline.steps.empty())
        return response;

    TARNWICK_TRY_ASSIGN(const auto entries,
                        group_entries(request.raw_log, request.pipeline.multiline_rule));
    // Only the first entry is traced; when grouping yields none, the raw text stands in. The view
    // points into entries or the request, which both outlive the run.
    const std::string_view entry =
        entries.empty() ? std::string_view(request.raw_log) : std::string_view(entries.front());

    // The copy is taken even if no fields were merged, so a match without fields gives an empty
    // object here, whereas the preview leaves parsed unset.
    auto run = run_steps(entry, request.pipeline, processors, Run::Detail, [&](const EntryRun& r) {
        response.parsed = boost::json::value(r.fields);
        response.matched_processor_id = r.matched->id;
        response.matched_processor_name = r.matched->name;
    });
    response.step_traces = std::move(run.traces);
    response.total_duration_ms = total.elapsed_ms();
    return response;
}

PipelinePreviewResponse execute_pipeline_preview(const PipelinePreviewRequest& request,
                                                 const ProcessorMap& processors) {
    const Stopwatch total;
    PipelinePreviewResponse response;
    auto entries = group_entries(request.raw_input, request.pipeline.multiline_rule);
    if (!entries) {
        response.error = entries.error().message();
        return response;
    }
    for (auto& text : *entries) {
        const Stopwatch watch;
        PipelinePreviewEntry entry;
        // Without steps, each entry is still listed with its raw text, as unmatched and with no
        // duration.
        if (!request.pipeline.steps.empty()) {
            auto run =
                run_steps(text, request.pipeline, processors, Run::Preview, [](const EntryRun&) {});
            entry.matched = run.matched != nullptr;
            if (run.matched)
                entry.matched_processor_name = run.matched->name;
            if (!run.fields.empty())
                entry.parsed = boost::json::value(std::move(run.fields));
            entry.step_traces = std::move(run.traces);
            entry.duration_ms = watch.elapsed_ms();
        }
        // The text is moved out last because run_steps reads it through a view.
        entry.raw = std::move(text);
        response.entries.push_back(std::move(entry));
    }
    response.total_duration_ms = total.elapsed_ms();
    return response;
}

}  // namespace tarnwick::log_parser::pipeline
