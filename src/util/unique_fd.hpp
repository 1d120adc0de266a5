#pragma once
// The one owner of a file descriptor, and the loops that read or write one
// whole: every file and socket of ours that is not handed to Asio goes
// through these (whole files through util/whole_file.hpp, built on them).

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "util/result.hpp"

namespace tarnwick::util {

/// Owns a file descriptor and closes it once.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    /// Closes the descriptor, if any, ignoring the outcome.
    void reset();
    /// Closes the descriptor and reports what close(2) said: for files just
    /// written, the last chance to hear of a failed write.
    std::error_code close();

  private:
    int fd_ = -1;
};

/// The current errno as an error code.
std::error_code last_os_error();

/// Opens `path` with `flags` (O_CLOEXEC is added).
Result<UniqueFd, std::error_code> open_file(const std::filesystem::path& path, int flags,
                                            unsigned mode = 0666);

/// How much of a `write_all` went out, and why it stopped early.
struct WriteOutcome {
    std::size_t written = 0;
    std::error_code error;
};

/// Writes all of `bytes`, retrying interrupted and short writes.
WriteOutcome write_all(int fd, std::string_view bytes);

/// Reads to the end, retrying interrupted reads.
Result<std::string, std::error_code> read_all(int fd);

}  // namespace tarnwick::util
