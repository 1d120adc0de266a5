#pragma once
// The commands that join tabs to log sources, leave them and list them. One
// running source is shared by every tab subscribed to an equal description.

#include <string>

#include "lib/command_table.hpp"
#include "log_source.hpp"

namespace tarnwick::commands::tab {

inline constexpr std::string_view kSourceChanged = "source-changed";

lib::CommandResult add_tab_source(lib::CommandCall& call, std::string tab_id,
                                  source_manager::LogSourceType source_type);
lib::CommandResult remove_tab_source(lib::CommandCall& call, std::string tab_id,
                                     source_manager::LogSourceType source_type);
lib::CommandResult list_tab_sources(lib::CommandCall& call, std::string tab_id);
lib::CommandResult get_all_tab_sources(lib::CommandCall& call);
/// Leaves every source of the tab, then closes it.
lib::CommandResult close_tab(lib::CommandCall& call, std::string tab_id);

}  // namespace tarnwick::commands::tab
