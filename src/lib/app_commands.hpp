/*
 * The parameters after the call are the command's arguments in typed form; an optional one may be
 * absent. The dispatcher keeps the call in a local variable, so a handler must not hold on to the
 * reference after it returns.
 */
#pragma once
// The application's own commands (profiles, paths, memory, fonts, the saved
// window geometry) as the dispatcher calls them.

#include <cstdint>
#include <optional>
#include <string>

#include "lib/command_table.hpp"

namespace tarnwick::lib::commands {

using command_api::CommandCall;
using command_api::CommandResult;

CommandResult get_memory_usage(CommandCall& call);
CommandResult get_detailed_memory_stats(CommandCall& call);
CommandResult configure_log_piping(CommandCall& call, bool enabled, std::string path);
CommandResult clear_logs(CommandCall& call);
// Needs both the server state and the runtime; without either it answers an error and restarts
// nothing.
CommandResult restart_listeners(CommandCall& call, std::uint16_t tcp_port, std::uint16_t udp_port,
                                std::optional<std::string> log_file_path);
CommandResult get_settings_file_path(CommandCall& call);
CommandResult export_profile(CommandCall& call, std::string path, std::string content);
CommandResult import_profile(CommandCall& call, std::string path);
CommandResult open_path(CommandCall& call, std::string path);
// Blocks its thread while enumerating, which happens on a forced refresh or when the cache has no
// fonts.
CommandResult list_monospace_fonts(CommandCall& call, std::optional<bool> force_refresh);
CommandResult load_window_state(CommandCall& call);
CommandResult check_port_available(CommandCall& call, std::uint16_t port,
                                   std::optional<std::string> protocol,
                                   std::optional<std::string> bind_address);

}  // namespace tarnwick::lib::commands
