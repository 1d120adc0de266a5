#include "log_writer.hpp"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <variant>

#include "util/json_writer.hpp"
#include "util/os_error.hpp"
#include "util/repeated_failure.hpp"
#include "util/unique_fd.hpp"

namespace tarnwick::log_writer {

namespace asio = boost::asio;
using server::log_entry::LogEntry;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kBufferSize = 65'536;
constexpr std::uint64_t kFlushLines = 100;
constexpr auto kFlushInterval = 100ms;

void append_timestamp(std::string& out, std::chrono::system_clock::time_point at) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(at);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(at - seconds).count();
    const std::time_t t = std::chrono::system_clock::to_time_t(seconds);
    std::tm local{};
    ::localtime_r(&t, &local);
    char buffer[40];
    const auto n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    out.append(buffer, n);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(millis));
    out += fraction;
}

/// The pipe file: appended to behind a buffer. Before each write-out it
/// checks that its path still names the file it has open; when the file was
/// moved away (log rotation) or deleted, it opens the path anew, so what comes
/// after a rotation lands in the new file.
class PipeFile {
  public:
    static Result<std::unique_ptr<PipeFile>> open(std::string path) {
        TARNWICK_TRY_ASSIGN(auto opened, open_path(path));
        return std::unique_ptr<PipeFile>(new PipeFile(std::move(opened), std::move(path)));
    }
    ~PipeFile() {
        (void)flush();  // a failure here has nowhere to go
    }
    PipeFile(const PipeFile&) = delete;
    PipeFile& operator=(const PipeFile&) = delete;

    Result<void> write(std::string_view data) {
        if (buffer_.size() + data.size() > kBufferSize)
            TARNWICK_TRY(flush());
        if (data.size() >= kBufferSize)
            return write_out(data).result;  // a partial write is lost
        buffer_.append(data);
        return ok;
    }

    // What could not be written stays buffered for the next attempt.
    Result<void> flush() {
        if (buffer_.empty())
            return ok;
        Written outcome = write_out(buffer_);
        buffer_.erase(0, outcome.bytes);
        return std::move(outcome.result);
    }

    bool has_pending() const { return !buffer_.empty(); }

  private:
    struct Opened {
        util::UniqueFd fd;
        dev_t device;
        ino_t inode;
    };

    // Non-blocking, so that a FIFO without a reader fails at once instead of
    // holding the window's thread; a regular file is unaffected.
    static Result<Opened, std::string> open_path(const std::string& path) {
        auto fd = util::open_file(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK);
        if (!fd)
            return Err{util::describe_os_error(fd.error().value())};
        struct stat st {};
        if (::fstat(fd->get(), &st) != 0)
            return Err{util::describe_os_error(errno)};
        return Opened{std::move(*fd), st.st_dev, st.st_ino};
    }

    PipeFile(Opened file, std::string path) : file_(std::move(file)), path_(std::move(path)) {
        buffer_.reserve(kBufferSize);
    }

    // One stat per write-out. A path that cannot be opened again keeps the
    // old file, so nothing is lost; that is reported once.
    void follow_rotation() {
        struct stat st {};
        if (::stat(path_.c_str(), &st) == 0) {
            if (st.st_dev == file_.device && st.st_ino == file_.inode)
                return;
        } else if (errno != ENOENT) {
            return;  // cannot tell: keep writing where we are
        }
        auto reopened = open_path(path_);
        if (!reopened) {
            if (!reopen_failed_)
                spdlog::error("Failed to reopen log file {} after it was moved: {}", path_,
                              reopened.error());
            reopen_failed_ = true;
            return;
        }
        file_ = std::move(*reopened);
        reopen_failed_ = false;
        spdlog::info("Log file {} was moved away; writing to a new file there", path_);
    }

    /// How many bytes went out, and why no more did.
    struct Written {
        std::size_t bytes;
        Result<void> result;
    };

    Written write_out(std::string_view data) {
        follow_rotation();
        const util::WriteOutcome outcome = util::write_all(file_.fd.get(), data);
        if (outcome.error)
            return {outcome.written, Err{util::describe_os_error(outcome.error.value())}};
        return {outcome.written, ok};
    }

    Opened file_;
    std::string path_;
    std::string buffer_;
    bool reopen_failed_ = false;
};

}  // namespace

std::string format_line(const LogEntry& entry, std::chrono::system_clock::time_point at) {
    std::string line = "[";
    append_timestamp(line, at);
    line += "] ";
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, server::log_entry::Raw> ||
                          std::is_same_v<V, server::log_entry::Plain>) {
                line += v.text;
            } else if constexpr (std::is_same_v<V, server::log_entry::Json>) {
                line += json::to_text(v.value);
            } else if constexpr (std::is_same_v<V, server::log_entry::Structured>) {
                line += '[';
                line += v.format;
                line += "] ";
                line += v.raw;
            } else {
                if (v.format) {
                    line += '[';
                    line += *v.format;
                    line += "] ";
                }
                for (std::size_t i = 0; i < v.lines.size(); ++i) {
                    if (i > 0)
                        line += "\n    ";
                    line += v.lines[i];
                }
            }
        },
        entry.value);
    line += '\n';
    return line;
}

struct LogWriter::State {
    mutable std::mutex mutex;
    std::unique_ptr<PipeFile> file;
    std::string path;
    bool enabled = false;
    Clock::time_point last_flush = Clock::now();
    std::uint64_t lines_since_flush = 0;
    std::unique_ptr<asio::steady_timer> timer;  // present with a runtime
    bool timer_armed = false;
    // Failures of the open file, as they are reported and shown.
    std::string failure_label = "Failed to write log to file";
    std::shared_ptr<const util::Clock> clock = util::system_clock();
    util::RepeatedFailure failures;
    std::optional<PipeFailure> failure;

    // With the lock held.
    Result<void> flush_now() {
        if (auto flushed = file->flush(); !flushed)
            return Err{"Failed to flush log: " + flushed.error()};
        last_flush = Clock::now();
        lines_since_flush = 0;
        return ok;
    }

    // With the lock held: counts a failure and logs it when a report is due.
    Result<void> failed(std::string error) {
        if (const auto count = failures.failed(clock->steady_now())) {
            if (!failure && *count == 1) {
                spdlog::error("{}: {}", failure_label, error);
            } else {
                spdlog::error("{}: {} ({} more failures since the last report)", failure_label,
                              error, *count);
            }
        }
        if (!failure)
            failure = PipeFailure{{}, 0, clock->utc_now()};
        failure->message = error;
        failure->failed_writes = failures.total();
        return Err{std::move(error)};
    }

    // With the lock held: the file took data.
    void succeeded() {
        if (!failure)
            return;
        // Said only of a run of failures that was reported itself.
        const bool reported = failures.reported();
        const std::uint64_t failed_writes = failures.recovered();
        if (reported)
            spdlog::warn("{}: writing again after {} failed writes", failure_label, failed_writes);
        failure.reset();
    }

    // With the lock held: a new file, or none, starts with a clean record.
    void forget_failures() {
        failures = util::RepeatedFailure();
        failure.reset();
    }

    // With the lock held: makes sure what is buffered reaches the file soon.
    static void schedule_flush(const std::shared_ptr<State>& self) {
        if (!self->timer || self->timer_armed)
            return;
        self->timer_armed = true;
        self->timer->expires_after(kFlushInterval);
        std::weak_ptr<State> weak = self;
        self->timer->async_wait([weak](boost::system::error_code ec) {
            auto state = weak.lock();
            if (!state)
                return;
            std::lock_guard lock(state->mutex);
            state->timer_armed = false;
            if (ec || !state->file || !state->file->has_pending())
                return;
            if (auto flushed = state->flush_now(); !flushed)
                (void)state->failed(std::move(flushed).error());
            else
                state->succeeded();
        });
    }
};

LogWriter::LogWriter() : state_(std::make_shared<State>()) {}

LogWriter::LogWriter(runtime::Runtime& runtime) : LogWriter() {
    state_->timer = std::make_unique<asio::steady_timer>(runtime.context());
}

LogWriter::~LogWriter() {
    if (!state_)
        return;
    std::lock_guard lock(state_->mutex);
    if (state_->timer)
        state_->timer->cancel();
    state_->file.reset();  // writes out and closes
}

LogWriter::LogWriter(LogWriter&&) noexcept = default;
LogWriter& LogWriter::operator=(LogWriter&&) noexcept = default;

Result<void> LogWriter::configure(Piping piping, std::string file_path) {
    std::lock_guard lock(state_->mutex);
    const bool enable = piping == Piping::Enabled;
    state_->enabled = enable;
    state_->path = file_path;
    if (enable && !file_path.empty()) {
        auto opened = PipeFile::open(file_path);
        if (!opened)
            return Err{"Failed to open log file: " + opened.error()};
        state_->file.reset();  // the previous file is written out first
        state_->file = std::move(*opened);
        state_->last_flush = Clock::now();
        state_->lines_since_flush = 0;
        state_->forget_failures();
        spdlog::info("Log piping enabled to: {}", file_path);
        return ok;
    }
    state_->file.reset();
    state_->forget_failures();
    if (enable)
        spdlog::info("Log piping disabled");
    return ok;
}

Result<void> LogWriter::write_log(const LogEntry& entry) {
    std::lock_guard lock(state_->mutex);
    if (!state_->enabled || !state_->file)
        return ok;
    const auto line = format_line(entry, std::chrono::system_clock::now());
    if (auto written = state_->file->write(line); !written)
        return state_->failed("Failed to write log: " + written.error());
    ++state_->lines_since_flush;
    // While the file refuses data, every line tries it: the first that goes
    // through ends the failure.
    if (state_->failure || state_->lines_since_flush > kFlushLines - 1 ||
        Clock::now() - state_->last_flush >= kFlushInterval) {
        if (auto flushed = state_->flush_now(); !flushed)
            return state_->failed(std::move(flushed).error());
        state_->succeeded();
        return ok;
    }
    State::schedule_flush(state_);
    return ok;
}

void LogWriter::report_failures_as(std::string label, std::shared_ptr<const util::Clock> clock) {
    std::lock_guard lock(state_->mutex);
    state_->failure_label = std::move(label);
    state_->clock = std::move(clock);
}

std::optional<PipeFailure> LogWriter::failure() const {
    std::lock_guard lock(state_->mutex);
    return state_->failure;
}

bool LogWriter::enabled() const {
    std::lock_guard lock(state_->mutex);
    return state_->enabled;
}

std::string LogWriter::file_path() const {
    std::lock_guard lock(state_->mutex);
    return state_->path;
}

}  // namespace tarnwick::log_writer
