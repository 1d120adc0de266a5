#include "server/file_source.hpp"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "runtime/spawn.hpp"
#include "server/line_framer.hpp"
#include "server/sockets.hpp"
#include "util/path_check.hpp"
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
constexpr std::string_view kNotRegularFile = "not a regular file";
// How much of a file's start tells one content from another, as log
// collectors compare it.
constexpr std::size_t kFingerprintBytes = 1024;

std::string os_error(int code) {
    return OsError{code}.text();
}

/// A buffered line reader over one open file.
class LineReader {
  public:
    explicit LineReader(UniqueFd fd) : fd_(std::move(fd)), buffer_(kReadSize) {}

    int fd() const { return fd_.get(); }

    /// Sends every line that a line feed ends up to the current end of the
    /// file. The bytes after the last line feed are held (see `held`): a read
    /// can land while a writer is in the middle of a line. Stops at the first
    /// error (a failed read, or a line that is not UTF-8, whose bytes are
    /// lost); the next pass goes on after it.
    Result<void> read_new_lines(const LogSender& sender, const std::atomic<bool>& stop) {
        for (;;) {
            if (stop.load(std::memory_order_relaxed))
                return ok;
            auto line = next_line();
            if (!line)
                return Err{std::move(line).error()};
            if (!line->has_value())
                return ok;
            TARNWICK_TRY(send_line(**line, sender));
        }
    }

    /// Whether bytes without a line feed wait for the rest of their line.
    bool held() const { return !rest_.empty() && !rest_complete_; }

    /// Sends the held bytes as a line of their own and forgets them.
    Result<void> send_held(const LogSender& sender) {
        if (!held())
            return ok;
        const std::string line = std::exchange(rest_, {});
        return send_line(line, sender);
    }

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
    static Result<void> send_line(const std::string& text, const LogSender& sender) {
        if (!utf8::is_valid(text))
            return Err{std::string("stream did not contain valid UTF-8")};
        const auto trimmed = utf8::trim_end(text);
        if (trimmed.empty())
            return ok;
        if (auto sent = sender.send(log_entry::LogEntry(log_entry::Raw{std::string(trimmed)}));
            !sent)
            spdlog::error("Error sending file log entry: {}", runtime::to_string(sent.error()));
        return ok;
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

// g++ 12 at -O1 reports a mismatched delete of this coroutine's frame, which
// Asio allocates and frees with its own matching pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
Task<void> follow(runtime::Runtime* rt, std::string path, LogSender sender,
                  LoadExisting load_existing, std::shared_ptr<std::atomic<bool>> stop,
                  std::shared_ptr<const util::Clock> clock) {
    Watcher watcher;
    if (auto created = watcher.create(); !created) {
        spdlog::error("Failed to create file watcher: {}", created.error());
        co_return;
    }
    if (auto watched = watcher.watch(path); !watched) {
        spdlog::error("Failed to watch file {}: {}", path, watched.error());
        co_return;
    }
    auto fd = open_file(path);
    if (!fd) {
        spdlog::error("Failed to open file {}: {}", path, fd.error());
        co_return;
    }
    struct stat info {};
    if (::fstat(fd->get(), &info) != 0) {
        spdlog::error("Failed to get file metadata: {}", os_error(errno));
        co_return;
    }
    auto reader = std::make_unique<LineReader>(std::move(*fd));
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (load_existing == LoadExisting::Yes && size >= 1 && size <= kMaxInitialLoad) {
        spdlog::info("Loading existing content from {} ({} bytes)", path, size);
        // Up to 100 MiB of reading: on the blocking pool, not a runtime worker.
        auto load = [&reader, &sender, &stop] { return reader->read_new_lines(sender, *stop); };
        auto loaded = co_await runtime::run_blocking(*rt, std::move(load));
        if (!loaded)
            spdlog::error("Error reading existing file content: {}", loaded.error());
        spdlog::info("Finished loading existing content from {}", path);
    } else {
        if (load_existing == LoadExisting::Yes && size > kMaxInitialLoad) {
            spdlog::warn(
                "File {} is too large to load existing content ({} bytes > {} bytes limit). "
                "Skipping initial load.",
                path, size, kMaxInitialLoad);
        }
        if (auto sought = reader->seek(0, SEEK_END); !sought) {
            spdlog::error("Failed to seek to end of file: {}", sought.error());
            co_return;
        }
    }

    asio::steady_timer timer(rt->context());
    auto last_growth = clock->steady_now();
    const auto pass_failed = [](bool notified, const std::string& error) {
        if (notified) {
            spdlog::error("Error reading file: {}", error);
        } else {
            spdlog::error("Error checking for new lines: {}", error);
        }
    };
    while (!stop->load()) {
        const bool notified = watcher.take_notifications();
        if (reader) {
            // A truncated file is read again from its start, before anything
            // is read from a position inside what may be other content now;
            // a line held from before the cut ends there.
            if (reader->was_truncated()) {
                spdlog::info("File {} was truncated; reading it from its start", path);
                if (auto sent = reader->send_held(sender); !sent)
                    pass_failed(notified, sent.error());
                (void)reader->seek(0, SEEK_SET);
            }
            const std::uint64_t before = reader->bytes_read();
            if (auto read = reader->read_new_lines(sender, *stop); !read)
                pass_failed(notified, read.error());
            const auto now_time = clock->steady_now();
            if (reader->bytes_read() != before)
                last_growth = now_time;
            // A last line without its line feed waits for the rest of it,
            // until the writer has plainly stopped in the middle of it.
            if (reader->held() && now_time - last_growth >= kPartialLineAfter) {
                if (auto sent = reader->send_held(sender); !sent)
                    pass_failed(notified, sent.error());
            }
            reader->note_start();
            // The path now names another file, or none: the old one is read to
            // its end above, and its held line ends with it; follow whatever
            // appears at the path from its start.
            struct stat now {};
            struct stat at_path {};
            if (::fstat(reader->fd(), &now) != 0 || ::stat(path.c_str(), &at_path) != 0 ||
                !same_file(at_path, now)) {
                if (auto sent = reader->send_held(sender); !sent)
                    pass_failed(notified, sent.error());
                reader.reset();
            }
        }
        if (!reader) {
            if (auto reopened = open_file(path)) {
                spdlog::info("File {} was replaced; following the file now at the path", path);
                reader = std::make_unique<LineReader>(std::move(*reopened));
                last_growth = clock->steady_now();
                (void)watcher.watch(path);
                continue;  // read it at once
            }
        }
        timer.expires_after(kPassInterval);
        co_await timer.async_wait(asio::use_awaitable);
    }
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
