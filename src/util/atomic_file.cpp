#include "util/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarnwick::util {

Result<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                std::string_view content) {
    std::filesystem::path temp = path;
    temp += ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return Err(std::string(std::strerror(errno)));
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            std::string cause = std::strerror(errno);
            ::close(fd);
            ::unlink(temp.c_str());
            return Err(std::move(cause));
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    int synced = ::fsync(fd);
    int sync_errno = errno;
    int closed = ::close(fd);
    if (synced != 0 || closed != 0) {
        std::string cause = std::strerror(synced != 0 ? sync_errno : errno);
        ::unlink(temp.c_str());
        return Err(std::move(cause));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        std::string cause = std::strerror(errno);
        ::unlink(temp.c_str());
        return Err(std::move(cause));
    }
    return ok;
}

}  // namespace tarnwick::util
