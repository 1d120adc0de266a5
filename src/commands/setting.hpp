#pragma once
// The front end's commands around the settings: profile files, the settings
// file's path, and opening a path with the desktop's opener.

#include <string>

#include "command_api/server_state.hpp"
#include "settings.hpp"
#include "util/result.hpp"

namespace tarnwick::commands::setting {

/// Writes `content` to `path`, replacing the file; parent directories are not made.
Result<void> export_profile(const std::string& path, const std::string& content);

/// The file's whole text, which must be UTF-8; not checked for JSON.
Result<std::string> import_profile(const std::string& path);

Result<std::string> get_settings_file_path(const settings::SettingsAccess& app);

/// Switches the global log piping on (into `path`) or off.
Result<void> configure_log_piping(command_api::ServerState& state, log_writer::Piping piping,
                                  const std::string& path);

/// Starts `opener` (looked up on PATH) with the path as its only argument and
/// returns at once; its exit status is not looked at. A path that begins with
/// "-" is refused, since the opener would read it as an option.
Result<void> open_path(const std::string& path, const std::string& opener = "xdg-open");

}  // namespace tarnwick::commands::setting
