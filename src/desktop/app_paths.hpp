#pragma once
// Store files a page names are confined to the data directory.

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tarnwick::desktop {

/// The name as a relative path; only plain relative names are accepted, so
/// that a page cannot reach files outside the data directory.
Result<std::filesystem::path, std::string> checked_store_name(std::string_view name);

}  // namespace tarnwick::desktop
