#pragma once
// The one atomic file rewrite: the content goes to a temporary file beside
// the target, is flushed to disk, and replaces the target by a rename, so a
// reader or a crash sees either the old file or the new one, never a torn one.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "util/result.hpp"
#include "util/unique_fd.hpp"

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
    /// Writing, syncing or giving permissions to the temporary file.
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

/// The same rewrite, written piece by piece (a download, a copy): the pieces
/// go to the temporary file, which takes the target's place only at
/// `commit`. A writer dropped before that removes a unique temporary file.
/// Each step is a fault-injection operation, as in `write_file_atomically`:
/// creating missing directories, opening, each `write`, `set_mode`, the sync
/// of `finish` and the rename.
class AtomicFileWriter {
  public:
    static Result<AtomicFileWriter, AtomicWriteError> create(const std::filesystem::path& path,
                                                             AtomicWriteOptions options = {});

    AtomicFileWriter(AtomicFileWriter&& other) noexcept;
    AtomicFileWriter& operator=(AtomicFileWriter&&) = delete;
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
    ~AtomicFileWriter();

    Result<void, AtomicWriteError> write(std::string_view piece);
    /// Gives the file the permission bits of `mode` (those of the file it replaces).
    Result<void, AtomicWriteError> set_mode(mode_t mode);
    /// Flushes the content to disk and closes the file: complete, not yet in place.
    Result<void, AtomicWriteError> finish();
    /// Where the content is until `commit` (for a check of what was written).
    const std::filesystem::path& temporary_path() const { return temporary_; }
    /// Puts the content in place of the target, finishing it first.
    Result<void, AtomicWriteError> commit();

  private:
    AtomicFileWriter(std::filesystem::path target, std::filesystem::path temporary, UniqueFd file,
                     TemporaryName naming);
    Result<void, AtomicWriteError> fail(AtomicWriteStep step, const std::filesystem::path& at,
                                        std::error_code code);

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    UniqueFd file_;
    TemporaryName naming_;
    bool finished_ = false;
    bool done_ = false;  // committed, or failed and cleaned up
};

/// The temporary file of `TemporaryName::StemTmp` for `path`.
std::filesystem::path stem_temporary_path(const std::filesystem::path& path);

/// Whether the file system reports an entry at `path`; a failed query counts
/// as absence.
bool entry_exists(const std::filesystem::path& path);

/// Creates `directory` with its missing parents (mode 0777 before the umask).
std::error_code make_directories(const std::filesystem::path& directory);

/// Test hook for the error paths of file code: the `n`-th file operation from
/// now on (0 is the next) fails with EIO. Operations: creating a directory,
/// opening, writing, syncing, giving permissions to and renaming the
/// temporary file, and whatever else asks `should_fail()` first (reading a
/// store file).
namespace fault_injection {
void fail_operation(int n);
void clear();
/// Called before each operation; true when this one is to fail.
bool should_fail();
}  // namespace fault_injection

}  // namespace tarnwick::util
