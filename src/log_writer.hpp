#pragma once
// Log piping: copies log entries to a text file, one line per entry with a
// local time stamp. Lines go through a 64 KiB buffer that reaches the file
// every 100 lines, on the first line 100 ms or more after the last flush, and
// (when a runtime is given) at the latest 100 ms after a line was written, so
// that the end of a burst never waits for the next line. Releasing the
// writer writes out what it holds. A file moved away by log rotation is
// followed by a new file at the same path. A file that cannot be written (a
// full disk, a FIFO nobody reads) is reported the first time and then at most
// once a minute with the count since, and written to again as soon as it
// takes data.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "runtime/runtime.hpp"
#include "server/log_entry.hpp"
#include "util/clock.hpp"
#include "util/record.hpp"
#include "util/result.hpp"
#include "util/timestamp.hpp"

namespace tarnwick::log_writer {

enum class Piping { Disabled, Enabled };

/// Piping into a file that does not take the lines: what a tab's settings show.
struct PipeFailure {
    /// The last failure's text ("Failed to flush log: No space left on device (os error 28)").
    std::string message;
    /// Writes that failed since the first.
    std::uint64_t failed_writes = 0;
    /// When the first failed (UTC).
    Timestamp since{};
    bool operator==(const PipeFailure&) const = default;
};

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
    /// write log: {error}" or "Failed to flush log: {error}". The writer logs
    /// a failure itself, "{label}: {error}", the first time and then at most
    /// once a minute with the count since; while failing it tries the file
    /// with every line, and says once when the file takes data again.
    Result<void> write_log(const server::log_entry::LogEntry& entry);

    /// How failures are logged (by default "Failed to write log to file:
    /// {error}"), and the clock that spaces the reports.
    void report_failures_as(std::string label, std::shared_ptr<const util::Clock> clock);

    bool enabled() const;
    std::string file_path() const;
    /// The failure under way, if the file does not take lines now.
    std::optional<PipeFailure> failure() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace tarnwick::log_writer

template <>
struct tarnwick::json::Record<tarnwick::log_writer::PipeFailure> {
    using F = tarnwick::log_writer::PipeFailure;
    static constexpr std::string_view name = "PipeFailure";
    static constexpr auto fields =
        std::make_tuple(field("message", &F::message), field("failed_writes", &F::failed_writes),
                        field("since", &F::since));
};
