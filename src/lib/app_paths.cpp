/*
 * Builds the application's directories from environment variables, read anew on each call. Nothing
 * is created or checked on disk.
 */
#include "lib/app_paths.hpp"

#include <cstdlib>

namespace tarnwick::lib {
namespace {

/// An XDG base directory: the variable when it holds an absolute path, else
/// HOME joined with the fallback.
Result<std::filesystem::path> base_dir(const char* variable, const char* home_fallback) {
    // An empty value starts with the terminating zero, so it falls through to HOME like an unset
    // or relative one.
    if (const char* value = std::getenv(variable); value && value[0] == '/')
        return std::filesystem::path(value);
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/')
        return Err{std::string("no home directory found")};
    // With HOME=/home/u and ".config" this gives /home/u/.config.
    return std::filesystem::path(home) / home_fallback;
}

}  // namespace

Result<std::filesystem::path> app_data_dir() {
    TARNWICK_TRY_ASSIGN(auto base, base_dir("XDG_DATA_HOME", ".local/share"));
    return base / kAppIdentifier;
}

Result<std::filesystem::path> app_config_dir() {
    TARNWICK_TRY_ASSIGN(auto base, base_dir("XDG_CONFIG_HOME", ".config"));
    return base / kAppIdentifier;
}

Result<AppPaths> resolve_app_paths() {
    TARNWICK_TRY_ASSIGN(auto data, app_data_dir());
    TARNWICK_TRY_ASSIGN(auto config, app_config_dir());
    AppPaths paths;
    // Must come before `data` is moved from on the next line.
    paths.log_dir = data / "logs";
    paths.data_dir = std::move(data);
    paths.config_dir = std::move(config);
    return paths;
}

}  // namespace tarnwick::lib
