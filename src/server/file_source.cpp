#include "server/file_source.hpp"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/redirect_error.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/spawn.hpp"
#include "server/line_framer.hpp"
#include "server/sockets.hpp"
#include "util/path_check.hpp"
#include "util/repeated_failure.hpp"
#include "util/utf8.hpp"

namespace tarnwick::server::file_source {

namespace asio = boost::asio;
using runtime::Task;
using namespace std::chrono_literals;

namespace {

constexpr auto kPassInterval = 100ms;
// A last line without its line feed is handed on once the file has not grown
// for this long, as a TCP peer's partial line is.
constexpr auto kPartialLineAfter = 2s;
constexpr std::size_t kReadSize = 8192;
// Lines are handed on in batches of at most this many lines or bytes; while
// the channel is full the follower looks again after kRoomPoll. The file
// holds what waits, so a writer that outruns the tabs costs no memory here.
constexpr std::size_t kBatchLines = 1024;
constexpr std::size_t kBatchBytes = std::size_t{1} << 20;
constexpr auto kRoomPoll = 2ms;
constexpr std::string_view kNotRegularFile = "not a regular file";
// How much of a file's start tells one content from another, as log
// collectors compare it.
constexpr std::size_t kFingerprintBytes = 1024;

std::string os_error(int code) {
    return OsError{code}.text();
}

/// Lines read and not handed on yet: at most about a batch.
struct Lines {
    std::vector<log_entry::LogEntry> entries;
    std::size_t bytes = 0;

    bool full() const { return entries.size() >= kBatchLines || bytes >= kBatchBytes; }
    void clear() {
        entries.clear();
        bytes = 0;
    }
};

/// A buffered line reader over one open file.
class LineReader {
  public:
    explicit LineReader(UniqueFd fd) : fd_(std::move(fd)), buffer_(kReadSize) {}

    int fd() const { return fd_.get(); }

    /// Adds to `out` every line that a line feed ends, up to the current end
    /// of the file or until `out` is full: true when it is (more may
    /// follow). The bytes after the last line feed are held (see `held`): a
    /// read can land while a writer is in the middle of a line. A line that
    /// is not UTF-8 is left out and counted (see `take_invalid_lines`); a
    /// failed read ends the reading, and the next goes on after it.
    Result<bool> read_new_lines(Lines& out, const std::atomic<bool>& stop) {
        while (!out.full()) {
            if (stop.load(std::memory_order_relaxed))
                return false;
            auto line = next_line();
            if (!line)
                return Err{std::move(line).error()};
            if (!line->has_value())
                return false;
            add_line(**line, out);
        }
        return true;
    }

    /// Whether bytes without a line feed wait for the rest of their line.
    bool held() const { return !rest_.empty() && !rest_complete_; }

    /// Adds the held bytes to `out` as a line of their own and forgets them.
    void take_held(Lines& out) {
        if (!held())
            return;
        const std::string line = std::exchange(rest_, {});
        add_line(line, out);
    }

    /// The lines left out as not UTF-8 since the last call.
    std::uint64_t take_invalid_lines() { return std::exchange(invalid_lines_, 0); }

    /// Bytes read from the file so far: what tells that it grew.
    std::uint64_t bytes_read() const { return bytes_read_; }

    /// Forgets buffered bytes and reads from `offset`.
    Result<void> seek(off_t offset, int whence) {
        begin_ = end_ = 0;
        rest_.clear();
        rest_complete_ = false;
        if (offset == 0 && whence == SEEK_SET)
            start_.clear();
        if (::lseek(fd_.get(), offset, whence) < 0)
            return Err{os_error(errno)};
        return ok;
    }

    /// The offset of the next byte a line would start at.
    off_t position() const {
        const off_t kernel = ::lseek(fd_.get(), 0, SEEK_CUR);
        return kernel - static_cast<off_t>(end_ - begin_) - static_cast<off_t>(rest_.size());
    }

    /// Whether the file was truncated since it was read: it is shorter than
    /// what was read, or its first bytes are no longer those noted. The
    /// second catches a file cut and written again past the old position
    /// within one pass, whose size alone looks like growth.
    bool was_truncated() const {
        struct stat now {};
        if (::fstat(fd_.get(), &now) != 0)
            return false;
        if (now.st_size < position())
            return true;
        if (start_.empty())
            return false;
        char first[kFingerprintBytes];
        const auto n = ::pread(fd_.get(), first, start_.size(), 0);
        return n != static_cast<ssize_t>(start_.size()) ||
               std::memcmp(first, start_.data(), start_.size()) != 0;
    }

    /// Notes the file's first bytes, up to kFingerprintBytes, as far as the
    /// file has them yet.
    void note_start() {
        if (start_.size() >= kFingerprintBytes)
            return;
        char first[kFingerprintBytes];
        const auto n = ::pread(fd_.get(), first, sizeof first, 0);
        if (n > 0)
            start_.assign(first, static_cast<std::size_t>(n));
    }

  private:
    void add_line(const std::string& text, Lines& out) {
        if (!utf8::is_valid(text)) {
            ++invalid_lines_;
            return;
        }
        const auto trimmed = utf8::trim_end(text);
        if (trimmed.empty())
            return;
        out.bytes += trimmed.size();
        out.entries.emplace_back(log_entry::Raw{std::string(trimmed)});
    }

    // One line up to and including its line feed; nothing at the end of the
    // file, where the bytes after the last line feed stay held. A line longer
    // than the largest line is handed on in pieces, as the listeners do: its
    // first kMaxLineBytes, cut at a character boundary, and the rest after it.
    Result<std::optional<std::string>> next_line() {
        std::string line = std::move(rest_);
        rest_.clear();
        bool complete = std::exchange(rest_complete_, false);
        while (!complete && line.size() <= kMaxLineBytes) {
            if (begin_ == end_) {
                const auto n = ::read(fd_.get(), buffer_.data(), buffer_.size());
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    return Err{os_error(errno)};
                }
                if (n == 0) {
                    rest_ = std::move(line);
                    return std::optional<std::string>();
                }
                bytes_read_ += static_cast<std::uint64_t>(n);
                begin_ = 0;
                end_ = static_cast<std::size_t>(n);
            }
            const char* start = buffer_.data() + begin_;
            const auto available = end_ - begin_;
            const auto* lf = static_cast<const char*>(std::memchr(start, '\n', available));
            const std::size_t take = lf ? static_cast<std::size_t>(lf - start) + 1 : available;
            line.append(start, take);
            begin_ += take;
            complete = lf != nullptr;
        }
        if (line.size() > kMaxLineBytes) {
            const std::size_t cut = line_cut_point(line, kMaxLineBytes);
            rest_.assign(line, cut);
            rest_complete_ = complete;
            line.resize(cut);
        }
        return std::optional<std::string>(std::move(line));
    }

    UniqueFd fd_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    // What is left of a line cut at the cap, or the bytes after the last line
    // feed read so far; and whether its line feed has been read.
    std::string rest_;
    bool rest_complete_ = false;
    std::uint64_t bytes_read_ = 0;
    std::uint64_t invalid_lines_ = 0;
    // The file's first bytes as last noted.
    std::string start_;
};

/// An inotify watch on the path; it only tells whether something happened
/// since the last pass, which picks the text of a failed pass's error.
class Watcher {
  public:
    Result<void> create() {
        fd_ = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (fd_.get() < 0)
            return Err{os_error(errno)};
        return ok;
    }
    Result<void> watch(const std::string& path) {
        if (watch_ >= 0)
            ::inotify_rm_watch(fd_.get(), watch_);
        watch_ = ::inotify_add_watch(fd_.get(), path.c_str(),
                                     IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF);
        if (watch_ < 0)
            return Err{os_error(errno)};
        return ok;
    }
    /// Drains every pending event; whether there was a modification.
    bool take_notifications() {
        alignas(inotify_event) char buffer[4096];
        bool modified = false;
        for (;;) {
            const auto n = ::read(fd_.get(), buffer, sizeof buffer);
            if (n <= 0)
                return modified;
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                if (event->mask & (IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF))
                    modified = true;
                p += sizeof(inotify_event) + event->len;
            }
        }
    }

  private:
    UniqueFd fd_;
    int watch_ = -1;
};

// Only a regular file is followed. Opening never waits (a FIFO would wait
// for a writer, holding a runtime worker), and the type checked is that of
// the file opened; a directory or a device is refused here, once, rather
// than read (or fail) every pass.
Result<UniqueFd> open_file(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return Err{os_error(errno)};
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return Err{os_error(errno)};
    if (!S_ISREG(info.st_mode))
        return Err{std::string(kNotRegularFile)};
    return fd;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

// g++ 12 at -O1 reports a mismatched delete of these coroutines' frames,
// which Asio allocates and frees with its own matching pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

/// The follower task's state: the file it reads, the lines read and not yet
/// handed on, and the reports of failures that repeat.
class Follower {
  public:
    Follower(runtime::Runtime* rt, std::string path, LogSender sender,
             std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<const util::Clock> clock)
        : rt_(rt),
          path_(std::move(path)),
          sender_(std::move(sender)),
          stop_(std::move(stop)),
          clock_(std::move(clock)),
          timer_(rt->context()) {}

    Task<void> run(LoadExisting load_existing) {
        Watcher watcher;
        if (auto created = watcher.create(); !created) {
            spdlog::error("Failed to create file watcher: {}", created.error());
            co_return;
        }
        if (auto watched = watcher.watch(path_); !watched) {
            spdlog::error("Failed to watch file {}: {}", path_, watched.error());
            co_return;
        }
        auto fd = open_file(path_);
        if (!fd) {
            spdlog::error("Failed to open file {}: {}", path_, fd.error());
            co_return;
        }
        struct stat info {};
        if (::fstat(fd->get(), &info) != 0) {
            spdlog::error("Failed to get file metadata: {}", os_error(errno));
            co_return;
        }
        reader_ = std::make_unique<LineReader>(std::move(*fd));
        const auto size = static_cast<std::uint64_t>(info.st_size);
        if (load_existing == LoadExisting::Yes && size >= 1 && size <= kMaxInitialLoad) {
            spdlog::info("Loading existing content from {} ({} bytes)", path_, size);
            // Up to 100 MiB of reading: on the blocking pool, not a runtime worker.
            if (!co_await read_to_end("Error reading existing file content", Reading::Blocking))
                co_return;
            spdlog::info("Finished loading existing content from {}", path_);
        } else {
            if (load_existing == LoadExisting::Yes && size > kMaxInitialLoad) {
                spdlog::warn(
                    "File {} is too large to load existing content ({} bytes > {} bytes limit). "
                    "Skipping initial load.",
                    path_, size, kMaxInitialLoad);
            }
            if (auto sought = reader_->seek(0, SEEK_END); !sought) {
                spdlog::error("Failed to seek to end of file: {}", sought.error());
                co_return;
            }
        }

        auto last_growth = clock_->steady_now();
        while (!stop_->load()) {
            const bool notified = watcher.take_notifications();
            const std::string_view context =
                notified ? "Error reading file" : "Error checking for new lines";
            if (reader_) {
                // A truncated file is read again from its start, before
                // anything is read from a position inside what may be other
                // content now; a line held from before the cut ends there.
                if (reader_->was_truncated()) {
                    spdlog::info("File {} was truncated; reading it from its start", path_);
                    reader_->take_held(lines_);
                    (void)reader_->seek(0, SEEK_SET);
                }
                const std::uint64_t before = reader_->bytes_read();
                if (!co_await read_to_end(context, Reading::Here))
                    break;
                const auto now_time = clock_->steady_now();
                if (reader_->bytes_read() != before)
                    last_growth = now_time;
                // A last line without its line feed waits for the rest of
                // it, until the writer has plainly stopped in the middle of it.
                if (reader_->held() && now_time - last_growth >= kPartialLineAfter)
                    reader_->take_held(lines_);
                reader_->note_start();
                // The path now names another file, or the file was deleted:
                // the old one is read to its end above, and its held line
                // ends with it; follow whatever appears at the path from its
                // start. A file renamed away with nothing at the path yet is
                // read on, as its writer may still be writing to it.
                struct stat now {};
                struct stat at_path {};
                const bool open_file_gone = ::fstat(reader_->fd(), &now) != 0 || now.st_nlink == 0;
                const bool path_names_file = ::stat(path_.c_str(), &at_path) == 0;
                if (open_file_gone || (path_names_file && !same_file(at_path, now))) {
                    reader_->take_held(lines_);
                    reader_.reset();
                }
                if (!co_await hand_on(context))
                    break;
            }
            if (!reader_) {
                if (auto reopened = open_file(path_)) {
                    spdlog::info("File {} was replaced; following the file now at the path", path_);
                    reader_ = std::make_unique<LineReader>(std::move(*reopened));
                    last_growth = clock_->steady_now();
                    (void)watcher.watch(path_);
                    continue;  // read it at once
                }
            }
            // A stop cancels the wait: the follower ends below.
            if (stop_->load())
                break;
            timer_.expires_after(kPassInterval);
            boost::system::error_code cancelled;
            co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, cancelled));
        }
        hand_on_held_line();
    }

  private:
    enum class Reading { Here, Blocking };

    /// Reads the file to its end, a batch at a time, handing each on; a
    /// failed read ends it (reported under `context`). False once the lines
    /// have nowhere to go or the follower stops.
    Task<bool> read_to_end(std::string_view context, Reading where) {
        for (;;) {
            Result<bool> read = false;
            if (where == Reading::Blocking) {
                auto job = [this] { return reader_->read_new_lines(lines_, *stop_); };
                read = co_await runtime::run_blocking(*rt_, std::move(job));
            } else {
                read = reader_->read_new_lines(lines_, *stop_);
            }
            if (!co_await hand_on(context))
                co_return false;
            if (!read) {
                failed(context, read.error(), 1);
                co_return true;
            }
            if (!*read)
                co_return true;
        }
    }

    /// Hands the lines read on, in order, waiting while the channel is
    /// full, and reports the lines left out as not UTF-8. False once the
    /// channel's receiver is gone or the follower stops.
    Task<bool> hand_on(std::string_view context) {
        if (const auto invalid = reader_ ? reader_->take_invalid_lines() : 0; invalid > 0)
            failed(context, kNotUtf8, invalid);
        std::size_t next = 0;
        while (!lines_.entries.empty()) {
            if (stop_->load())
                co_return false;
            const auto progress = sender_.send_some(lines_.entries, next, {});
            if (progress == runtime::SendProgress::Done)
                break;
            if (progress == runtime::SendProgress::Closed) {
                spdlog::error("Error sending file log entry: {}; no longer following {}",
                              runtime::to_string(runtime::SendError::Closed), path_);
                co_return false;
            }
            timer_.expires_after(kRoomPoll);
            co_await timer_.async_wait(asio::use_awaitable);
        }
        lines_.clear();
        co_return !stop_->load();
    }

    // The follower stops: a last line without its line feed ends with it,
    // as a TCP peer's line ends when it closes. Only after every line read
    // before it; nothing more is read.
    void hand_on_held_line() {
        if (!reader_ || !lines_.entries.empty())
            return;
        Lines last;
        reader_->take_held(last);
        for (auto& entry : last.entries)
            (void)sender_.send(std::move(entry));
    }

    // A pass can fail in the same way every 100 ms (a file written in
    // another encoding, a failing disk): said the first time, then at most
    // once a minute with the count since.
    void failed(std::string_view context, std::string_view error, std::uint64_t count) {
        const auto due = failures_.failed(clock_->steady_now(), count);
        if (!due)
            return;
        if (failures_.total() == count) {
            spdlog::error("{}: {}", context, error);
        } else {
            spdlog::error("{}: {} ({} more failures since the last report)", context, error, *due);
        }
    }

    runtime::Runtime* rt_;
    std::string path_;
    LogSender sender_;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::shared_ptr<const util::Clock> clock_;
    asio::steady_timer timer_;
    std::unique_ptr<LineReader> reader_;
    Lines lines_;
    util::RepeatedFailure failures_;
};

Task<void> follow(runtime::Runtime* rt, std::string path, LogSender sender,
                  LoadExisting load_existing, std::shared_ptr<std::atomic<bool>> stop,
                  std::shared_ptr<const util::Clock> clock) {
    Follower follower(rt, std::move(path), std::move(sender), std::move(stop), std::move(clock));
    co_await follower.run(load_existing);
}
#pragma GCC diagnostic pop

}  // namespace

std::optional<FileSourceHandle> start_file_source(runtime::Runtime& runtime, std::string path,
                                                  LogSender sender, LoadExisting load_existing,
                                                  std::shared_ptr<const util::Clock> clock) {
    spdlog::info("Starting file log source for: {}", path);
    if (!util::check_path(path)) {
        spdlog::error("{}", util::kInvalidPath);
        return std::nullopt;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        spdlog::error("File not found: {}", path);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        spdlog::error("{} is not a regular file", path);
        return std::nullopt;
    }
    auto stop = std::make_shared<std::atomic<bool>>(false);
    FileSourceHandle handle;
    handle.stop_flag = stop;
    handle.task = runtime::spawn(runtime, "file follower",
                                 [rt = &runtime, path = std::move(path), sender = std::move(sender),
                                  load_existing, stop, clock = std::move(clock)]() mutable {
                                     return follow(rt, std::move(path), std::move(sender),
                                                   load_existing, stop, std::move(clock));
                                 });
    return handle;
}

}  // namespace tarnwick::server::file_source
