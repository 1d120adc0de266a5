#pragma once
// The file follower: sends each line appended to a file as a raw log entry,
// optionally after the lines already in it. A truncated file is read again
// from its start; when the path is renamed away or replaced, the follower
// finishes the old file and then follows the file at the path. A last line
// without its line feed is held until the line feed arrives, the file is
// truncated or replaced, or the file has not grown for 2 s by the clock, so
// that a read landing in the middle of a write never splits a line.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "runtime/runtime.hpp"
#include "server/listeners.hpp"
#include "server/server.hpp"
#include "util/clock.hpp"

namespace tarnwick::server::file_source {

enum class LoadExisting { No, Yes };

/// Existing content is loaded only up to this size; larger files are
/// followed from their end.
inline constexpr std::uint64_t kMaxInitialLoad = 104'857'600;

/// Nothing when the path does not exist or names no regular file (a FIFO,
/// a device, a socket or a directory is never followed).
std::optional<FileSourceHandle> start_file_source(
    runtime::Runtime& runtime, std::string path, LogSender sender, LoadExisting load_existing,
    std::shared_ptr<const util::Clock> clock = util::system_clock());

}  // namespace tarnwick::server::file_source
