/*
 * Builds a file-name stem in one pass over the name, decoding each UTF-8 sequence so that white
 * space is judged by whole code points.
 */
#include "storage/slug.hpp"

#include "util/utf8.hpp"

namespace tarnwick::storage {

namespace {

// `length` must come from a successful validity check, as nothing is checked here. The bytes c3 89
// give (0x03 << 6) | 0x09 = 0xc9.
char32_t decode(const unsigned char* p, std::size_t length) {
    switch (length) {
        case 1:
            return p[0];
        case 2:
            return (char32_t(p[0] & 0x1f) << 6) | (p[1] & 0x3f);
        case 3:
            return (char32_t(p[0] & 0x0f) << 12) | (char32_t(p[1] & 0x3f) << 6) | (p[2] & 0x3f);
        default:
            return (char32_t(p[0] & 0x07) << 18) | (char32_t(p[1] & 0x3f) << 12) |
                   (char32_t(p[2] & 0x3f) << 6) | (p[3] & 0x3f);
    }
}

}  // namespace

std::string slugify(std::string_view name, std::string_view fallback) {
    std::string stem;
    stem.reserve(name.size());
    const auto* p = reinterpret_cast<const unsigned char*>(name.data());
    const auto* end = p + name.size();
    // Each pass adds at most one byte, so the stem cannot exceed the limit.
    while (p < end && stem.size() < kMaxSlugBytes) {
        std::size_t length = utf8::valid_sequence_length(p, end);
        if (length == 0) {  // not UTF-8: dropped like any other character
            ++p;
            continue;
        }
        const char32_t c = decode(p, length);
        p += length;
        if (c >= 'A' && c <= 'Z') {
            stem += static_cast<char>(c - 'A' + 'a');
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            stem += static_cast<char>(c);
        } else if (c == '-' || c == '_' || utf8::is_white_space(c)) {
            // Dropped characters do not break a run: "a -é- b" becomes "a-b".
            if (stem.empty() || stem.back() != '-')
                stem += '-';
        }
    }
    // A name of "___" shrinks to "-", then to nothing, and yields the fallback.
    while (!stem.empty() && stem.back() == '-')
        stem.pop_back();
    if (stem.empty())
        return std::string(fallback);
    return stem;
}

}  // namespace tarnwick::storage
