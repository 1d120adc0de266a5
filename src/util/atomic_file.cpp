#include "util/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>

#include "util/unique_fd.hpp"

namespace tarnwick::util {

namespace fault_injection {
namespace {
std::atomic<int> countdown{-1};
}
void fail_operation(int n) {
    countdown.store(n);
}
void clear() {
    countdown.store(-1);
}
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

std::error_code injected_error() {
    return {EIO, std::system_category()};
}

/// Makes a finished rename durable. Best effort: the new content is already
/// in place, and a directory that cannot be synced costs only durability.
void sync_directory(const std::filesystem::path& directory) {
    auto fd = open_file(directory.empty() ? "." : directory, O_RDONLY | O_DIRECTORY);
    if (fd)
        (void)::fsync(fd->get());
}

std::filesystem::path unique_temporary_path(const std::filesystem::path& path) {
    static std::atomic<std::uint64_t> counter{0};
    return path.parent_path() /
           ("." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
            std::to_string(counter.fetch_add(1)));
}

/// Writes and syncs; each of the two is a fault-injection operation.
std::error_code write_and_sync(int fd, std::string_view content) {
    if (fault_injection::should_fail())
        return injected_error();
    if (auto outcome = write_all(fd, content); outcome.error)
        return outcome.error;
    if (fault_injection::should_fail())
        return injected_error();
    if (::fsync(fd) != 0)
        return last_os_error();
    return {};
}

}  // namespace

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

std::filesystem::path stem_temporary_path(const std::filesystem::path& path) {
    std::filesystem::path temporary = path;
    temporary.replace_extension("tmp");
    return temporary;
}

Result<void, AtomicWriteError> write_file_atomically(const std::filesystem::path& path,
                                                     std::string_view content,
                                                     AtomicWriteOptions options) {
    const std::filesystem::path parent = path.parent_path();
    if (options.parents == MissingParents::Create && !parent.empty() && !entry_exists(parent)) {
        if (auto code = make_directories(parent))
            return Err{AtomicWriteError{AtomicWriteStep::CreateDirectory, parent, code}};
    }
    const bool unique = options.temporary == TemporaryName::Unique;
    const std::filesystem::path temporary =
        unique ? unique_temporary_path(path) : stem_temporary_path(path);
    // O_EXCL on a unique name, so that the process's umask gives the
    // permissions an ordinary create would.
    auto opened = fault_injection::should_fail()
                      ? Result<UniqueFd, std::error_code>(Err{injected_error()})
                      : open_file(temporary, O_WRONLY | O_CREAT | (unique ? O_EXCL : O_TRUNC));
    if (!opened)
        return Err{AtomicWriteError{AtomicWriteStep::CreateTemporary, temporary, opened.error()}};
    UniqueFd file = std::move(*opened);
    auto fail = [&](AtomicWriteStep step, const std::filesystem::path& at, std::error_code code) {
        file.reset();
        if (unique)
            ::unlink(temporary.c_str());
        return Err{AtomicWriteError{step, at, code}};
    };
    if (auto code = write_and_sync(file.get(), content))
        return fail(AtomicWriteStep::WriteTemporary, temporary, code);
    if (auto code = file.close())
        return fail(AtomicWriteStep::WriteTemporary, temporary, code);
    if (fault_injection::should_fail())
        return fail(AtomicWriteStep::MoveTemporary, path, injected_error());
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return fail(AtomicWriteStep::MoveTemporary, path, last_os_error());
    sync_directory(parent);
    return ok;
}

}  // namespace tarnwick::util
