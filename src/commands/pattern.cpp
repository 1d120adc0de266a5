/*
 * Forwards each command to the pattern store found in the call's parser state, which has to be
 * obtained first. Listings are turned straight into arrays, while saving, deleting and exporting
 * pass the store's outcome through store_answer.
 */
#include "commands/pattern.hpp"

#include "commands/definition_state.hpp"

namespace tarnwick::commands::pattern {

CommandResult list_patterns(CommandCall& call) {
    TARNWICK_TRY_ASSIGN(auto state, parser_state(call));
    return to_array(state->patterns->list());
}

CommandResult list_pattern_summaries(CommandCall& call) {
    TARNWICK_TRY_ASSIGN(auto state, parser_state(call));
    return to_array(state->patterns->list_summaries());
}

CommandResult save_pattern(CommandCall& call, storage::SavePatternRequest request) {
    TARNWICK_TRY_ASSIGN(auto state, parser_state(call));
    // The request is handed over to the store and must not be read afterwards.
    return store_answer(state->patterns->save(std::move(request)));
}

CommandResult delete_pattern(CommandCall& call, Uuid id) {
    TARNWICK_TRY_ASSIGN(auto state, parser_state(call));
    return store_answer(state->patterns->remove(id));
}

CommandResult export_pattern(CommandCall& call, Uuid id) {
    TARNWICK_TRY_ASSIGN(auto state, parser_state(call));
    return store_answer(state->patterns->export_pattern(id));
}

}  // namespace tarnwick::commands::pattern
