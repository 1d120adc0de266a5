#pragma once
// The settings-file path given on the command line or in SETTINGS_FILE.

#include <optional>
#include <string>

namespace tarnwick::settings {

struct SettingsConfig {
    std::optional<std::string> settings_file;
};

}  // namespace tarnwick::settings
