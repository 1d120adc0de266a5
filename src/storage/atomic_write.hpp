#pragma once
// The one procedure by which store files and export files are written: the
// bytes go to a temporary file beside the target (same stem, extension
// "tmp"), which is flushed to disk and then renamed over the target, so a
// reader or a crash sees either the old or the new content, never a mixture.

#include <filesystem>
#include <string_view>

#include "storage/store_error.hpp"

namespace tarnwick::storage {

/// Writes `bytes` to `path` through "<stem>.tmp" in the same directory,
/// creating missing parent directories first. A temporary file left by a
/// failure stays; the next write truncates and reuses it.
StoreResult<void> write_atomic(const std::filesystem::path& path, std::string_view bytes);

/// The temporary file that `write_atomic` uses for `path`.
std::filesystem::path temporary_path(const std::filesystem::path& path);

/// Whether the file system reports an entry at `path`; a failed query counts
/// as absence.
bool entry_exists(const std::filesystem::path& path);

/// Creates `directory` with its missing parents (mode 0777 before the umask).
std::error_code make_directories(const std::filesystem::path& directory);

/// Test hook for the error paths of the file code: the `n`-th file operation
/// from now on (0 is the next) fails with EIO. Operations: creating a
/// directory, opening, writing, syncing and renaming the temporary file, and
/// reading a store file.
namespace fault_injection {
void fail_operation(int n);
void clear();
/// Called before each operation; true when this one is to fail.
bool should_fail();
}  // namespace fault_injection

}  // namespace tarnwick::storage
