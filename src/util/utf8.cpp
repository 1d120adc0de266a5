/*
 * Checks, repairs, encodes and trims UTF-8 text. One function judges whether a sequence is
 * well-formed, and validation, repair and the decoding used for trimming all rest on it, so they
 * agree on what counts as broken. Checks for ASCII and for validity first skip whole blocks
 * without high bits, then go byte by byte where a block stops them.
 */
#include "util/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace tarnwick::utf8 {

// `p` must be before `end`, since the lead byte is read unchecked. A sequence cut off by `end`
// counts as ill-formed.
std::size_t valid_sequence_length(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = *p;
    const auto avail = static_cast<std::size_t>(end - p);
    auto cont = [&](std::size_t i) { return i < avail && (p[i] & 0xC0) == 0x80; };
    if (c < 0x80)
        return 1;
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (avail < 3 || !cont(1) || !cont(2))
            return 0;
        if (c == 0xE0 && p[1] < 0xA0)
            return 0;  // overlong
        if (c == 0xED && p[1] > 0x9F)
            return 0;  // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (avail < 4 || !cont(1) || !cont(2) || !cont(3))
            return 0;
        if (c == 0xF0 && p[1] < 0x90)
            return 0;  // overlong
        if (c == 0xF4 && p[1] > 0x8F)
            return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

namespace {

// Past the ASCII run at the start of [p, end), whole blocks at a time: 32
// bytes a step (or-ed together without a branch, which the compiler turns
// into vector code), then eight. Stops at the first block with a high bit,
// or where too few bytes for a block are left.
const unsigned char* skip_ascii_blocks(const unsigned char* p, const unsigned char* end) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    while (end - p >= 32) {
        std::uint64_t w[4];
        // Copying avoids unaligned reads, and the mask is the same in every byte, so byte order
        // does not matter.
        std::memcpy(w, p, sizeof w);
        if ((w[0] | w[1] | w[2] | w[3]) & kHighBits)
            break;
        p += 32;
    }
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if (word & kHighBits)
            break;
        p += 8;
    }
    return p;
}

}  // namespace

bool is_ascii(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    for (p = skip_ascii_blocks(p, end); p < end; ++p)
        if (*p >= 0x80)
            return false;
    return true;
}

bool is_valid(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        p = skip_ascii_blocks(p, end);  // ASCII runs: the common case of log text
        if (p == end)
            break;
        // A block can stop on a later byte, or be too short, so ASCII may still stand here; step
        // over it and try blocks again.
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const std::size_t n = valid_sequence_length(p, end);
        if (n == 0)
            return false;
        p += n;
    }
    return true;
}

std::string to_valid_lossy(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const std::size_t n = valid_sequence_length(p, end);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so a cut-off E2 82 gives two replacement characters and a
            // good sequence right after is still found.
            ++p;
        } else {
            out.append(reinterpret_cast<const char*>(p), n);
            p += n;
        }
    }
    return out;
}

// Surrogates and values above U+10FFFF are not checked for. U+20AC takes the three-byte branch and
// splits into 2, 02 and 2C, giving E2 82 AC.
void append_code_point(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

namespace {

// Decodes the code point that starts at byte `i` (text assumed valid there).
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        len = 1;
        return c;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
    len = valid_sequence_length(p, reinterpret_cast<const unsigned char*>(s.data()) + s.size());
    // An ill-formed byte reads as U+FFFD of length one, which is not white space, so trimming
    // stops there.
    if (len == 0) {
        len = 1;
        return 0xFFFD;
    }
    // Keeps the payload bits of the lead byte: five, four or three for lengths 2, 3 and 4.
    char32_t cp = c & (0xFF >> (len + 1));
    for (std::size_t k = 1; k < len; ++k)
        cp = (cp << 6) | (p[k] & 0x3F);
    return cp;
}

}  // namespace

std::string_view trim_start(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t len = 0;
        if (!is_white_space(decode_at(text, i, len)))
            break;
        i += len;
    }
    // The result is a view into the caller's text, empty when all of it was white space.
    return text.substr(i);
}

std::string_view trim_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        // Step back to the lead byte of the last code point.
        std::size_t start = end - 1;
        // Goes back at most three bytes, as no sequence is longer than four.
        while (start > 0 && end - start < 4 &&
               (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        std::size_t len = 0;
        const char32_t cp = decode_at(text, start, len);
        // The character must end exactly at `end`. With a space followed by a stray 80, the step
        // back lands on the space, whose length of one falls short, so both bytes stay.
        if (start + len != end || !is_white_space(cp))
            break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim(std::string_view text) {
    return trim_end(trim_start(text));
}

}  // namespace tarnwick::utf8
