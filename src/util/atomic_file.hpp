#pragma once
// The one atomic file rewrite: the content goes to a temporary file beside
// the target, is flushed to disk, and replaces the target by a rename, so a
// crash leaves either the old file or the new one, never a torn one.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "util/result.hpp"

namespace tarnwick::util {

/// Replaces (or creates) `path` with `content`. The error is the system's
/// message for the step that failed ("No such file or directory").
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view content);

/// The same, failing with the system's error code of the step that failed.
Result<void, std::error_code> replace_file(const std::filesystem::path& path,
                                           std::string_view content);

/// Reads a whole file. The error is the system's message.
Result<std::string> read_whole_file(const std::filesystem::path& path);

/// Why `read_regular_file` refused or failed.
struct BoundedReadError {
    enum class Kind : std::uint8_t { System, NotRegularFile, TooLarge };
    Kind kind = Kind::System;
    /// For `System`.
    std::error_code code;
    /// For `TooLarge`: the size found (at least `max_bytes` + 1).
    std::uint64_t size = 0;
    /// The system's message, "not a regular file", or the size found.
    std::string text() const;
};

/// No bound on what `read_regular_file` reads.
inline constexpr std::size_t kUnboundedRead = std::numeric_limits<std::size_t>::max();

/// Reads a whole regular file of at most `max_bytes`, never holding more
/// than that in memory. A FIFO, device, socket or directory is refused at
/// once: opening never waits (a FIFO would wait for a writer) and the type
/// is that of the file opened.
Result<std::string, BoundedReadError> read_regular_file(const std::filesystem::path& path,
                                                        std::size_t max_bytes = kUnboundedRead);

}  // namespace tarnwick::util
