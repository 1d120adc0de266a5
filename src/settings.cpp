#include "settings.hpp"

#include <spdlog/spdlog.h>

#include <filesystem>
#include <system_error>

#include "desktop/app_paths.hpp"
#include "util/utf8.hpp"

namespace tarnwick::settings {
namespace {

bool has_custom_path(const settings::SettingsConfig& config) {
    return config.settings_file.has_value();
}

/// The custom file as the store service opens it. A relative path is taken
/// against the working directory, as the existence test in
/// ensure_settings_file takes it, so that the two always name the same file.
std::filesystem::path custom_path(const settings::SettingsConfig& config) {
    std::error_code ec;
    auto path = std::filesystem::absolute(*config.settings_file, ec);
    return ec ? std::filesystem::path(*config.settings_file) : path;
}

Result<std::filesystem::path> store_path(const SettingsAccess& app) {
    if (has_custom_path(app.config))
        return custom_path(app.config);
    if (!app.data_dir)
        return Err{app.data_dir.error()};
    return *app.data_dir / kDefaultSettingsFile;
}

}  // namespace

SettingsAccess process_settings_access(const settings::SettingsConfig& config) {
    return SettingsAccess{config, desktop::KvStoreRegistry::process(), desktop::app_data_dir()};
}

std::optional<AppSettings> load_settings(const SettingsAccess& app) {
    const auto path = store_path(app);
    if (!path)
        return std::nullopt;
    auto store = app.stores.open(*path);
    if (!store)
        return std::nullopt;
    const auto value = (*store)->get(kSettingsKey);
    // The store keeps one value per key; a key repeated in the file is
    // refused here as the strict reader refuses it in text.
    if (!value || (*store)->had_repeated_keys(kSettingsKey))
        return std::nullopt;
    auto settings = json::read_value<AppSettings>(*value);
    if (!settings)
        return std::nullopt;
    return std::move(*settings);
}

Result<void> ensure_settings_file(const SettingsAccess& app) {
    if (!has_custom_path(app.config))
        return ok;
    const std::filesystem::path path = custom_path(app.config);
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
    boost::json::value defaults;
    try {
        defaults = json::to_value(AppSettings{});
    } catch (const std::exception& e) {
        return Err{"Failed to serialize default settings: " + std::string(e.what())};
    }
    (*store)->set(kSettingsKey, std::move(defaults));
    if (auto saved = (*store)->save(); !saved)
        return Err{"Failed to save settings file: " + saved.error()};
    SPDLOG_INFO("Created new settings file: {}", *app.config.settings_file);
    return ok;
}

Result<std::string> get_settings_file_path(const SettingsAccess& app) {
    if (has_custom_path(app.config))
        return *app.config.settings_file;
    if (!app.data_dir)
        return Err{"Failed to get app data dir: " + app.data_dir.error()};
    std::string path = (*app.data_dir / kDefaultSettingsFile).string();
    if (!utf8::is_valid(path))
        return Err{std::string("Invalid path")};
    return path;
}

}  // namespace tarnwick::settings
