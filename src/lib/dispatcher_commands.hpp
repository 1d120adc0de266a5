/*
 * Declares command handlers that share one shape: the CommandCall comes first by reference, the
 * command's own arguments follow by value as typed parameters, and success or failure comes back
 * as a CommandResult. The Record specialization at the end ties SystemInfo's members to JSON keys,
 * so generic JSON code can go through the struct by its field list.
 */
#pragma once
// The commands that live in the dispatcher itself, and the window commands,
// which hand over to the window host.

#include <string>

#include "lib/command_table.hpp"
#include "util/record.hpp"

namespace tarnwick::lib::commands {

using command_api::CommandCall;
using command_api::CommandResult;

/// The answer of `get_system_info`: what the program was built for and from.
struct SystemInfo {
    std::string arch;
    std::string os;
    // Kept as text like the other members, so nothing here requires the build number to be
    // numeric.
    std::string build_number;
    std::string build_commit;
};

CommandResult get_logs(CommandCall& call);
CommandResult clear_all_pins(CommandCall& call);
CommandResult toggle_pin(CommandCall& call, std::string log_id);
CommandResult get_pinned_ids(CommandCall& call);
CommandResult get_system_info(CommandCall& call);
CommandResult build_flag(CommandCall& call);
CommandResult check_apple_intelligence_available(CommandCall& call);
CommandResult detect_log_format_ai(CommandCall& call, std::vector<std::string> log_samples);
CommandResult infer_grok_pattern_ai(CommandCall& call, std::vector<std::string> log_samples,
                                    std::optional<std::string> context);
CommandResult suggest_field_names_ai(CommandCall& call, std::vector<std::string> log_samples,
                                     std::optional<std::string> partial_pattern);

CommandResult center_window(CommandCall& call, double width_ratio, double height_ratio);
CommandResult open_child_window(CommandCall& call, std::string label, std::string url,
                                std::string title, double width, double height);
CommandResult close_child_window(CommandCall& call, std::string label);
CommandResult focus_child_window(CommandCall& call, std::string label);
CommandResult save_window_state(CommandCall& call);
CommandResult restore_window_state(CommandCall& call);

}  // namespace tarnwick::lib::commands

namespace tarnwick::json {

// This has to stand in the namespace of the primary template and be visible before
// Record<SystemInfo> is first used, or the primary template would be instantiated instead.
template <>
struct Record<lib::commands::SystemInfo> {
    using M = lib::commands::SystemInfo;
    static constexpr std::string_view name = "SystemInfo";
    // Keys are paired with member pointers by hand, so a member added to SystemInfo stays out of
    // this list until it gets an entry of its own.
    static constexpr auto fields = std::make_tuple(field("arch", &M::arch), field("os", &M::os),
                                                   field("build_number", &M::build_number),
                                                   field("build_commit", &M::build_commit));
};

}  // namespace tarnwick::json
