#pragma once
// The per-user directories named after the application identifier, resolved
// from the XDG base directories of the environment (so that tests can point
// XDG_DATA_HOME and XDG_CONFIG_HOME at a temporary directory).

#include <filesystem>
#include <string>

#include "util/result.hpp"

namespace tarnwick::lib {

inline constexpr const char* kAppIdentifier = "co.quillmere.tarnwick";

struct AppPaths {
    /// Holds "settings.json" and "window_state.json".
    std::filesystem::path data_dir;
    /// Holds the window-geometry service's ".window-state.json".
    std::filesystem::path config_dir;
    /// Holds "Tarnwick.log".
    std::filesystem::path log_dir;
};

/// The application data directory; an error text when neither XDG_DATA_HOME
/// nor HOME gives an absolute path.
Result<std::filesystem::path> app_data_dir();
Result<std::filesystem::path> app_config_dir();
Result<AppPaths> resolve_app_paths();

}  // namespace tarnwick::lib
