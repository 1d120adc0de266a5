/*
 * Bodies of commands that work on the global log store or the windows, together with a few whose
 * answer is fixed. The command table binds the arguments and calls them; each returns a JSON value
 * or an Err with the text for the caller. The services are optional pointers, so a body that uses
 * one tests it first and answers with an error naming the command if it is absent.
 */
#include "lib/dispatcher_commands.hpp"

#include <spdlog/spdlog.h>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "log_store.hpp"

namespace tarnwick::lib::commands {

namespace {

constexpr std::string_view kAiDisabled = "Apple Intelligence is disabled in this build";

std::string headless(std::string_view command) {
    std::string out = "Command ";
    out.append(command).append(" needs a window, and this backend runs without one");
    return out;
}

std::string no_global_store(std::string_view command) {
    return command_api::not_available(command) + ": the global log store is not running";
}

}  // namespace

CommandResult get_logs(CommandCall& call) {
    auto* store = call.services.global_log_store;
    if (!store)
        return Err{no_global_store(call.name)};
    // Held in a local of this function, so the loop below can move the entries into the JSON array
    // instead of copying each one a second time.
    auto logs = store->get_all_logs();
    boost::json::array out;
    out.reserve(logs.size());
    for (auto& v : logs)
        out.push_back(std::move(v));
    return boost::json::value(std::move(out));
}

CommandResult clear_all_pins(CommandCall& call) {
    auto* store = call.services.global_log_store;
    if (!store)
        return Err{no_global_store(call.name)};
    store->clear_all_pins();
    // A JSON null reports success where there is nothing to return.
    return boost::json::value(nullptr);
}

CommandResult toggle_pin(CommandCall& call, std::string log_id) {
    auto* store = call.services.global_log_store;
    if (!store)
        return Err{no_global_store(call.name)};
    return boost::json::value(store->toggle_pin(log_id));
}

CommandResult get_pinned_ids(CommandCall& call) {
    auto* store = call.services.global_log_store;
    if (!store)
        return Err{no_global_store(call.name)};
    boost::json::array out;
    for (const auto& id : store->get_pinned_ids())
        out.emplace_back(id);
    return boost::json::value(std::move(out));
}

CommandResult get_system_info(CommandCall&) {
    // Fixed when the program is built.
    return json::to_answer(SystemInfo{"x86_64", "linux", "459", "ff729cb"});
}

// Serves both "is_debug_build" and "is_appstore_build" and does not look at the name it was called
// by, so giving one of them a different answer takes a body of its own.
CommandResult build_flag(CommandCall&) {
    return boost::json::value(false);
}

// Unavailability is a regular result here, with a reason beside it, whereas the three commands
// below return an Err.
CommandResult check_apple_intelligence_available(CommandCall&) {
    SPDLOG_INFO("Apple Intelligence is disabled");
    boost::json::object out;
    out["available"] = false;
    out["reason"] = "Apple Intelligence is currently disabled";
    return boost::json::value(std::move(out));
}

// The parameters are unused but must match the row in the table. They are bound before this runs,
// so a malformed list gets the binding error instead of this text.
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

// Its row is Async, so the window host is called from a runtime worker here; the other window
// commands in these bodies have Sync rows.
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

// Acts on the window that made the call, while closing and focusing take the label of their target
// as an argument.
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
