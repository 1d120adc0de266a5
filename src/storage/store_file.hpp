#pragma once
// What the four definition stores share: where each keeps its file, how the
// file is opened, the lock around the in-memory image and the rewrite of the
// whole file after every change.
//
// The lock is a std::shared_mutex. Readers hold it only while they copy;
// writers hold it from their change through the rewrite of the file, which is
// short blocking I/O (a few milliseconds for a thousand records) and the only
// work ever done under it. It is never held across a wait on another thread or
// task, so a runtime worker that waits for it waits at most one rewrite.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

#include "storage/store_error.hpp"
#include "util/atomic_file.hpp"
#include "util/record.hpp"
#include "util/timestamp.hpp"

namespace tarnwick::storage {

using Clock = std::function<Timestamp()>;

/// How a store is opened. Start-up uses the defaults; tests give a root.
struct StoreOptions {
    /// The data directory ("…/tarnwick"); looked up by the XDG rules when absent.
    std::optional<std::filesystem::path> root;
    Clock clock = now_utc;
};

enum class ExportsDirectory : std::uint8_t { None, Create };

/// The names and messages of one store's file.
struct StoreLayout {
    std::string_view subdirectory;
    std::string_view file_name;
    std::string_view create_message;
    std::string_view read_message;
    std::string_view parse_message;
    ExportsDirectory exports;
};

struct StorePaths {
    std::filesystem::path file;
    /// Empty for the stores without exports.
    std::filesystem::path exports;
};

/// Writes `bytes` to `path` by the atomic rewrite through "<stem>.tmp" in the
/// same directory, creating missing parent directories first. A temporary file
/// left by a failure stays; the next write truncates and reuses it.
StoreResult<void> write_atomic(const std::filesystem::path& path, std::string_view bytes);

/// The temporary file that `write_atomic` uses for `path`.
inline std::filesystem::path temporary_path(const std::filesystem::path& path) {
    return util::stem_temporary_path(path);
}

/// Finds the root, creates the store's directory (and exports directory)
/// when nothing is there, and forms the file path.
StoreResult<StorePaths> prepare_store_paths(const StoreOptions& options, const StoreLayout& layout);

/// The file's text, or nothing when no file exists; text that is not UTF-8
/// fails with the store's read message.
StoreResult<std::optional<std::string>> read_store_text(const std::filesystem::path& file,
                                                        const StoreLayout& layout);

/// The store's document from its file, or nothing when no file exists.
template <class File>
StoreResult<std::optional<File>> read_store_file(const std::filesystem::path& file,
                                                 const StoreLayout& layout) {
    TARNWICK_TRY_ASSIGN(const std::optional<std::string> text, read_store_text(file, layout));
    if (!text)
        return std::optional<File>{};
    auto document = json::read_text<File>(*text);
    if (!document)
        return Err{
            StoreError(std::string(layout.parse_message), StoreError(document.error().text()))};
    return std::optional<File>(std::move(*document));
}

/// The pretty-printed document, as the store files hold it.
template <class File>
std::string serialise_store_file(const File& file) {
    return json::write_text(file, json::Style::Pretty);
}

/// One store's document behind its reader-writer lock.
template <class File>
class StoreImage {
  public:
    StoreImage(StorePaths paths, File file) : paths_(std::move(paths)), file_(std::move(file)) {}
    StoreImage(const StoreImage&) = delete;
    StoreImage& operator=(const StoreImage&) = delete;

    /// Runs `f` on the document under the read lock; `f` copies what it needs.
    template <class F>
    auto read(F&& f) const {
        std::shared_lock lock(mutex_);
        return std::forward<F>(f)(std::as_const(file_));
    }

    /// Exclusive access to the document until destroyed; changes are followed
    /// by `persist()` before the access ends.
    class WriteAccess {
      public:
        File& file() { return image_->file_; }
        StoreResult<void> persist() { return image_->persist_locked(image_->file_); }

      private:
        friend class StoreImage;
        explicit WriteAccess(StoreImage& image) : lock_(image.mutex_), image_(&image) {}
        std::unique_lock<std::shared_mutex> lock_;
        StoreImage* image_;
    };

    WriteAccess write() { return WriteAccess(*this); }

    /// Rewrites the file from `file`; the caller holds the write lock.
    StoreResult<void> persist_locked(const File& file) const {
        return write_atomic(paths_.file, serialise_store_file(file));
    }

    const std::filesystem::path& file_path() const { return paths_.file; }
    const std::filesystem::path& exports_path() const { return paths_.exports; }

  private:
    StorePaths paths_;
    mutable std::shared_mutex mutex_;
    File file_;
};

}  // namespace tarnwick::storage
