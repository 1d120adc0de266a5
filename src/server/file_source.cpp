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
#include "util/utf8.hpp"

namespace tarnwick::server::file_source {

namespace asio = boost::asio;
using runtime::Task;
using namespace std::chrono_literals;

namespace {

constexpr auto kPassInterval = 100ms;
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

    /// Sends every line up to the current end of the file, the last one even
    /// without its line feed. Stops at the first error (a failed read, or a
    /// line that is not UTF-8, whose bytes are lost); the next pass goes on
    /// after it.
    Result<void> read_new_lines(const LogSender& sender, const std::atomic<bool>& stop) {
        for (;;) {
            if (stop.load(std::memory_order_relaxed))
                return ok;
            auto line = next_line();
            if (!line)
                return Err{std::move(line).error()};
            if (!line->has_value())
                return ok;
            const std::string& text = **line;
            if (!utf8::is_valid(text))
                return Err{std::string("stream did not contain valid UTF-8")};
            const auto trimmed = utf8::trim_end(text);
            if (trimmed.empty())
                continue;
            if (auto sent = sender.send(log_entry::LogEntry(log_entry::Raw{std::string(trimmed)}));
                !sent)
                spdlog::error("Error sending file log entry: {}", runtime::to_string(sent.error()));
        }
    }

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
    // One line up to and including its line feed, or up to the end of the
    // file; nothing at the end of the file. A line longer than the largest
    // line is handed on in pieces, as the listeners do: its first
    // kMaxLineBytes, cut at a character boundary, and the rest after it.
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
                    if (line.empty())
                        return std::optional<std::string>();
                    return std::optional<std::string>(std::move(line));
                }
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
    // What is left of a line cut at the cap, and whether its line feed has
    // been read.
    std::string rest_;
    bool rest_complete_ = false;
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
                  LoadExisting load_existing, std::shared_ptr<std::atomic<bool>> stop) {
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
    while (!stop->load()) {
        const bool notified = watcher.take_notifications();
        if (reader) {
            // A truncated file is read again from its start, before anything
            // is read from a position inside what may be other content now.
            if (reader->was_truncated()) {
                spdlog::info("File {} was truncated; reading it from its start", path);
                (void)reader->seek(0, SEEK_SET);
            }
            if (auto read = reader->read_new_lines(sender, *stop); !read) {
                if (notified) {
                    spdlog::error("Error reading file: {}", read.error());
                } else {
                    spdlog::error("Error checking for new lines: {}", read.error());
                }
            }
            reader->note_start();
            // The path now names another file, or none: the old one is read to
            // its end above; follow whatever appears at the path from its start.
            struct stat now {};
            struct stat at_path {};
            if (::fstat(reader->fd(), &now) != 0 || ::stat(path.c_str(), &at_path) != 0 ||
                !same_file(at_path, now))
                reader.reset();
        }
        if (!reader) {
            if (auto reopened = open_file(path)) {
                spdlog::info("File {} was replaced; following the file now at the path", path);
                reader = std::make_unique<LineReader>(std::move(*reopened));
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
                                                  LogSender sender, LoadExisting load_existing) {
    spdlog::info("Starting file log source for: {}", path);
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
                                  load_existing, stop]() mutable {
                                     return follow(rt, std::move(path), std::move(sender),
                                                   load_existing, stop);
                                 });
    return handle;
}

}  // namespace tarnwick::server::file_source
