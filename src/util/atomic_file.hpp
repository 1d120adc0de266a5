#pragma once
// The one atomic file rewrite: the content goes to a temporary file beside
// the target, is flushed to disk, and replaces the target by a rename, so a
// reader or a crash sees either the old file or the new one, never a torn one.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "util/result.hpp"

namespace tarnwick::util {

/// How the temporary file beside the target is named.
enum class TemporaryName : std::uint8_t {
    /// ".<name>.tmp-<pid>-<n>", created exclusively and removed after a
    /// failure, so that two writers never share one.
    Unique,
    /// "<stem>.tmp", the name the definition stores' format fixes; truncated
    /// and reused, and left in place by a failure for the next write.
    StemTmp,
};

/// What happens when the target's directory is missing.
enum class MissingParents : std::uint8_t { Fail, Create };

struct AtomicWriteOptions {
    TemporaryName temporary = TemporaryName::Unique;
    MissingParents parents = MissingParents::Fail;
};

/// The step of a rewrite that failed.
enum class AtomicWriteStep : std::uint8_t {
    CreateDirectory,
    CreateTemporary,
    /// Writing or syncing the temporary file.
    WriteTemporary,
    MoveTemporary,
};

struct AtomicWriteError {
    AtomicWriteStep step;
    /// The directory, the temporary file or the target, as the step concerns.
    std::filesystem::path path;
    std::error_code code;

    /// The system's message for the failure ("No such file or directory").
    std::string text() const { return code.message(); }
};

/// Replaces (or creates) `path` with `content`.
Result<void, AtomicWriteError> write_file_atomically(const std::filesystem::path& path,
                                                     std::string_view content,
                                                     AtomicWriteOptions options = {});

/// The temporary file of `TemporaryName::StemTmp` for `path`.
std::filesystem::path stem_temporary_path(const std::filesystem::path& path);

/// Whether the file system reports an entry at `path`; a failed query counts
/// as absence.
bool entry_exists(const std::filesystem::path& path);

/// Creates `directory` with its missing parents (mode 0777 before the umask).
std::error_code make_directories(const std::filesystem::path& directory);

/// Test hook for the error paths of file code: the `n`-th file operation from
/// now on (0 is the next) fails with EIO. Operations: creating a directory,
/// opening, writing, syncing and renaming the temporary file, and whatever
/// else asks `should_fail()` first (reading a store file).
namespace fault_injection {
void fail_operation(int n);
void clear();
/// Called before each operation; true when this one is to fail.
bool should_fail();
}  // namespace fault_injection

}  // namespace tarnwick::util
