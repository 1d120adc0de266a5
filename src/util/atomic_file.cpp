#include "util/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace tarnwick::util {
namespace {

std::string errno_text(int error) {
    return std::strerror(error);
}

/// Makes a finished rename durable; a failure here loses nothing already written.
void sync_directory(const std::filesystem::path& dir) {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view content) {
    auto written = replace_file(path, content);
    if (!written)
        return Err{errno_text(written.error().value())};
    return ok;
}

Result<void, std::error_code> replace_file(const std::filesystem::path& path,
                                           std::string_view content) {
    const auto failed = [](int error) { return Err{std::error_code(error, std::system_category())}; };
    const auto dir = path.parent_path();
    // O_EXCL on a unique name, so that the process's umask gives the
    // permissions an ordinary create would.
    static std::atomic<std::uint64_t> counter{0};
    const std::string name =
        (dir / ("." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                std::to_string(counter.fetch_add(1))))
            .string();
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return failed(errno);
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            ::unlink(name.c_str());
            return failed(error);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    const int sync_error = ::fsync(fd) != 0 ? errno : 0;
    const int close_error = ::close(fd) != 0 ? errno : 0;
    if (sync_error != 0 || close_error != 0) {
        ::unlink(name.c_str());
        return failed(sync_error != 0 ? sync_error : close_error);
    }
    if (::rename(name.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(name.c_str());
        return failed(error);
    }
    sync_directory(dir);
    return ok;
}

namespace {

/// Appends everything left in `fd` to `out`; the error number, or 0.
int read_to_end(int fd, std::string& out) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

Result<std::string> read_whole_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Err{errno_text(errno)};
    std::string out;
    const int error = read_to_end(fd, out);
    ::close(fd);
    if (error != 0)
        return Err{errno_text(error)};
    return out;
}

std::string BoundedReadError::text() const {
    switch (kind) {
        case Kind::System:
            return errno_text(code.value());
        case Kind::NotRegularFile:
            break;
        case Kind::TooLarge:
            return "it holds " + std::to_string(size) + " bytes, more than may be read";
    }
    return "not a regular file";
}

Result<std::string, BoundedReadError> read_regular_file(const std::filesystem::path& path,
                                                        std::size_t max_bytes) {
    using Kind = BoundedReadError::Kind;
    const auto system = [](int error) {
        return Err{BoundedReadError{Kind::System, {error, std::system_category()}, 0}};
    };
    // Non-blocking, so that opening a FIFO does not wait for its writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return system(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return system(errno);
    if (!S_ISREG(info.st_mode))
        return Err{BoundedReadError{Kind::NotRegularFile, {}, 0}};
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > max_bytes)
        return Err{BoundedReadError{Kind::TooLarge, {}, size}};
    std::string out(static_cast<std::size_t>(size), '\0');
    std::size_t got = 0;
    for (;;) {
        if (got == out.size()) {
            // The file is longer than it was (or said it was): grow up to the
            // limit, and past it read only the one byte that tells.
            if (out.size() >= max_bytes) {
                char probe = 0;
                ssize_t n = 0;
                do {
                    n = ::read(fd, &probe, 1);
                } while (n < 0 && errno == EINTR);
                if (n < 0)
                    return system(errno);
                if (n == 0)
                    break;
                return Err{BoundedReadError{Kind::TooLarge, {}, out.size() + 1}};
            }
            out.resize(std::min(max_bytes, std::max<std::size_t>(out.size() * 2, 4096)));
        }
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return system(errno);
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
}

}  // namespace tarnwick::util
