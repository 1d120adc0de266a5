#pragma once
// The per-user directories named after the application identifier.

#include <filesystem>

#include "util/result.hpp"

namespace tarnwick::desktop {

/// $XDG_DATA_HOME (or ~/.local/share) / co.quillmere.tarnwick
Result<std::filesystem::path, std::string> app_data_dir();
/// $XDG_CONFIG_HOME (or ~/.config) / co.quillmere.tarnwick
Result<std::filesystem::path, std::string> app_config_dir();
/// $XDG_CACHE_HOME (or ~/.cache) / co.quillmere.tarnwick
Result<std::filesystem::path, std::string> app_cache_dir();

/// A store file named by a page, resolved under the data directory. Only
/// plain relative names are accepted, so a page cannot reach other files.
Result<std::filesystem::path, std::string> resolve_store_path(std::string_view name);

}  // namespace tarnwick::desktop
