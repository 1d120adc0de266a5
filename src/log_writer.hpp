#pragma once
// Log piping: copies log entries to a text file, one line per entry with a
// local time stamp. Lines go through a 64 KiB buffer that reaches the file
// every 100 lines, on the first line 100 ms or more after the last flush, and
// (when a runtime is given) at the latest 100 ms after a line was written, so
// that the end of a burst never waits for the next line. Releasing the
// writer writes out what it holds. A file moved away by log rotation is
// followed by a new file at the same path.

#include <chrono>
#include <memory>
#include <string>

#include "runtime/runtime.hpp"
#include "server/log_entry.hpp"
#include "util/result.hpp"

namespace tarnwick::log_writer {

enum class Piping { Disabled, Enabled };

/// The piped line of `entry` stamped with `at` in local time, line feed included.
std::string format_line(const server::log_entry::LogEntry& entry,
                        std::chrono::system_clock::time_point at);

class LogWriter {
  public:
    /// Disabled, without periodic flushing.
    LogWriter();
    /// Disabled; once enabled, pending lines are flushed on `runtime` within 100 ms.
    explicit LogWriter(runtime::Runtime& runtime);
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;
    LogWriter(LogWriter&&) noexcept;
    LogWriter& operator=(LogWriter&&) noexcept;

    /// Enables piping into `file_path` (created if missing, appended to) or
    /// disables it. Fails with "Failed to open log file: {error}", keeping any
    /// file opened before.
    Result<void> configure(Piping piping, std::string file_path);

    /// Appends the entry's line when piping is on; fails with "Failed to
    /// write log: {error}" or "Failed to flush log: {error}".
    Result<void> write_log(const server::log_entry::LogEntry& entry);

    bool enabled() const;
    std::string file_path() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace tarnwick::log_writer
