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

/// Why a file to import could not be read.
struct ReadFileError {
    /// The system's error number; 0 when the path names no regular file.
    int code = 0;
    /// The system's message, or "not a regular file".
    std::string text() const;
};

/// Reads a whole file that must be a regular file: a FIFO, a device, a
/// socket or a directory is refused at once. Opening never waits (a FIFO
/// would wait for a writer) and the type is that of the file opened.
Result<std::string, ReadFileError> read_regular_file(const std::filesystem::path& path);

}  // namespace tarnwick::util
