/*
 * Declares the tab commands and the helper through which they reach the tab manager. Each command
 * takes the call, whose services hold the manager's slot, followed by its own arguments by value,
 * so that it may move them onwards. Optional arguments mark what a caller may leave out.
 * lock_tab_manager is public because commands outside this group, such as the windowed query and
 * the file import, need the same handle.
 */
#pragma once
// The commands on tabs: thin access to the tab manager, whose results and
// error texts they pass on unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command_api/command_call.hpp"
#include "command_api/command_result.hpp"
#include "log_parser/log_pipeline.hpp"
#include "query_engine/log_filter.hpp"
#include "tabs/manager.hpp"

namespace tarnwick::commands::tab {

using command_api::CommandCall;
using command_api::CommandResult;
using FieldFilterList = std::vector<query_engine::FieldFilterParam>;

// One text for every command, whether the slot is absent or still empty.
inline constexpr std::string_view kNotInitialized = "TabManager not initialized";

/// The tab manager from its slot, or "TabManager not initialized". The
/// manager is a shared handle, so the slot's lock is held only for the copy.
Result<tabs::TabManager> lock_tab_manager(const command_api::TabManagerSlot& slot);

// Replies with an array of the tab's log entries.
CommandResult get_tab_logs(CommandCall& call, std::string tab_id);
CommandResult set_tab_name(CommandCall& call, std::string tab_id, std::string name);
CommandResult get_tab_stats(CommandCall& call, std::string tab_id);
CommandResult set_tab_order(CommandCall& call, std::vector<std::string> order);
// Filters that are left out and an empty filter list reach the manager as different things.
CommandResult set_tab_query(CommandCall& call, std::string tab_id, std::optional<std::string> query,
                            std::optional<FieldFilterList> field_filters);
CommandResult add_tab_marker(CommandCall& call, std::string tab_id, std::string label,
                             std::optional<std::string> inserted_after_log_id,
                             std::optional<std::string> color);
// Replies with an array of strings; `keep_pinned` is passed on as the store's own KeepPinned
// choice.
CommandResult clear_tab_logs(CommandCall& call, std::string tab_id, bool keep_pinned);
CommandResult clear_tab_pins(CommandCall& call, std::string tab_id);
// Replies true if the entry is pinned afterwards, false if it is not.
CommandResult toggle_tab_pin(CommandCall& call, std::string tab_id, std::string log_id);
CommandResult list_tab_markers(CommandCall& call, std::string tab_id);
CommandResult remove_tab_marker(CommandCall& call, std::string tab_id, std::string marker_id);
CommandResult update_tab_marker(CommandCall& call, std::string tab_id, std::string marker_id,
                                std::optional<std::string> label, std::optional<std::string> color);
CommandResult get_tab_pinned_ids(CommandCall& call, std::string tab_id);
// A path is optional, but one that is given must pass the path check.
CommandResult set_tab_pipe_logs(CommandCall& call, std::string tab_id, bool enabled,
                                std::optional<std::string> path);
// Replies with the count that the manager reports.
CommandResult reparse_tab_logs(CommandCall& call, std::string tab_id);
CommandResult set_tab_viewport_guard(CommandCall& call, std::string tab_id,
                                     std::vector<std::string> log_ids, bool paused);
// Gives an empty array, not an error, when there is no tab manager.
CommandResult list_tabs(CommandCall& call);

CommandResult create_tab(CommandCall& call, std::string tab_id, std::optional<std::string> name,
                         std::optional<std::uint64_t> max_logs);
// Needs the definition stores as well as the tab manager, and fails if either is not there.
CommandResult set_tab_pipeline(CommandCall& call, std::string tab_id,
                               std::optional<log_parser::LogPipeline> pipeline);
CommandResult set_tab_log_limit(CommandCall& call, std::string tab_id, std::uint64_t limit);

}  // namespace tarnwick::commands::tab
