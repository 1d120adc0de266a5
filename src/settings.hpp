#pragma once
// The backend's view of the settings file: where it is, the settings object
// under "app.settings.v1", and the creation of a missing custom file. The
// front end owns the settings; the backend reads them for "saveWindowSize".

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/kv_store.hpp"
#include "settings_config.hpp"
#include "util/record.hpp"
#include "util/result.hpp"

namespace tarnwick::settings {

inline constexpr const char* kSettingsKey = "app.settings.v1";
inline constexpr const char* kDefaultSettingsFile = "settings.json";

struct SavedQuery {
    std::string name;
    std::string query;
};

struct AppSettings {
    std::optional<std::uint32_t> max_log_limit;
    std::optional<std::uint32_t> font_size;
    std::optional<std::string> font_family;
    std::optional<std::vector<std::string>> visible_fields;
    std::optional<std::uint16_t> tcp_port;
    std::optional<std::uint16_t> udp_port;
    std::optional<std::string> log_file_path;
    std::optional<std::vector<std::string>> field_order;
    std::optional<std::vector<std::pair<std::string, std::string>>> field_colors;
    std::optional<std::string> display_mode;
    std::optional<std::map<std::string, std::vector<std::string>>> field_aliases;
    std::optional<bool> pipe_logs_enabled;
    std::optional<std::string> pipe_logs_path;
    std::optional<bool> sidebar_pinned;
    std::optional<std::uint32_t> sidebar_width;
    std::optional<std::uint32_t> window_width;
    std::optional<std::uint32_t> window_height;
    std::optional<std::uint32_t> history_size;
    std::optional<std::vector<std::string>> query_history;
    std::optional<std::string> search_term;
    std::optional<std::vector<std::pair<std::string, std::vector<std::string>>>> field_filters;
    std::optional<std::vector<SavedQuery>> saved_queries;
    std::optional<bool> save_window_size;
};

/// What the backend needs of the running application to reach the settings.
struct SettingsAccess {
    const settings::SettingsConfig& config;
    desktop::KvStoreRegistry& stores;
    /// The application data directory, or why there is none.
    Result<std::filesystem::path> data_dir;
};

/// The settings access of the running process: its store registry and the
/// data directory of its environment.
SettingsAccess process_settings_access(const settings::SettingsConfig& config);

/// The settings object, or nothing when the file, the key or the object
/// cannot be read (nothing is logged).
std::optional<AppSettings> load_settings(const SettingsAccess& app);

/// Creates a missing custom settings file holding the default object. The
/// default file is never created here, and an existing file is never touched.
Result<void> ensure_settings_file(const SettingsAccess& app);

/// The custom path as given, else "settings.json" in the application data directory.
Result<std::string> get_settings_file_path(const SettingsAccess& app);

/// Whether window geometry is saved and restored: absent settings, or an
/// absent "saveWindowSize", count as true.
inline bool saves_window_size(const std::optional<AppSettings>& settings) {
    return !settings || settings->save_window_size.value_or(true);
}

}  // namespace tarnwick::settings

namespace tarnwick::json {

template <>
struct Record<settings::SavedQuery> {
    static constexpr std::string_view name = "SavedQuery";
    static constexpr auto fields = std::make_tuple(field("name", &settings::SavedQuery::name),
                                                   field("query", &settings::SavedQuery::query));
};

template <>
struct Record<settings::AppSettings> {
    using S = settings::AppSettings;
    static constexpr std::string_view name = "AppSettings";
    static constexpr bool array_form = false;
    static constexpr auto fields = std::make_tuple(
        field("maxLogLimit", &S::max_log_limit), field("fontSize", &S::font_size),
        field("fontFamily", &S::font_family), field("visibleFields", &S::visible_fields),
        field("tcpPort", &S::tcp_port), field("udpPort", &S::udp_port),
        field("logFilePath", &S::log_file_path), field("fieldOrder", &S::field_order),
        field("fieldColors", &S::field_colors), field("displayMode", &S::display_mode),
        field("fieldAliases", &S::field_aliases), field("pipeLogsEnabled", &S::pipe_logs_enabled),
        field("pipeLogsPath", &S::pipe_logs_path), field("sidebarPinned", &S::sidebar_pinned),
        field("sidebarWidth", &S::sidebar_width), field("windowWidth", &S::window_width),
        field("windowHeight", &S::window_height), field("historySize", &S::history_size),
        field("queryHistory", &S::query_history), field("searchTerm", &S::search_term),
        field("fieldFilters", &S::field_filters), field("savedQueries", &S::saved_queries),
        field("saveWindowSize", &S::save_window_size));
};

}  // namespace tarnwick::json
