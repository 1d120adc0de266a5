/*
 * Forwards processor commands to the processor store in the call's parser state. Two commands
 * differ: the query for dependents searches the pipeline store for templates with a step naming
 * the processor, and the wrapper presets come from a built-in list that needs no state.
 */
#include "commands/processor.hpp"

#include <algorithm>
#include <boost/json/object.hpp>

#include "commands/definition_state.hpp"
#include "log_parser/wrapper_preset.hpp"

namespace tarnwick::commands::processor {

CommandResult list_processors(CommandCall& call) {
    TARNWICK_TRY_ASSIGN(auto state, parser_state(call));
    return to_array(state->processors->list());
}

CommandResult list_processor_summaries(CommandCall& call) {
    TARNWICK_TRY_ASSIGN(auto state, parser_state(call));
    return to_array(state->processors->list_summaries());
}

CommandResult get_processor(CommandCall& call, Uuid id) {
    TARNWICK_TRY_ASSIGN(auto state, parser_state(call));
    auto found = state->processors->get(id);
    // As with a missing pipeline, an unknown id gives null and no error.
    if (!found)
        return boost::json::value(nullptr);
    return json::to_answer(*found);
}

CommandResult save_processor(CommandCall& call, storage::SaveProcessorRequest request) {
    TARNWICK_TRY_ASSIGN(auto state, parser_state(call));
    return store_answer(state->processors->save(std::move(request)));
}

CommandResult delete_processor(CommandCall& call, Uuid id) {
    TARNWICK_TRY_ASSIGN(auto state, parser_state(call));
    return store_answer(state->processors->remove(id));
}

CommandResult duplicate_processor(CommandCall& call, Uuid id) {
    TARNWICK_TRY_ASSIGN(auto state, parser_state(call));
    return store_answer(state->processors->duplicate(id));
}

CommandResult get_processor_dependents(CommandCall& call, Uuid id) {
    TARNWICK_TRY_ASSIGN(auto state, parser_state(call));
    // Only the pipeline store is read: a deleted processor still has the
    // templates that name it.
    std::vector<log_parser::PipelineTemplateSummary> rows;
    for (const auto& pipeline : state->pipelines->list()) {
        // The search stops at the first matching step, so a template appears once however often it
        // names the processor: steps [A, B, A] with id A give one row. A template without steps
        // never matches.
        const bool uses = std::any_of(pipeline.steps.begin(), pipeline.steps.end(),
                                      [&](const auto& step) { return step.processor_id == id; });
        if (uses)
            rows.push_back(log_parser::PipelineTemplateSummary::from(pipeline));
    }
    // Rows keep the order of the store's list; with no match the "pipelines" list is empty.
    return keyed_list("pipelines", rows);
}

CommandResult list_wrapper_presets(CommandCall&) {
    return to_array(log_parser::WrapperPreset::built_in_presets());
}

}  // namespace tarnwick::commands::processor
