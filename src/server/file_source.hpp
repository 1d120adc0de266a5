#pragma once
// The file follower: sends each line appended to a file as a raw log entry,
// optionally after the lines already in it. A truncated file is read again
// from its start; when the path is renamed away or replaced, the follower
// finishes the old file and then follows the file at the path.

#include <cstdint>
#include <optional>
#include <string>

#include "runtime/runtime.hpp"
#include "server/listeners.hpp"
#include "server/server.hpp"

namespace tarnwick::server::file_source {

enum class LoadExisting { No, Yes };

/// Existing content is loaded only up to this size; larger files are
/// followed from their end.
inline constexpr std::uint64_t kMaxInitialLoad = 104'857'600;

/// Nothing when the path does not exist or names no regular file (a FIFO,
/// a device, a socket or a directory is never followed).
std::optional<FileSourceHandle> start_file_source(runtime::Runtime& runtime, std::string path,
                                                  LogSender sender, LoadExisting load_existing);

}  // namespace tarnwick::server::file_source
