/*
 * Lower-cases UTF-8 text and tests for substrings as if both sides had been lowered. Text is
 * walked one sequence at a time: ASCII goes through a table, other characters are decoded, mapped
 * through a list of runs and encoded again. A needle is lowered once up front, and a test then
 * either compares in place or searches a lowered copy. Comparing in place is right only while
 * non-ASCII characters of the haystack stay non-ASCII when lowered, so that is checked first.
 */
#include "search/lowercase.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "search/byte_scan.hpp"
#include "util/utf8.hpp"

namespace tarnwick::search {

namespace {

struct Run {
    char32_t first;
    char32_t last;
    std::int32_t step;
    std::int32_t delta;
};

// `lower_code_point` finds its run by binary search, so the runs must stay in rising order of
// `first` and must not overlap.
constexpr Run kRuns[] = {
#include "search/lowercase_table.inc"
};

constexpr std::array<unsigned char, 256> kAsciiLower = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[static_cast<std::size_t>(c)] =
            static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return t;
}();

}  // namespace

// Masks off the length bits of the lead byte and adds six bits for each following byte: C4 B0
// gives 4 << 6 | 0x30 = 0x130. Nothing is checked here, and a length other than 1 to 3 reads four
// bytes, so the caller must have validated the sequence.
char32_t decode_code_point(const unsigned char* p, std::size_t len) {
    switch (len) {
        case 1:
            return p[0];
        case 2:
            return (char32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
        case 3:
            return (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        default:
            return (char32_t(p[0] & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
                   (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    }
}

char32_t lower_code_point(char32_t c) {
    if (c < 0x80)
        return kAsciiLower[c];
    const Run* end = std::end(kRuns);
    const Run* r = std::upper_bound(std::begin(kRuns), end, c,
                                    [](char32_t v, const Run& run) { return v < run.first; });
    if (r == std::begin(kRuns))
        return c;
    --r;
    // Only every `step`-th code point from `first` is mapped. In a run with first 10, last 16,
    // step 2 and delta 1, 12 becomes 13, while 13 lies off the step and stays.
    if (c > r->last || (c - r->first) % static_cast<char32_t>(r->step) != 0)
        return c;
    return static_cast<char32_t>(static_cast<std::int64_t>(c) + r->delta);
}

void append_lower(std::string& out, std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    // Only a first guess, as a lowered character can take more bytes than its source. This may
    // move the buffer, so `text` must not point into `out`.
    out.reserve(out.size() + text.size());
    while (p < end) {
        if (*p < 0x80) {
            out.push_back(static_cast<char>(kAsciiLower[*p++]));
            continue;
        }
        const std::size_t len = utf8::valid_sequence_length(p, end);
        if (len == 0) {
            // Only the one bad byte is passed over, so a good sequence right after it is still
            // lowered.
            out.push_back(static_cast<char>(*p++));
            continue;
        }
        const char32_t c = decode_code_point(p, len);
        if (c == 0x130) {
            out += "i\xCC\x87";  // i and COMBINING DOT ABOVE
        } else {
            const char32_t l = lower_code_point(c);
            if (l == c)
                out.append(reinterpret_cast<const char*>(p), len);
            else
                utf8::append_code_point(out, l);
        }
        p += len;
    }
}

std::string to_lower(std::string_view text) {
    std::string out;
    append_lower(out, text);
    return out;
}

LowerNeedle::LowerNeedle(std::string_view text) : lower_(to_lower(text)) {
    // Tested on the lowered text, so a needle typed as the KELVIN SIGN, which lowers to k, counts
    // as ASCII.
    ascii_ = std::all_of(lower_.begin(), lower_.end(),
                         [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool lowers_to_ascii_from_non_ascii(std::string_view text) {
    // U+212A is E2 84 AA, U+0130 is C4 B0; most texts hold neither lead byte.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = find_either_byte(p, n, 0xE2, 0xC4); i < n;
         i = i + 1 + find_either_byte(p + i + 1, n - i - 1, 0xE2, 0xC4)) {
        if (p[i] == 0xC4 && i + 1 < n && p[i + 1] == 0xB0)
            return true;
        if (p[i] == 0xE2 && i + 2 < n && p[i + 1] == 0x84 && p[i + 2] == 0xAA)
            return true;
    }
    return false;
}

// Candidates are probed by the needle's first and last byte (letters folded
// by setting 0x20, which only adds candidates that the full comparison then
// rejects).
bool contains_ascii_ci(std::string_view haystack, std::string_view needle) {
    const std::size_t m = needle.size();
    // Has to come before m - 1 is formed, which would wrap around for an empty needle.
    if (m == 0)
        return true;
    const auto* n = reinterpret_cast<const unsigned char*>(needle.data());
    auto fold = [](unsigned char c) -> unsigned char { return c >= 'a' && c <= 'z' ? 0x20 : 0; };
    const BytePairProbe probe{.p = 0,
                              .q = m - 1,
                              .want_p = n[0],
                              .want_q = n[m - 1],
                              .fold_p = fold(n[0]),
                              .fold_q = fold(n[m - 1])};
    return find_needle(reinterpret_cast<const unsigned char*>(haystack.data()), haystack.size(), n,
                       m, probe, NeedleCompare::AsciiFolded);
}

bool contains_bytes(std::string_view haystack, std::string_view needle) {
    const std::size_t m = needle.size();
    if (m == 0)
        return true;
    const auto* n = reinterpret_cast<const unsigned char*>(needle.data());
    // Probe with the needle's outermost bytes that are not JSON punctuation:
    // quotes and colons are everywhere in the stored texts searched here.
    auto common = [](unsigned char c) {
        return c == '"' || c == ':' || c == ',' || c == '{' || c == '}' || c == '[' || c == ']' ||
               c == ' ';
    };
    std::size_t p = 0;
    std::size_t q = m - 1;
    while (p < m - 1 && common(n[p]))
        ++p;
    while (q > p && common(n[q]))
        --q;
    // Fewer than two telling bytes are left: for {a} both ends meet at the a. The outermost bytes
    // then serve as the probe, whatever they are.
    if (p >= q) {
        p = 0;
        q = m - 1;
    }
    const BytePairProbe probe{.p = p, .q = q, .want_p = n[p], .want_q = n[q]};
    return find_needle(reinterpret_cast<const unsigned char*>(haystack.data()), haystack.size(), n,
                       m, probe, NeedleCompare::Exact);
}

bool contains_lower(std::string_view haystack, const LowerNeedle& needle, std::string& scratch) {
    if (needle.empty())
        return true;
    if (needle.is_ascii() && !lowers_to_ascii_from_non_ascii(haystack))
        return contains_ascii_ci(haystack, needle.text());
    // The lowered copy replaces what `scratch` held, so `haystack` must not point into it.
    scratch.clear();
    append_lower(scratch, haystack);
    return std::string_view(scratch).find(needle.text()) != std::string_view::npos;
}

}  // namespace tarnwick::search
