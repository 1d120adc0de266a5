/*
 * Closes descriptors through their owner and wraps open, read and write so that failures come back
 * as error codes rather than exceptions. Each failing call has its errno captured at once, before
 * another call can change it.
 */
#include "util/unique_fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tarnwick::util {

void UniqueFd::reset() {
    if (fd_ >= 0)
        ::close(fd_);
    // Marks the owner empty, so a later reset or the destructor does nothing.
    fd_ = -1;
}

std::error_code UniqueFd::close() {
    if (fd_ < 0)
        return {};
    // Linux frees the descriptor even when close fails, so it is never retried.
    const int result = ::close(std::exchange(fd_, -1));
    return result == 0 ? std::error_code{} : last_os_error();
}

std::error_code last_os_error() {
    return {errno, std::system_category()};
}

Result<UniqueFd, std::error_code> open_file(const std::filesystem::path& path, int flags,
                                            unsigned mode) {
    // `mode` matters only when the flags let open create a file; O_CLOEXEC keeps the descriptor
    // from passing to executed programs.
    UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC, mode));
    if (!fd.valid())
        return Err{last_os_error()};
    return fd;
}

WriteOutcome write_all(int fd, std::string_view bytes) {
    WriteOutcome outcome;
    // `written` is both progress and result: if 10 bytes go out as 4 and then an error, it stays 4
    // beside the error.
    while (outcome.written < bytes.size()) {
        const ssize_t n =
            ::write(fd, bytes.data() + outcome.written, bytes.size() - outcome.written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            outcome.error = last_os_error();
            break;
        }
        outcome.written += static_cast<std::size_t>(n);
    }
    return outcome;
}

Result<std::string, std::error_code> read_all(int fd) {
    std::string out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // What was read before the error is dropped; the caller gets either everything or the
            // error.
            return Err{last_os_error()};
        }
        if (n == 0)
            return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace tarnwick::util
