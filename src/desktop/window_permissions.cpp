/*
 * Decides whether a page's call goes on to the backend, from the page's origin, the command name
 * and the window's label. decide_call refuses foreign origins, passes names without the plugin
 * prefix on as application commands, and holds plugin names against a fixed table of services and
 * commands and against the known window labels. The table is constant data and the functions keep
 * no state, so they can be called in any order and from several threads. The check on addresses
 * for the opener stands apart: decide_call sees no arguments.
 */
#include "desktop/window_permissions.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "desktop/app_config.hpp"

namespace tarnwick::desktop {
namespace {

// Both members are views: the span points at one of the constant arrays below, which last as long
// as the program.
struct ServiceGrant {
    std::string_view service;
    std::span<const std::string_view> commands;
};

// Each of these arrays lists the commands of one service. They are searched from front to back for
// an exact match, so their order carries no meaning, and a command missing from its array is
// refused.
constexpr std::string_view app_commands[] = {"bundle_type",       "identifier",      "name",
                                             "register_listener", "remove_listener", "version",
                                             "framework_version"};
constexpr std::string_view event_commands[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::string_view image_commands[] = {"from_bytes", "from_path", "new", "rgba", "size"};
// Some names occur under several services, such as set_icon here and in the tray's list, so a
// command name means something just together with its service.
constexpr std::string_view menu_commands[] = {"append",
                                              "create_default",
                                              "get",
                                              "insert",
                                              "is_checked",
                                              "is_enabled",
                                              "items",
                                              "new",
                                              "popup",
                                              "prepend",
                                              "remove",
                                              "remove_at",
                                              "set_accelerator",
                                              "set_as_app_menu",
                                              "set_as_help_menu_for_nsapp",
                                              "set_as_window_menu",
                                              "set_as_windows_menu_for_nsapp",
                                              "set_checked",
                                              "set_enabled",
                                              "set_icon",
                                              "set_text",
                                              "text"};
constexpr std::string_view path_commands[] = {
    "basename", "dirname",   "extname", "is_absolute",
    "join",     "normalize", "resolve", "resolve_directory"};
constexpr std::string_view resources_commands[] = {"close"};
constexpr std::string_view tray_commands[] = {"get_by_id",
                                              "new",
                                              "remove_by_id",
                                              "set_icon",
                                              "set_icon_as_template",
                                              "set_menu",
                                              "set_show_menu_on_left_click",
                                              "set_temp_dir_path",
                                              "set_title",
                                              "set_tooltip",
                                              "set_visible"};
constexpr std::string_view webview_commands[] = {"create_webview_window", "get_all_webviews",
                                                 "internal_toggle_devtools", "webview_position",
                                                 "webview_size"};
constexpr std::string_view window_commands[] = {"available_monitors",
                                                "close",
                                                "current_monitor",
                                                "cursor_position",
                                                "get_all_windows",
                                                "inner_position",
                                                "inner_size",
                                                "internal_toggle_maximize",
                                                "is_always_on_top",
                                                "is_closable",
                                                "is_decorated",
                                                "is_enabled",
                                                "is_focused",
                                                "is_fullscreen",
                                                "is_maximizable",
                                                "is_maximized",
                                                "is_minimizable",
                                                "is_minimized",
                                                "is_resizable",
                                                "is_visible",
                                                "monitor_from_point",
                                                "outer_position",
                                                "outer_size",
                                                "primary_monitor",
                                                "scale_factor",
                                                "set_focus",
                                                "set_min_size",
                                                "set_size",
                                                "theme",
                                                "title"};
constexpr std::string_view clipboard_commands[] = {"write_text"};
constexpr std::string_view dialog_commands[] = {"ask", "confirm", "message", "open", "save"};
constexpr std::string_view keyring_commands[] = {"delete_password", "delete_secret", "get_password",
                                                 "get_secret",      "set_password",  "set_secret"};
constexpr std::string_view log_commands[] = {"log"};
// Granting open_url settles that a page may call it, not which address it may pass;
// opener_allows_url judges the address.
constexpr std::string_view opener_commands[] = {"open_url", "reveal_item_in_dir"};
constexpr std::string_view process_commands[] = {"exit", "restart"};
constexpr std::string_view store_commands[] = {"clear", "delete", "entries", "get",   "get_store",
                                               "has",   "keys",   "length",  "load",  "reload",
                                               "reset", "save",   "set",     "values"};
// These match the commands that the updater service's header describes. A command added to that
// service is refused until it is named here as well.
constexpr std::string_view updater_commands[] = {"check", "configured", "download",
                                                 "download_and_install", "install"};
constexpr std::string_view window_state_commands[] = {"filename", "restore_state",
                                                      "save_window_state"};

// The first string is the service name as it stands in a call, which can differ from the array's
// name: "clipboard-manager" uses clipboard_commands. The size is written out, so a new service
// needs it raised too; one row too many does not compile, while a size too large would leave an
// empty row at the end.
constexpr std::array<ServiceGrant, 18> grant{{
    {"app", app_commands},
    {"event", event_commands},
    {"image", image_commands},
    {"menu", menu_commands},
    {"path", path_commands},
    {"resources", resources_commands},
    {"tray", tray_commands},
    {"webview", webview_commands},
    {"window", window_commands},
    {"clipboard-manager", clipboard_commands},
    {"dialog", dialog_commands},
    {"keyring", keyring_commands},
    {"log", log_commands},
    {"opener", opener_commands},
    {"process", process_commands},
    {"store", store_commands},
    {"updater", updater_commands},
    {"window-state", window_state_commands},
}};

constexpr std::string_view plugin_prefix = "plugin:";

bool is_granted_window(std::string_view label) {
    // Labels match exactly: "pipeline-config-2" is not "pipeline-config".
    return std::find(known_window_labels.begin(), known_window_labels.end(), label) !=
           known_window_labels.end();
}

// Gives a pointer into the constant table, valid for the life of the program, or null for an
// unknown service, which the caller must test before reading its commands.
const ServiceGrant* find_service(std::string_view service) {
    for (const auto& entry : grant) {
        if (entry.service == service)
            return &entry;
    }
    return nullptr;
}

}  // namespace

// The whole name is quoted, prefix included. decide_call answers each of its refusals with this
// text, so a page can't tell from it whether the origin, the command or the window label was the
// reason.
std::string not_allowed_text(std::string_view name) {
    return "Command " + std::string(name) + " not allowed by ACL";
}

std::string not_found_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

// Tests the name alone, without origin or window. For "plugin:store|get" the prefix is removed,
// the bar is found at 5, the service is "store" and the command "get", which its list holds. A
// name without the prefix, without a bar or with an unknown service gives false.
bool is_granted_key(std::string_view key) {
    if (!key.starts_with(plugin_prefix))
        return false;
    key.remove_prefix(plugin_prefix.size());
    // The first bar divides service and command. A later one stays in the command, so
    // "store|get|x" looks for "get|x" and finds nothing.
    auto bar = key.find('|');
    if (bar == std::string_view::npos)
        return false;
    const ServiceGrant* service = find_service(key.substr(0, bar));
    if (service == nullptr)
        return false;
    auto command = key.substr(bar + 1);
    return std::find(service->commands.begin(), service->commands.end(), command) !=
           service->commands.end();
}

// Adds up the lengths of the lists: the 7 app commands and the 4 event commands make 11 after two
// rows, and so on. A command listed twice would count twice.
std::size_t granted_key_count() {
    std::size_t count = 0;
    for (const auto& entry : grant)
        count += entry.commands.size();
    return count;
}

// The origin is tested before the name is looked at, so a foreign page is refused application
// commands as well as plugin ones.
CallDecision decide_call(std::string_view name, std::string_view window_label, PageOrigin origin) {
    // Only pages of the embedded front end may reach the backend at all; the
    // navigation policy keeps every window on them, this is the second line.
    if (origin != PageOrigin::Local)
        return Refused{not_allowed_text(name)};
    // The table and the window labels apply to plugin names. Another name from a local page comes
    // back as an AppCommand without being matched against a list here, so this result does not say
    // that the command exists.
    if (!name.starts_with(plugin_prefix))
        return AppCommand{name};
    // Both conditions must hold: a granted command is still refused to a window whose label isn't
    // known. "plugin:window|close" from a known window goes on as the service "window" and the
    // command "close".
    if (!is_granted_key(name) || !is_granted_window(window_label))
        return Refused{not_allowed_text(name)};
    auto rest = name.substr(plugin_prefix.size());
    // No test for a missing bar is needed, since is_granted_key has already found one in the same
    // text. If the order changed, npos + 1 would wrap to 0 and the whole rest would pass for the
    // command.
    auto bar = rest.find('|');
    return ServiceCommand{rest.substr(0, bar), rest.substr(bar + 1)};
}

bool opener_allows_url(std::string_view url) {
    for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
        if (url.starts_with(prefix))
            return true;
    }
    return false;
}

}  // namespace tarnwick::desktop
