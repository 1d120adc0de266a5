#pragma once
// Where the definition files live: the per-user data directory of the
// application, found by the XDG base-directory rules.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "storage/store_error.hpp"

namespace tarnwick::storage {

/// Reads an environment variable; nothing when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

/// The home directory of an account; nothing when unknown.
using HomeLookup = std::function<std::optional<std::string>()>;

/// The process environment.
std::optional<std::string> process_environment(const char* name);
/// The home directory of the current user in the password database.
std::optional<std::string> account_home();

/// "$XDG_DATA_HOME/tarnwick" when that variable holds an absolute path, else
/// "$HOME/.local/share/tarnwick" (the password database standing in for an
/// unset or empty HOME). Fails with "Unable to determine configuration
/// directory" when no home directory is known.
StoreResult<std::filesystem::path> data_directory(
    const EnvironmentLookup& environment = process_environment,
    const HomeLookup& fallback_home = account_home);

}  // namespace tarnwick::storage
