/*
 * Works out the per-user directories from the environment on each call and resolves store names
 * beneath the data directory. It only computes paths: nothing is created or looked up on disk.
 */
#include "desktop/app_paths.hpp"

#include <cstdlib>

#include "desktop/app_config.hpp"

namespace tarnwick::desktop {
namespace {

Result<std::filesystem::path, std::string> base_dir(const char* variable, const char* fallback) {
    // A relative or empty value counts as unset and falls back to HOME, which only has to be
    // non-empty.
    if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/')
        return std::filesystem::path(value) / app_identifier;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0')
        return Err{"HOME is not set"};
    return std::filesystem::path(home) / fallback / app_identifier;
}

}  // namespace

Result<std::filesystem::path, std::string> app_data_dir() {
    return base_dir("XDG_DATA_HOME", ".local/share");
}

Result<std::filesystem::path, std::string> app_config_dir() {
    return base_dir("XDG_CONFIG_HOME", ".config");
}

Result<std::filesystem::path, std::string> app_cache_dir() {
    return base_dir("XDG_CACHE_HOME", ".cache");
}

Result<std::filesystem::path, std::string> resolve_store_path(std::string_view name) {
    std::filesystem::path relative(name);
    if (name.empty() || relative.is_absolute())
        return Err{"Invalid store path: " + std::string(name)};
    // Compares whole components, so "a/../b" is refused while "a..b" passes.
    for (const auto& part : relative) {
        if (part == ".." || part == ".")
            return Err{"Invalid store path: " + std::string(name)};
    }
    TARNWICK_TRY_ASSIGN(auto dir, app_data_dir());
    return dir / relative;
}

}  // namespace tarnwick::desktop
