/*
 * Picks a content type in two stages: the leading bytes are compared with image signatures, then
 * the path's ending is looked up in a table. A PNG stored as "a.js" is therefore answered as
 * image/png.
 */
#include "desktop/content_type.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace tarnwick::desktop {
namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool starts_with(std::span<const unsigned char> bytes, std::string_view magic) {
    // The size test comes first so that memcmp never reads past a short file.
    return bytes.size() >= magic.size() &&
           std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

std::string_view sniffed_type(std::span<const unsigned char> bytes) {
    using namespace std::string_view_literals;
    if (starts_with(bytes, "\x89PNG\r\n\x1a\n"sv))
        return "image/png";
    // The sv suffix keeps the zero bytes; read as a C string, this literal would be empty and
    // match every file.
    if (starts_with(bytes, "\x00\x00\x01\x00"sv))
        return "image/vnd.microsoft.icon";
    if (starts_with(bytes, "\xff\xd8\xff"sv))
        return "image/jpeg";
    if (starts_with(bytes, "GIF87a"sv) || starts_with(bytes, "GIF89a"sv))
        return "image/gif";
    // RIFF also wraps other formats, so bytes 8 to 11 must name WEBP.
    if (bytes.size() >= 12 && starts_with(bytes, "RIFF"sv) &&
        std::memcmp(bytes.data() + 8, "WEBP", 4) == 0)
        return "image/webp";
    return {};
}

}  // namespace

std::string_view content_type_for(std::string_view path, std::span<const unsigned char> bytes) {
    if (!ends_with(path, ".svg")) {
        if (auto sniffed = sniffed_type(bytes); !sniffed.empty())
            return sniffed;
    }
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> by_extension{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".txt", "text/plain"},
        {".ico", "image/vnd.microsoft.icon"},
    }};
    // Case counts here: "A.CSS" matches nothing and falls through to HTML.
    for (const auto& [extension, type] : by_extension) {
        if (ends_with(path, extension))
            return type;
    }
    return "text/html";
}

}  // namespace tarnwick::desktop
