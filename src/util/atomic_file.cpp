/*
 * Replaces a file by filling a temporary one in the same directory and renaming it over the
 * target. A writer goes from create through its write and set_mode calls to finish, which syncs
 * and closes, and commit, which renames. A step that fails goes through fail, which marks the
 * writer done, so the destructor has nothing left to clean up. The steps ask one process-wide
 * fault countdown before they touch the file system, so a test can pick the step that fails.
 */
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
// The countdown drops by one per call until it rests at -1, where nothing fails. After
// fail_operation(2) the calls see 2, 1 and 0, and the third returns true. A lost exchange reloads
// current and tests it again, so concurrent callers take different numbers and one arming fails
// one call.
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
    // The parent of a bare file name is an empty path, which open would reject, so the current
    // directory stands in.
    auto fd = open_file(directory.empty() ? "." : directory, O_RDONLY | O_DIRECTORY);
    if (fd)
        (void)::fsync(fd->get());
}

// The process id separates processes and the counter separates calls within one: /a/b.txt may give
// /a/.b.txt.tmp-41-0 and then /a/.b.txt.tmp-41-1. Keeping the target's directory keeps the rename
// within one file system.
std::filesystem::path unique_temporary_path(const std::filesystem::path& path) {
    static std::atomic<std::uint64_t> counter{0};
    return path.parent_path() /
           ("." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
            std::to_string(counter.fetch_add(1)));
}

}  // namespace

// stat follows symbolic links, so a link whose target is gone counts as absent.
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

// Replaces the last extension alone: rules.v2.json gives rules.v2.tmp.
std::filesystem::path stem_temporary_path(const std::filesystem::path& path) {
    std::filesystem::path temporary = path;
    temporary.replace_extension("tmp");
    return temporary;
}

Result<void, AtomicWriteError> write_file_atomically(const std::filesystem::path& path,
                                                     std::string_view content,
                                                     AtomicWriteOptions options) {
    TARNWICK_TRY_ASSIGN(AtomicFileWriter writer, AtomicFileWriter::create(path, options));
    TARNWICK_TRY(writer.write(content));
    return writer.commit();
}

Result<AtomicFileWriter, AtomicWriteError> AtomicFileWriter::create(
    const std::filesystem::path& path, AtomicWriteOptions options) {
    const std::filesystem::path parent = path.parent_path();
    // A parent that exists skips make_directories, and so takes no number from the fault
    // countdown.
    if (options.parents == MissingParents::Create && !parent.empty() && !entry_exists(parent)) {
        if (auto code = make_directories(parent))
            return Err{AtomicWriteError{AtomicWriteStep::CreateDirectory, parent, code}};
    }
    const bool unique = options.temporary == TemporaryName::Unique;
    std::filesystem::path temporary =
        unique ? unique_temporary_path(path) : stem_temporary_path(path);
    // O_EXCL on a unique name, so that the process's umask gives the
    // permissions an ordinary create would.
    auto opened = fault_injection::should_fail()
                      ? Result<UniqueFd, std::error_code>(Err{injected_error()})
                      : open_file(temporary, O_WRONLY | O_CREAT | (unique ? O_EXCL : O_TRUNC));
    if (!opened)
        return Err{AtomicWriteError{AtomicWriteStep::CreateTemporary, temporary, opened.error()}};
    return AtomicFileWriter(path, std::move(temporary), std::move(*opened), options.temporary);
}

AtomicFileWriter::AtomicFileWriter(std::filesystem::path target, std::filesystem::path temporary,
                                   UniqueFd file, TemporaryName naming)
    : target_(std::move(target)),
      temporary_(std::move(temporary)),
      file_(std::move(file)),
      naming_(naming) {}

// Hands over the duty to clean up: with the source marked done, its destructor cannot unlink the
// file this writer is still filling.
AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      file_(std::move(other.file_)),
      naming_(other.naming_),
      finished_(other.finished_),
      done_(other.done_) {
    other.done_ = true;
}

AtomicFileWriter::~AtomicFileWriter() {
    if (done_)
        return;
    file_.reset();
    // A stem-named temporary file stays for the next rewrite to reuse.
    if (naming_ == TemporaryName::Unique)
        ::unlink(temporary_.c_str());
}

// Ends the writer, since the descriptor is closed and no step can be retried. Callers pass
// last_os_error() as an argument, so errno is read before the close and unlink here can change it.
Result<void, AtomicWriteError> AtomicFileWriter::fail(AtomicWriteStep step,
                                                      const std::filesystem::path& at,
                                                      std::error_code code) {
    file_.reset();
    if (naming_ == TemporaryName::Unique)
        ::unlink(temporary_.c_str());
    done_ = true;
    return Err{AtomicWriteError{step, at, code}};
}

Result<void, AtomicWriteError> AtomicFileWriter::write(std::string_view piece) {
    if (fault_injection::should_fail())
        return fail(AtomicWriteStep::WriteTemporary, temporary_, injected_error());
    if (auto outcome = write_all(file_.get(), piece); outcome.error)
        return fail(AtomicWriteStep::WriteTemporary, temporary_, outcome.error);
    return ok;
}

// Works on the open descriptor, so it has to come before finish, which closes it. Unlike the mode
// given at creation, this one is not narrowed by the umask.
Result<void, AtomicWriteError> AtomicFileWriter::set_mode(mode_t mode) {
    if (fault_injection::should_fail())
        return fail(AtomicWriteStep::WriteTemporary, temporary_, injected_error());
    if (::fchmod(file_.get(), mode) != 0)
        return fail(AtomicWriteStep::WriteTemporary, temporary_, last_os_error());
    return ok;
}

Result<void, AtomicWriteError> AtomicFileWriter::finish() {
    // Lets a caller finish, check the temporary file and then commit without syncing a closed
    // descriptor.
    if (finished_)
        return ok;
    if (fault_injection::should_fail())
        return fail(AtomicWriteStep::WriteTemporary, temporary_, injected_error());
    // Synced before the rename, as a crash could otherwise leave the target's name on content that
    // never reached the disk.
    if (::fsync(file_.get()) != 0)
        return fail(AtomicWriteStep::WriteTemporary, temporary_, last_os_error());
    if (auto code = file_.close())
        return fail(AtomicWriteStep::WriteTemporary, temporary_, code);
    finished_ = true;
    return ok;
}

Result<void, AtomicWriteError> AtomicFileWriter::commit() {
    TARNWICK_TRY(finish());
    if (fault_injection::should_fail())
        return fail(AtomicWriteStep::MoveTemporary, target_, injected_error());
    if (::rename(temporary_.c_str(), target_.c_str()) != 0)
        return fail(AtomicWriteStep::MoveTemporary, target_, last_os_error());
    // The temporary name is gone once the rename succeeds, so the destructor must not unlink it.
    done_ = true;
    sync_directory(target_.parent_path());
    return ok;
}

}  // namespace tarnwick::util
