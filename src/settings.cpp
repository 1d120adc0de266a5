#include "settings.hpp"

#include <spdlog/spdlog.h>

#include <filesystem>
#include <system_error>

#include "util/utf8.hpp"

namespace tarnwick::settings {
namespace {

bool has_custom_path(const lib::SettingsConfig& config) {
    return config.settings_file.has_value();
}

/// The file the store service opens. A relative custom path is taken against
/// the working directory, as the existence test in ensure_settings_file takes
/// it, so that the two always name the same file.
std::filesystem::path store_path(const lib::SettingsConfig& config) {
    if (!has_custom_path(config))
        return kDefaultSettingsFile;
    std::error_code ec;
    auto path = std::filesystem::absolute(*config.settings_file, ec);
    return ec ? std::filesystem::path(*config.settings_file) : path;
}

}  // namespace

std::optional<AppSettings> load_settings(const SettingsAccess& app) {
    auto store = app.stores.open(store_path(app.config));
    if (!store)
        return std::nullopt;
    const auto node = (*store)->get(kSettingsKey);
    if (!node)
        return std::nullopt;
    auto settings = json::read<AppSettings>(*node);
    if (!settings)
        return std::nullopt;
    return std::move(*settings);
}

Result<void> ensure_settings_file(const SettingsAccess& app) {
    if (!has_custom_path(app.config))
        return ok;
    // A relative path is taken against the working directory for both the
    // test and the store, so that an existing file is never replaced.
    const std::filesystem::path path = store_path(app.config);
    std::error_code ec;
    // Anything at the path, even a dangling link or one whose status cannot be
    // read, counts as existing: a user's file is never replaced.
    if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found) {
        SPDLOG_INFO("Custom settings file exists: {}", *app.config.settings_file);
        return ok;
    }
    SPDLOG_INFO("Custom settings file does not exist, creating: {}", *app.config.settings_file);

    if (const auto parent = path.parent_path(); !parent.empty()) {
        ec.clear();
        std::filesystem::create_directories(parent, ec);
        if (ec)
            return Err{"Failed to create parent directory for settings file: " + ec.message()};
    }
    auto store = app.stores.open(path);
    if (!store)
        return Err{"Failed to create settings store at '" + *app.config.settings_file +
                   "': " + store.error()};
    const auto defaults = json::parse_node(json::write_text(AppSettings{}));
    if (!defaults)
        return Err{"Failed to serialize default settings: " + defaults.error().message};
    (*store)->set(kSettingsKey, *defaults);
    if (auto saved = (*store)->save(); !saved)
        return Err{"Failed to save settings file: " + saved.error()};
    SPDLOG_INFO("Created new settings file: {}", *app.config.settings_file);
    return ok;
}

Result<std::string> get_settings_file_path(const SettingsAccess& app) {
    if (has_custom_path(app.config))
        return *app.config.settings_file;
    const auto& dir = app.stores.data_dir();
    if (!dir)
        return Err{"Failed to get app data dir: " + dir.error()};
    std::string path = (*dir / kDefaultSettingsFile).string();
    if (!utf8::is_valid(path))
        return Err{std::string("Invalid path")};
    return path;
}

}  // namespace tarnwick::settings
