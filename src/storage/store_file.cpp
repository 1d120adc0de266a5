/*
 * Finds, reads and rewrites a store's file and reports failures as a StoreError.
 * prepare_store_paths runs first, because it makes the directories and forms the path that
 * read_store_text and write_atomic take. A file that does not exist reads as an empty optional, so
 * a fresh store is no error. Nothing here locks or keeps state: StoreImage calls write_atomic for
 * its rewrites and expects its caller to hold the write lock.
 */
#include "storage/store_file.hpp"

#include <cerrno>

#include "storage/data_directory.hpp"
#include "util/os_error.hpp"
#include "util/utf8.hpp"
#include "util/whole_file.hpp"

namespace tarnwick::storage {

using util::entry_exists;
using util::make_directories;
namespace fault_injection = util::fault_injection;

StoreResult<void> write_atomic(const std::filesystem::path& path, std::string_view bytes) {
    auto written = util::write_file_atomically(
        path, bytes, {util::TemporaryName::StemTmp, util::MissingParents::Create});
    if (written)
        return ok;
    const util::AtomicWriteError& error = written.error();
    std::string_view message;
    // There is no default case: a step without its own case would leave the message empty, so a
    // new AtomicWriteStep needs a prefix here.
    switch (error.step) {
        case util::AtomicWriteStep::CreateDirectory:
            message = "Failed to create directory at ";
            break;
        case util::AtomicWriteStep::CreateTemporary:
            message = "Failed to create temporary file at ";
            break;
        case util::AtomicWriteStep::WriteTemporary:
            message = "Failed to write temporary file at ";
            break;
        case util::AtomicWriteStep::MoveTemporary:
            message = "Failed to move temporary file to ";
            break;
    }
    // The system's reason is part of the message itself: commands answer with
    // the outermost message alone, and "Failed to create temporary file at"
    // without it leaves the user guessing.
    return Err{StoreError(std::string(message) + quote_path(error.path) + ": " +
                          util::describe_os_error(error.code))};
}

StoreResult<StorePaths> prepare_store_paths(const StoreOptions& options,
                                            const StoreLayout& layout) {
    std::filesystem::path root;
    if (options.root) {
        root = *options.root;
    } else {
        TARNWICK_TRY_ASSIGN(root, data_directory());
    }
    const std::filesystem::path directory = root / layout.subdirectory;
    if (!entry_exists(directory)) {
        if (auto code = make_directories(directory))
            return Err{StoreError::at_path(layout.create_message, directory, code)};
    }
    StorePaths paths{directory / layout.file_name, {}};
    if (layout.exports == ExportsDirectory::Create) {
        // With root "/d", subdirectory "a" and file name "b.json", the file is /d/a/b.json and the
        // exports go to /d/a/exports.
        paths.exports = directory / "exports";
        if (!entry_exists(paths.exports)) {
            if (auto code = make_directories(paths.exports))
                return Err{StoreError::at_path("Failed to create exports directory at ",
                                               paths.exports, code)};
        }
    }
    return paths;
}

StoreResult<std::optional<std::string>> read_store_text(const std::filesystem::path& file,
                                                        const StoreLayout& layout) {
    // An absent file is answered before fault injection and the read, so neither can turn a first
    // start into an error.
    if (!entry_exists(file))
        return std::optional<std::string>{};
    auto fail = [&](std::error_code code) {
        return Err{StoreError::at_path(layout.read_message, file, code)};
    };
    if (fault_injection::should_fail())
        return fail({EIO, std::system_category()});
    auto read = util::read_whole_file(file);
    if (!read)
        return fail(read.error());
    std::string text = std::move(*read);
    // The text is checked before it is returned, so the JSON reader gets valid UTF-8 only. The
    // outer error names the file and the inner one the reason.
    if (!utf8::is_valid(text))
        return Err{StoreError(std::string(layout.read_message) + quote_path(file),
                              StoreError("stream did not contain valid UTF-8"))};
    return std::optional<std::string>(std::move(text));
}

}  // namespace tarnwick::storage
