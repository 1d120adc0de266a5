/*
 * Forwards template commands to the pipeline store in the call's parser state and answers with
 * what the store returns. The query for dependents takes another path: it asks the tab manager
 * instead and needs no parser state.
 */
#include "commands/pipeline.hpp"

#include <boost/json/object.hpp>
#include <mutex>

#include "commands/definition_state.hpp"
#include "tabs/manager.hpp"

namespace tarnwick::commands::pipeline {

CommandResult list_pipelines(CommandCall& call) {
    TARNWICK_TRY_ASSIGN(auto state, parser_state(call));
    return to_array(state->pipelines->list());
}

CommandResult list_pipeline_summaries(CommandCall& call) {
    TARNWICK_TRY_ASSIGN(auto state, parser_state(call));
    return to_array(state->pipelines->list_summaries());
}

CommandResult get_pipeline(CommandCall& call, Uuid id) {
    TARNWICK_TRY_ASSIGN(auto state, parser_state(call));
    auto found = state->pipelines->get(id);
    // An unknown id is answered with null, not with an error, so callers must test for it.
    if (!found)
        return boost::json::value(nullptr);
    return json::to_answer(*found);
}

CommandResult save_pipeline_template(CommandCall& call, storage::SavePipelineRequest request) {
    TARNWICK_TRY_ASSIGN(auto state, parser_state(call));
    return store_answer(state->pipelines->save(std::move(request)));
}

CommandResult delete_pipeline(CommandCall& call, Uuid id) {
    TARNWICK_TRY_ASSIGN(auto state, parser_state(call));
    return store_answer(state->pipelines->remove(id));
}

CommandResult duplicate_pipeline(CommandCall& call, Uuid id) {
    TARNWICK_TRY_ASSIGN(auto state, parser_state(call));
    return store_answer(state->pipelines->duplicate(id));
}

CommandResult get_pipeline_dependents(CommandCall& call, Uuid id) {
    // The template store is not read: a deleted template keeps the tabs that
    // still run it. Before start-up has made the tab manager, no tab does.
    std::vector<tabs::TabDependentInfo> rows;
    if (const auto& slot = call.services.tab_manager) {
        // The lock covers the test and the search, so the manager cannot be replaced between them
        // by code that takes the same lock. It is released before the answer is built from `rows`.
        std::lock_guard lock(slot->mutex);
        if (slot->value)
            rows = slot->value->find_tabs_using_pipeline(id);
    }
    // Without a slot or a manager this answers an empty "tabs" list.
    return keyed_list("tabs", rows);
}

}  // namespace tarnwick::commands::pipeline
