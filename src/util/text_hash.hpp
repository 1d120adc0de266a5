#pragma once
// A quick hash of a text, eight bytes at a time: names and values of log
// fields are short, and hashed once for every field of every entry read, so
// a hash made for long texts (a byte or four at a time, a call each) costs
// more than the rest of the look-up. Every bit of the result depends on every
// input bit, so hash tables may use any of them.

#include <cstdint>
#include <cstring>
#include <string_view>

namespace tarnwick::util {

inline constexpr std::uint64_t kTextHashSeed = 0x9E3779B97F4A7C15ULL;

/// The 128-bit product of `a` and `b`, its halves folded together.
inline std::uint64_t fold_multiply(std::uint64_t a, std::uint64_t b) {
    __extension__ using Wide = unsigned __int128;
    const Wide product = static_cast<Wide>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

inline std::uint64_t hash_text(std::string_view text, std::uint64_t seed = kTextHashSeed) {
    constexpr std::uint64_t kA = 0xA0761D6478BD642FULL;
    constexpr std::uint64_t kB = 0xE7037ED1A0B428DBULL;
    const auto load = [](const char* p, std::size_t n) {
        std::uint64_t w = 0;
        std::memcpy(&w, p, n);
        return w;
    };
    const char* p = text.data();
    std::size_t n = text.size();
    std::uint64_t h = seed ^ fold_multiply(n ^ kA, kB);
    for (; n > 8; p += 8, n -= 8)
        h = fold_multiply(h ^ load(p, 8), kA);
    // The last one to eight bytes, read as two overlapping halves (or the
    // first, middle and last byte) so that no read depends on a loop.
    std::uint64_t tail = 0;
    if (n >= 4)
        tail = load(p, 4) | (load(p + n - 4, 4) << 32);
    else if (n > 0)
        tail = static_cast<std::uint64_t>(static_cast<unsigned char>(p[0])) |
               static_cast<std::uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 |
               static_cast<std::uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16;
    return fold_multiply(h ^ tail, kB ^ n);
}

}  // namespace tarnwick::util
