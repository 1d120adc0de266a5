#include "lib/dispatcher_commands.hpp"

#include <boost/json/object.hpp>

namespace tarnwick::lib::commands {

namespace {

constexpr std::string_view kAiDisabled = "Apple Intelligence is disabled in this build";

std::string headless(std::string_view command) {
    std::string out = "Command ";
    out.append(command).append(" needs a window, and this backend runs without one");
    return out;
}

}  // namespace

CommandResult get_system_info(CommandCall&) {
    // Fixed when the program is built.
    boost::json::object info;
    info["arch"] = "x86_64";
    info["os"] = "linux";
    info["build_number"] = "459";
    info["build_commit"] = "ff729cb";
    return boost::json::value(std::move(info));
}

CommandResult build_flag(CommandCall&) {
    return boost::json::value(false);
}

CommandResult check_apple_intelligence_available(CommandCall&) {
    boost::json::object out;
    out["available"] = false;
    out["reason"] = "Apple Intelligence is currently disabled";
    return boost::json::value(std::move(out));
}

CommandResult detect_log_format_ai(CommandCall&, std::vector<std::string>) {
    return Err{std::string(kAiDisabled)};
}

CommandResult infer_grok_pattern_ai(CommandCall&, std::vector<std::string>,
                                    std::optional<std::string>) {
    return Err{std::string(kAiDisabled)};
}

CommandResult suggest_field_names_ai(CommandCall&, std::vector<std::string>,
                                     std::optional<std::string>) {
    return Err{std::string(kAiDisabled)};
}

CommandResult center_window(CommandCall& call, double width_ratio, double height_ratio) {
    if (!call.services.windows)
        return Err{headless(call.name)};
    return call.services.windows->center_window(call.window_label, width_ratio, height_ratio);
}

CommandResult open_child_window(CommandCall& call, std::string label, std::string url,
                                std::string title, double width, double height) {
    if (!call.services.windows)
        return Err{headless(call.name)};
    return call.services.windows->open_child_window(label, url, title, width, height);
}

CommandResult close_child_window(CommandCall& call, std::string label) {
    if (!call.services.windows)
        return Err{headless(call.name)};
    return call.services.windows->close_child_window(label);
}

CommandResult focus_child_window(CommandCall& call, std::string label) {
    if (!call.services.windows)
        return Err{headless(call.name)};
    return call.services.windows->focus_child_window(label);
}

CommandResult save_window_state(CommandCall& call) {
    if (!call.services.windows)
        return Err{headless(call.name)};
    return call.services.windows->save_window_state(call.window_label);
}

CommandResult restore_window_state(CommandCall& call) {
    if (!call.services.windows)
        return Err{headless(call.name)};
    return call.services.windows->restore_window_state(call.window_label);
}

}  // namespace tarnwick::lib::commands
