#include "storage/store_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "storage/data_directory.hpp"
#include "util/utf8.hpp"

namespace tarnwick::storage {

StoreResult<StorePaths> prepare_store_paths(const StoreOptions& options,
                                            const StoreLayout& layout) {
    std::filesystem::path root;
    if (options.root) {
        root = *options.root;
    } else {
        auto found = data_directory();
        if (!found)
            return Err{std::move(found).error()};
        root = std::move(*found);
    }
    const std::filesystem::path directory = root / layout.subdirectory;
    if (!entry_exists(directory)) {
        if (auto code = make_directories(directory))
            return Err{StoreError::at_path(layout.create_message, directory, code)};
    }
    StorePaths paths{directory / layout.file_name, {}};
    if (layout.exports == ExportsDirectory::Create) {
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
    if (!entry_exists(file))
        return std::optional<std::string>{};
    auto fail = [&](std::error_code code) {
        return Err{StoreError::at_path(layout.read_message, file, code)};
    };
    if (fault_injection::should_fail())
        return fail({EIO, std::system_category()});
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail({errno, std::system_category()});
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            return fail({error, std::system_category()});
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!utf8::is_valid(text))
        return Err{StoreError(std::string(layout.read_message) + quote_path(file),
                              StoreError("stream did not contain valid UTF-8"))};
    return std::optional<std::string>(std::move(text));
}

}  // namespace tarnwick::storage
