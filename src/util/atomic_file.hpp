#pragma once
// Rewrites a file so that a crash leaves either the old or the new content:
// write a temporary file beside it, flush it to disk, rename it over the file.

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tarnwick::util {

/// Errors name the system's reason, for example "No space left on device".
Result<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                std::string_view content);

}  // namespace tarnwick::util
