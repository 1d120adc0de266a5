#pragma once
// Whole files read or written in one call, through the descriptor owner.
// Files the program keeps are rewritten by util/atomic_file.hpp instead.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "util/result.hpp"
#include "util/unique_fd.hpp"

namespace tarnwick::util {

/// Opens and reads a whole file.
Result<std::string, std::error_code> read_whole_file(const std::filesystem::path& path);

/// Creates or truncates `path` and writes `bytes` to it (not atomically: for
/// files the user names, whose directory entry is theirs to keep).
std::error_code write_whole_file(const std::filesystem::path& path, std::string_view bytes);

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

/// Opens a regular file for reading. A FIFO, device, socket or directory is
/// refused at once: opening never waits (a FIFO would wait for its writer)
/// and the type is that of the file opened. For files read in pieces.
Result<UniqueFd, BoundedReadError> open_regular_file(const std::filesystem::path& path);

/// Reads up to `size` bytes at the descriptor's position, retrying an
/// interrupted read; 0 at the end of the file.
Result<std::size_t, std::error_code> read_some(int fd, char* buffer, std::size_t size);

/// No bound on what `read_regular_file` reads.
inline constexpr std::size_t kUnboundedRead = std::numeric_limits<std::size_t>::max();

/// Reads a whole regular file of at most `max_bytes`, never holding more
/// than that in memory. A FIFO, device, socket or directory is refused at
/// once: opening never waits (a FIFO would wait for a writer) and the type
/// is that of the file opened.
Result<std::string, BoundedReadError> read_regular_file(const std::filesystem::path& path,
                                                        std::size_t max_bytes = kUnboundedRead);

}  // namespace tarnwick::util
