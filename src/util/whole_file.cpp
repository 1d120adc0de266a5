/*
 * Moves whole files between disk and strings through descriptors that close themselves, with
 * failures handed back as values. The plain pair leaves the byte work to shared read and write
 * helpers. The bounded path instead opens without waiting, checks the type on the open descriptor,
 * and only then reads. Callers that read in pieces take that same checked descriptor and call
 * `read_some` until it gives 0.
 */
#include "util/whole_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "util/unique_fd.hpp"

namespace tarnwick::util {

Result<std::string, std::error_code> read_whole_file(const std::filesystem::path& path) {
    TARNWICK_TRY_ASSIGN(UniqueFd fd, open_file(path, O_RDONLY));
    return read_all(fd.get());
}

std::error_code write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
    auto fd = open_file(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (!fd)
        return fd.error();
    if (auto outcome = write_all(fd->get(), bytes); outcome.error)
        return outcome.error;
    // Closing can report a write error that the system had delayed, so its result is the
    // function's result.
    return fd->close();
}

std::string BoundedReadError::text() const {
    switch (kind) {
        case Kind::System:
            return code.message();
        case Kind::NotRegularFile:
            break;
        case Kind::TooLarge:
            return "it holds " + std::to_string(size) + " bytes, more than may be read";
    }
    return "not a regular file";
}

Result<UniqueFd, BoundedReadError> open_regular_file(const std::filesystem::path& path) {
    using Kind = BoundedReadError::Kind;
    const auto system = [](std::error_code code) {
        return Err{BoundedReadError{Kind::System, code, 0}};
    };
    // Non-blocking, so that opening a FIFO does not wait for its writer.
    auto opened = open_file(path, O_RDONLY | O_NONBLOCK);
    if (!opened)
        return system(opened.error());
    struct stat info {};
    // Asks the descriptor, not the path, so the file checked is the one read even if the path is
    // replaced meanwhile.
    if (::fstat(opened->get(), &info) != 0)
        return system(last_os_error());
    if (!S_ISREG(info.st_mode))
        return Err{BoundedReadError{Kind::NotRegularFile, {}, 0}};
    return std::move(*opened);
}

Result<std::size_t, std::error_code> read_some(int fd, char* buffer, std::size_t size) {
    // A short count is returned as it is, so a caller that wants more must call again. A `size` of
    // 0 also gives 0, which looks like the end of the file.
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            return Err{last_os_error()};
    }
}

Result<std::string, BoundedReadError> read_regular_file(const std::filesystem::path& path,
                                                        std::size_t max_bytes) {
    using Kind = BoundedReadError::Kind;
    const auto system = [](std::error_code code) {
        return Err{BoundedReadError{Kind::System, code, 0}};
    };
    TARNWICK_TRY_ASSIGN(UniqueFd opened, open_regular_file(path));
    const int fd = opened.get();
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return system(last_os_error());
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // Refuses by the reported size before any buffer is allocated. The size is only a first guess,
    // and the loop below enforces the limit on what is really read.
    if (size > max_bytes)
        return Err{BoundedReadError{Kind::TooLarge, {}, size}};
    std::string out(static_cast<std::size_t>(size), '\0');
    std::size_t got = 0;
    for (;;) {
        if (got == out.size()) {
            // The file is longer than it was (or said it was): grow up to the
            // limit, and past it read only the one byte that tells.
            if (out.size() >= max_bytes) {
                // With a limit of 10, a file of exactly 10 bytes ends here with 0 and is accepted,
                // while an eleventh byte gives `TooLarge` with size 11.
                char probe = 0;
                ssize_t n = 0;
                do {
                    n = ::read(fd, &probe, 1);
                } while (n < 0 && errno == EINTR);
                if (n < 0)
                    return system(last_os_error());
                if (n == 0)
                    break;
                return Err{BoundedReadError{Kind::TooLarge, {}, out.size() + 1}};
            }
            // The floor of 4096 lets a reported size of 0 grow at all: with a limit of 10000 the
            // buffer goes 0, 4096, 8192, 10000.
            out.resize(std::min(max_bytes, std::max<std::size_t>(out.size() * 2, 4096)));
        }
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return system(last_os_error());
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    // Cuts off the zero bytes that were never filled, because the buffer grew past the end or the
    // file shrank.
    out.resize(got);
    return out;
}

}  // namespace tarnwick::util
