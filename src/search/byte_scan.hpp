#pragma once
// The vector loops under the substring tests: candidate start positions are
// found 32 (AVX2) or 16 (SSE2) at a time by two bytes of the needle, and only
// those are compared in full. AVX2 is used when the processor has it.

#include <cstddef>

namespace tarnwick::search {

/// Two probe bytes of a needle: at offsets `p` and `q` from a start, the
/// haystack byte with `fold` or-ed in must equal `want`.
struct BytePairProbe {
    std::size_t p = 0;
    std::size_t q = 0;
    unsigned char want_p = 0;
    unsigned char want_q = 0;
    unsigned char fold_p = 0;
    unsigned char fold_q = 0;
};

enum class NeedleCompare : unsigned char {
    Exact,        ///< byte for byte
    AsciiFolded,  ///< haystack ASCII letters lower-cased; the needle is lower case
};

/// Whether the needle `n` of `m` bytes occurs in the haystack `h` of `size`
/// bytes, compared as `compare` says; `probe` must hold for every occurrence.
bool find_needle(const unsigned char* h, std::size_t size, const unsigned char* n, std::size_t m,
                 const BytePairProbe& probe, NeedleCompare compare);

/// The first index at which the haystack holds `a` or `b`, or `size`.
std::size_t find_either_byte(const unsigned char* h, std::size_t size, unsigned char a,
                             unsigned char b);

/// Whether the haystack holds a byte below 0x20 (a control character).
bool has_control_byte(const unsigned char* h, std::size_t size);

}  // namespace tarnwick::search
