#pragma once
// The commands that join tabs to log sources, leave them and list them. One
// running source is shared by every tab subscribed to an equal description.

#include <string>

#include "command_api/command_call.hpp"
#include "command_api/command_result.hpp"
#include "log_source.hpp"

namespace tarnwick::commands::tab {

inline constexpr std::string_view kSourceChanged = "source-changed";

command_api::CommandResult add_tab_source(command_api::CommandCall& call, std::string tab_id,
                                          source_manager::LogSourceType source_type);
command_api::CommandResult remove_tab_source(command_api::CommandCall& call, std::string tab_id,
                                             source_manager::LogSourceType source_type);
command_api::CommandResult list_tab_sources(command_api::CommandCall& call, std::string tab_id);
command_api::CommandResult get_all_tab_sources(command_api::CommandCall& call);
/// Leaves every source of the tab, then closes it.
command_api::CommandResult close_tab(command_api::CommandCall& call, std::string tab_id);

}  // namespace tarnwick::commands::tab
