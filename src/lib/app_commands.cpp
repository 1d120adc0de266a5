/*
 * Each command here is a thin adapter: it takes what it needs from the call's services, hands the
 * work to a subsystem function and turns the outcome into a JSON answer or an error. The services
 * are pointers that may be null, so a command that dereferences one checks it first and answers
 * with an error naming the command. Commands with nothing to report answer JSON null.
 */
#include "lib/app_commands.hpp"

#include "commands/app.hpp"
#include "commands/font.hpp"
#include "commands/log.hpp"
#include "commands/memory_stats.hpp"
#include "commands/setting.hpp"
#include "settings.hpp"
#include "window_state.hpp"

namespace tarnwick::lib::commands {

namespace {

// Shared by the commands that read the settings service, so that both refuse with the same wording
// when it is null.
std::string no_settings(std::string_view command) {
    return command_api::not_available(command) + ": the application settings are not loaded";
}

}  // namespace

CommandResult get_memory_usage(CommandCall&) {
    TARNWICK_TRY_ASSIGN(auto memory, tarnwick::commands::read_process_memory());
    return json::to_answer(memory);
}

CommandResult get_detailed_memory_stats(CommandCall& call) {
    auto* state = call.services.server_state;
    if (!state)
        return Err{command_api::no_application_state(call.name)};
    TARNWICK_TRY_ASSIGN(auto stats, tarnwick::commands::app::get_detailed_memory_stats(*state));
    return json::to_answer(stats);
}

CommandResult configure_log_piping(CommandCall& call, bool enabled, std::string path) {
    auto* state = call.services.server_state;
    if (!state)
        return Err{command_api::no_application_state(call.name)};
    // The flag from the front end becomes a two-value enum here; the path is passed on whichever
    // way the flag is set.
    return command_api::null_or(tarnwick::commands::setting::configure_log_piping(
        *state, enabled ? log_writer::Piping::Enabled : log_writer::Piping::Disabled, path));
}

CommandResult clear_logs(CommandCall& call) {
    auto* state = call.services.server_state;
    if (!state)
        return Err{command_api::no_application_state(call.name)};
    tarnwick::commands::log::clear_logs(*state, call.services.events);
    // Clearing hands back no result to check, so once the state is present the answer is null.
    return boost::json::value(nullptr);
}

CommandResult restart_listeners(CommandCall& call, std::uint16_t tcp_port, std::uint16_t udp_port,
                                std::optional<std::string> log_file_path) {
    auto* state = call.services.server_state;
    // The runtime is dereferenced below just as the state is, so both must be present; a missing
    // runtime gives the same error as a missing state.
    if (!state || !call.services.runtime)
        return Err{command_api::no_application_state(call.name)};
    return command_api::null_or(tarnwick::commands::app::restart_listeners(
        *state, *call.services.runtime, call.services.events, tcp_port, udp_port,
        std::move(log_file_path)));
}

CommandResult get_settings_file_path(CommandCall& call) {
    if (!call.services.settings)
        return Err{no_settings(call.name)};
    TARNWICK_TRY_ASSIGN(
        auto path, tarnwick::commands::setting::get_settings_file_path(*call.services.settings));
    return boost::json::value(path);
}

CommandResult export_profile(CommandCall&, std::string path, std::string content) {
    return command_api::null_or(tarnwick::commands::setting::export_profile(path, content));
}

CommandResult import_profile(CommandCall&, std::string path) {
    TARNWICK_TRY_ASSIGN(auto text, tarnwick::commands::setting::import_profile(path));
    return boost::json::value(text);
}

CommandResult open_path(CommandCall&, std::string path) {
    return command_api::null_or(tarnwick::commands::setting::open_path(path));
}

CommandResult list_monospace_fonts(CommandCall&, std::optional<bool> force_refresh) {
    // An asynchronous command: enumeration blocks this worker, not the window.
    std::optional<std::vector<tarnwick::commands::font::FontInfo>> fonts;
    // A missing flag counts as false, so a plain call tries the cache first; true leaves `fonts`
    // unset and so forces the enumeration below.
    if (!force_refresh.value_or(false))
        fonts = tarnwick::commands::font::cached_monospace_fonts();
    // An empty cached list is treated like no cache: after a run that found no fonts, the next
    // call enumerates again.
    if (!fonts || fonts->empty()) {
        fonts = tarnwick::commands::font::enumerate_monospace_fonts();
        // A forced refresh also stores its list, replacing what later unforced calls would look
        // up. From here on `fonts` holds a value on both paths, which the dereference below relies
        // on.
        tarnwick::commands::font::store_monospace_fonts(*fonts);
    }
    return json::to_answer(*fonts);
}

CommandResult load_window_state(CommandCall& call) {
    if (!call.services.settings)
        return Err{no_settings(call.name)};
    TARNWICK_TRY_ASSIGN(auto state,
                        window_state::load_window_state(call.services.settings->data_dir));
    // Two outcomes are kept apart: a failed load has already returned its error above, while a
    // load that succeeds without a saved state answers null.
    if (!state)
        return boost::json::value(nullptr);
    return json::to_answer(*state);
}

CommandResult check_port_available(CommandCall&, std::uint16_t port,
                                   std::optional<std::string> protocol,
                                   std::optional<std::string> bind_address) {
    // The optional protocol and address go through as they came, so the defaults for a missing one
    // are chosen by the callee.
    return boost::json::value(
        tarnwick::commands::app::check_port_available(port, protocol, bind_address));
}

}  // namespace tarnwick::lib::commands
