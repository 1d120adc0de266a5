/*
 * Builds store errors from operating-system codes and turns them into text. at_path() quotes the
 * path and hands over to os(), which puts the system's description beneath the message as its
 * cause. chain_text() later joins those levels into one line.
 */
#include "storage/store_error.hpp"

#include <cstdio>

#include "util/os_error.hpp"
#include "util/utf8.hpp"

namespace tarnwick::storage {

StoreError StoreError::os(std::string message, std::error_code code) {
    return StoreError(std::move(message), StoreError(util::describe_os_error(code)));
}

StoreError StoreError::at_path(std::string_view message, const std::filesystem::path& path,
                               std::error_code code) {
    return os(std::string(message) + quote_path(path), code);
}

std::string StoreError::chain_text() const {
    std::string out = message_;
    // Starts at the first cause because the outermost message is already in `out`; an error
    // without a cause returns its message alone.
    for (const StoreError* c = cause(); c; c = c->cause()) {
        out += ": ";
        out += c->message();
    }
    return out;
}

std::string quote_path(const std::filesystem::path& path) {
    // Works on the raw bytes, since a path need not be valid UTF-8.
    const std::string& raw = path.native();
    std::string out = "\"";
    const auto* p = reinterpret_cast<const unsigned char*>(raw.data());
    const auto* end = p + raw.size();
    char buffer[16];
    while (p < end) {
        const std::size_t n = utf8::valid_sequence_length(p, end);
        if (n == 0) {
            // A stray byte 0xff becomes \xff. Only that byte is skipped, so a valid sequence right
            // after it is still recognised.
            std::snprintf(buffer, sizeof buffer, "\\x%02x", *p);
            out += buffer;
            ++p;
            continue;
        }
        if (n == 1) {
            const unsigned char c = *p;
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\0':
                    out += "\\0";
                    break;
                default:
                    if (c < 0x20 || c == 0x7f) {
                        std::snprintf(buffer, sizeof buffer, "\\u{%x}", c);
                        out += buffer;
                    } else {
                        out += static_cast<char>(c);
                    }
            }
        } else {
            // Valid multi-byte characters are copied unescaped, so accented names stay readable.
            out.append(reinterpret_cast<const char*>(p), n);
        }
        p += n;
    }
    out += '"';
    return out;
}

}  // namespace tarnwick::storage
