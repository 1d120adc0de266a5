/*
 * Serves the commands on Grok pattern packs by fetching the stores from the call and passing the
 * work to the pattern library. Store failures come back as their message alone, and records as
 * JSON. Two commands do more: one searches the stored processors for those that use a pack's
 * pattern names, the other writes an exported pack to a path the caller gives. Commands that take
 * a path check it before they touch the library.
 */
#include "commands/grok_pack.hpp"

#include <boost/json/object.hpp>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "commands/definition_state.hpp"
#include "util/os_error.hpp"
#include "util/path_check.hpp"
#include "util/whole_file.hpp"

namespace tarnwick::commands::grok_pack {

namespace {

std::string write_failure(std::error_code code) {
    return "Failed to write file: " + util::describe_os_error(code);
}

}  // namespace

CommandResult list_grok_pattern_packs(CommandCall& call) {
    TARNWICK_TRY_ASSIGN(auto state, parser_state(call));
    return to_array(state->grok_library->list());
}

CommandResult list_grok_pattern_pack_summaries(CommandCall& call) {
    TARNWICK_TRY_ASSIGN(auto state, parser_state(call));
    return to_array(state->grok_library->list_summaries());
}

CommandResult get_grok_pattern_pack(CommandCall& call, Uuid id) {
    TARNWICK_TRY_ASSIGN(auto state, parser_state(call));
    auto found = state->grok_library->get(id);
    // An unknown id is answered with null and is not an error.
    if (!found)
        return boost::json::value(nullptr);
    return json::to_answer(*found);
}

CommandResult save_grok_pattern_pack(CommandCall& call,
                                     storage::SaveGrokPatternPackRequest request) {
    TARNWICK_TRY_ASSIGN(auto state, parser_state(call));
    return store_answer(state->grok_library->save(std::move(request)));
}

CommandResult delete_grok_pattern_pack(CommandCall& call, Uuid id) {
    TARNWICK_TRY_ASSIGN(auto state, parser_state(call));
    return store_answer(state->grok_library->remove(id));
}

// The link between pack and processor is by pattern name, not by pack id: a Grok processor counts
// as soon as one of its additional patterns is named like one in the pack, wherever that pattern
// came from. An unknown or empty pack gives an empty list.
CommandResult get_grok_pack_dependents(CommandCall& call, Uuid id) {
    TARNWICK_TRY_ASSIGN(auto state, parser_state(call));
    std::vector<log_parser::LogProcessorSummary> rows;
    // The pack is copied and its lock let go before the processors are read.
    if (auto pack = state->grok_library->get(id); pack && !pack->patterns.empty()) {
        // The views point into the strings of `pack`, which lives until the end of this block; the
        // set must not outlive it.
        std::unordered_set<std::string_view> names;
        names.reserve(pack->patterns.size());
        for (const auto& p : pack->patterns)
            names.insert(p.name);
        for (const auto& processor : state->processors->list()) {
            const auto* grok = std::get_if<log_parser::GrokConfig>(&processor.config);
            if (!grok)
                continue;
            for (const auto& extra : grok->additional_patterns) {
                if (names.contains(extra.name)) {
                    // Stops at the first shared name, so a processor that uses several of the
                    // pack's patterns is listed once.
                    rows.push_back(log_parser::LogProcessorSummary::from(processor));
                    break;
                }
            }
        }
    }
    return keyed_list("processors", rows);
}

CommandResult list_all_library_patterns(CommandCall& call) {
    TARNWICK_TRY_ASSIGN(auto state, parser_state(call));
    return to_array(state->grok_library->get_all_patterns());
}

CommandResult import_grok_file(CommandCall& call, std::string file_path) {
    TARNWICK_TRY(util::check_path(file_path));
    TARNWICK_TRY_ASSIGN(auto state, parser_state(call));
    return store_answer(state->grok_library->import_grok_file(file_path));
}

CommandResult export_grok_pack(CommandCall& call, Uuid id) {
    TARNWICK_TRY_ASSIGN(auto state, parser_state(call));
    auto exported = state->grok_library->export_grok_file(id);
    if (!exported)
        return Err{exported.error().message()};
    // The answer is an array of two strings, so the order matters to the receiver: file name
    // first, then text.
    boost::json::array out;
    out.emplace_back(exported->file_name);
    out.emplace_back(exported->text);
    return boost::json::value(std::move(out));
}

CommandResult export_grok_pack_to_file(CommandCall& call, Uuid id, std::string file_path) {
    TARNWICK_TRY(util::check_path(file_path));
    TARNWICK_TRY_ASSIGN(auto state, parser_state(call));
    // The library's copy first; the user's file is written after its lock is gone.
    auto exported = state->grok_library->export_grok_file(id);
    if (!exported)
        return Err{exported.error().message()};
    TARNWICK_TRY(write_user_file(file_path, exported->text));
    return boost::json::value(nullptr);
}

// Checks the path itself, although the command above has done so already, because the function can
// also be called directly.
Result<void> write_user_file(const std::string& path, std::string_view text) {
    TARNWICK_TRY(util::check_path(path));
    // An `error_code` converts to true when it holds an error, so this branch is the failure.
    if (auto code = util::write_whole_file(path, text))
        return Err{write_failure(code)};
    return ok;
}

}  // namespace tarnwick::commands::grok_pack
