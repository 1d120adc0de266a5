#include "util/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
        return Err{errno_text(errno)};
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
            return Err{errno_text(error)};
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    const int sync_error = ::fsync(fd) != 0 ? errno : 0;
    const int close_error = ::close(fd) != 0 ? errno : 0;
    if (sync_error != 0 || close_error != 0) {
        ::unlink(name.c_str());
        return Err{errno_text(sync_error != 0 ? sync_error : close_error)};
    }
    if (::rename(name.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(name.c_str());
        return Err{errno_text(error)};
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

std::string ReadFileError::text() const {
    return code == 0 ? std::string("not a regular file") : errno_text(code);
}

Result<std::string, ReadFileError> read_regular_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return Err{ReadFileError{errno}};
    struct stat info {};
    int error = ::fstat(fd, &info) != 0 ? errno : 0;
    std::string out;
    if (error == 0 && !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Err{ReadFileError{0}};
    }
    if (error == 0) {
        if (info.st_size > 0)
            out.reserve(static_cast<std::size_t>(info.st_size));
        error = read_to_end(fd, out);
    }
    ::close(fd);
    if (error != 0)
        return Err{ReadFileError{error}};
    return out;
}

}  // namespace tarnwick::util
