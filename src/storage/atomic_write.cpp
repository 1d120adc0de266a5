/*
 * Replaces a file's content in a fixed order: parent directory, temporary file, write, flush,
 * rename, directory sync. A failure before the rename returns early and leaves the target
 * untouched, while the closing directory sync cannot fail the call. The fallible steps first
 * consult one process-wide countdown, which lets a test make a chosen step report EIO.
 */
#include "storage/atomic_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace tarnwick::storage {

namespace fault_injection {
namespace {
// Operations still to pass before the failing one; a negative value means no failure is armed.
std::atomic<int> countdown{-1};
}
void fail_operation(int n) {
    countdown.store(n);
}
void clear() {
    countdown.store(-1);
}
// After fail_operation(2) the calls give false, false, true, then false again, as the count runs
// 2, 1, 0, -1. A failed exchange reloads the current value, so concurrent callers each take their
// own step and just one sees the failure.
bool should_fail() {
    int current = countdown.load();
    while (current >= 0) {
        if (countdown.compare_exchange_weak(current, current - 1))
            return current == 0;
    }
    return false;
}
}  // namespace fault_injection

namespace {

std::error_code last_error() {
    return {errno, std::system_category()};
}
std::error_code injected_error() {
    return {EIO, std::system_category()};
}

// Sole owner of an open descriptor, closing it on every return path; copying is deleted because a
// second owner would close it twice.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

std::error_code write_all(int fd, std::string_view bytes) {
    if (fault_injection::should_fail())
        return injected_error();
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return last_error();
        }
        // A write may take fewer bytes than asked: if 4 of 10 are accepted, the loop goes round
        // with the remaining 6.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (fault_injection::should_fail())
        return injected_error();
    // Must come before the caller's rename, or a crash could leave the new name pointing at data
    // that never reached the disk.
    if (::fsync(fd) != 0)
        return last_error();
    return {};
}

/// Makes the rename itself durable. Best effort: the new content is already
/// in place, and a directory that cannot be synced costs only durability.
void sync_directory(const std::filesystem::path& directory) {
    const int fd =
        ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

// Follows symbolic links, so a dangling link counts as absent.
bool entry_exists(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::error_code make_directories(const std::filesystem::path& directory) {
    if (fault_injection::should_fail())
        return injected_error();
    std::error_code code;
    std::filesystem::create_directories(directory, code);
    return code;
}

std::filesystem::path temporary_path(const std::filesystem::path& path) {
    std::filesystem::path temporary = path;
    temporary.replace_extension("tmp");
    return temporary;
}

StoreResult<void> write_atomic(const std::filesystem::path& path, std::string_view bytes) {
    const std::filesystem::path parent = path.parent_path();
    // A bare file name has an empty parent and needs no directory. An existing parent skips the
    // creation step, so operation 0 is then the open and 3 the rename; a missing one shifts each
    // by one.
    if (!parent.empty() && !entry_exists(parent)) {
        if (auto code = make_directories(parent))
            return Err{StoreError::at_path("Failed to create directory at ", parent, code)};
    }
    const std::filesystem::path temporary = temporary_path(path);
    // The injected branch sets errno and yields -1, so both kinds of failure share the error
    // return below.
    const int fd = fault_injection::should_fail()
                       ? (errno = EIO, -1)
                       : ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return Err{
            StoreError::at_path("Failed to create temporary file at ", temporary, last_error())};
    FileDescriptor file(fd);  // closed after the rename, as the content is already durable
    if (auto code = write_all(file.get(), bytes))
        return Err{StoreError::at_path("Failed to write temporary file at ", temporary, code)};
    if (fault_injection::should_fail())
        return Err{
            StoreError::at_path("Failed to move temporary file to ", path, injected_error())};
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return Err{StoreError::at_path("Failed to move temporary file to ", path, last_error())};
    sync_directory(parent);
    return ok;
}

}  // namespace tarnwick::storage
