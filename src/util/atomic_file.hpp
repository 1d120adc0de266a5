#pragma once
// The one atomic file rewrite: the content goes to a temporary file beside
// the target, is flushed to disk, and replaces the target by a rename, so a
// crash leaves either the old file or the new one, never a torn one.

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tarnwick::util {

/// Replaces (or creates) `path` with `content`. The error is the system's
/// message for the step that failed ("No such file or directory").
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view content);

/// Reads a whole file. The error is the system's message.
Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace tarnwick::util
