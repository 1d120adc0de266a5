/*
 * Searches raw bytes for a needle, for either of two byte values, or for a control byte. Each
 * public function first runs a vector loop on x86-64 over whole blocks, then a plain loop finishes
 * from the index that loop returned. The plain loops alone give the full answer, so other
 * processors simply start them at 0. The needle search filters start positions by two probe bytes
 * and compares in full only where both hold.
 */
#include "search/byte_scan.hpp"

#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
// Lets a single function use AVX2 while the rest is built for the baseline processor, so such a
// function may be called only after `kHasAvx2` was found true.
#define TARNWICK_AVX2 __attribute__((target("avx2")))
#endif

namespace tarnwick::search {

namespace {

// Setting bit 0x20 turns 'A' (0x41) into 'a' (0x61). The range test keeps other bytes unchanged,
// such as '@' (0x40), which would become 0x60.
inline unsigned char lower_ascii(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c | 0x20) : c;
}

inline bool equal_at(const unsigned char* h, const unsigned char* n, std::size_t m,
                     NeedleCompare compare) {
    if (compare == NeedleCompare::Exact)
        return std::memcmp(h, n, m) == 0;
    // Only the haystack side is folded, so an upper-case letter in the needle would never match
    // here.
    for (std::size_t k = 0; k < m; ++k)
        if (lower_ascii(h[k]) != n[k])
            return false;
    return true;
}

// A filter, not proof: with a fold of 0x20 and a wanted '{' (0x7B), '[' (0x5B) passes too. That is
// why `equal_at` must follow.
inline bool probe_holds(const unsigned char* h, const BytePairProbe& pr) {
    return static_cast<unsigned char>(h[pr.p] | pr.fold_p) == pr.want_p &&
           static_cast<unsigned char>(h[pr.q] | pr.fold_q) == pr.want_q;
}

#if defined(__x86_64__)

// Start positions [0, starts) are probed; returns the first not probed, or
// `found` when a candidate compared equal.
constexpr std::size_t kFound = static_cast<std::size_t>(-1);

// Tests 32 starts per pass and stops when fewer remain. With 70 starts it covers 0 to 63 and
// returns 64, leaving six to the caller.
TARNWICK_AVX2 std::size_t scan_avx2(const unsigned char* h, std::size_t starts,
                                    const unsigned char* n, std::size_t m, const BytePairProbe& pr,
                                    NeedleCompare compare) {
    const __m256i want_p = _mm256_set1_epi8(static_cast<char>(pr.want_p));
    const __m256i want_q = _mm256_set1_epi8(static_cast<char>(pr.want_q));
    const __m256i fold_p = _mm256_set1_epi8(static_cast<char>(pr.fold_p));
    const __m256i fold_q = _mm256_set1_epi8(static_cast<char>(pr.fold_q));
    std::size_t i = 0;
    for (; i + 32 <= starts; i += 32) {
        // The two loads are shifted by `p` and `q`, so lane k of both belongs to the same start, i
        // + k.
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i + pr.p));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i + pr.q));
        const __m256i eq = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a, fold_p), want_p),
                                            _mm256_cmpeq_epi8(_mm256_or_si256(b, fold_q), want_q));
        // Bit k is set when start i + k passes both probes.
        auto mask = static_cast<unsigned>(_mm256_movemask_epi8(eq));
        while (mask) {
            const auto bit = static_cast<unsigned>(__builtin_ctz(mask));
            if (equal_at(h + i + bit, n, m, compare))
                return kFound;
            // Clears the lowest set bit, moving on to the next candidate: 0b1100 becomes 0b1000.
            mask &= mask - 1;
        }
    }
    return i;
}

// The same scan with 16 starts per pass. SSE2 belongs to every x86-64 processor, so it needs
// neither the target attribute nor a check.
std::size_t scan_sse2(const unsigned char* h, std::size_t starts, const unsigned char* n,
                      std::size_t m, const BytePairProbe& pr, NeedleCompare compare) {
    const __m128i want_p = _mm_set1_epi8(static_cast<char>(pr.want_p));
    const __m128i want_q = _mm_set1_epi8(static_cast<char>(pr.want_q));
    const __m128i fold_p = _mm_set1_epi8(static_cast<char>(pr.fold_p));
    const __m128i fold_q = _mm_set1_epi8(static_cast<char>(pr.fold_q));
    std::size_t i = 0;
    for (; i + 16 <= starts; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + pr.p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + pr.q));
        const __m128i eq = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, fold_p), want_p),
                                         _mm_cmpeq_epi8(_mm_or_si128(b, fold_q), want_q));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(eq));
        while (mask) {
            const auto bit = static_cast<unsigned>(__builtin_ctz(mask));
            if (equal_at(h + i + bit, n, m, compare))
                return kFound;
            mask &= mask - 1;
        }
    }
    return i;
}

// Returns either the index of the first match or the first index not examined. The caller need not
// tell them apart, since it tests the byte at that index again.
TARNWICK_AVX2 std::size_t either_avx2(const unsigned char* h, std::size_t size, unsigned char a,
                                      unsigned char b) {
    const __m256i va = _mm256_set1_epi8(static_cast<char>(a));
    const __m256i vb = _mm256_set1_epi8(static_cast<char>(b));
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i));
        const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(
            _mm256_or_si256(_mm256_cmpeq_epi8(v, va), _mm256_cmpeq_epi8(v, vb))));
        // The lowest set bit is the earliest byte in the block, which keeps the result the first
        // match.
        if (mask)
            return i + static_cast<unsigned>(__builtin_ctz(mask));
    }
    return i;
}

std::size_t either_sse2(const unsigned char* h, std::size_t size, unsigned char a,
                        unsigned char b) {
    const __m128i va = _mm_set1_epi8(static_cast<char>(a));
    const __m128i vb = _mm_set1_epi8(static_cast<char>(b));
    std::size_t i = 0;
    for (; i + 16 <= size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
        const auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb))));
        if (mask)
            return i + static_cast<unsigned>(__builtin_ctz(mask));
    }
    return i;
}

// Whether a byte below 0x20 lies in the first whole 16-byte runs; the rest
// from the returned index on is left to the caller.
std::size_t control_sse2(const unsigned char* h, std::size_t size, bool& found) {
    // An unsigned minimum is used because SSE2 compares bytes as signed, which would make 0x80 and
    // above look smaller than 0x20. Here 0x80 becomes 0x1F, differs from itself and is not
    // reported.
    const __m128i top = _mm_set1_epi8(0x1F);
    std::size_t i = 0;
    for (; i + 16 <= size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
        // min(v, 0x1F) == v exactly for the bytes below 0x20.
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, top), v)) != 0) {
            found = true;
            return i;
        }
    }
    return i;
}

// Set once during start-up. A call made earlier reads false and takes the SSE2 path, with the same
// result.
const bool kHasAvx2 = __builtin_cpu_supports("avx2");

#endif

}  // namespace

bool find_needle(const unsigned char* h, std::size_t size, const unsigned char* n, std::size_t m,
                 const BytePairProbe& probe, NeedleCompare compare) {
    // An empty needle occurs everywhere, even in an empty haystack, so this test comes first.
    if (m == 0)
        return true;
    // Without this the unsigned subtraction below would wrap to a huge count.
    if (size < m)
        return false;
    // A haystack of 10 bytes and a needle of 3 give 8 starts, 0 to 7. Both probe offsets must be
    // below `m`: the last start plus m - 1 is the last haystack byte.
    const std::size_t starts = size - m + 1;
    std::size_t i = 0;
#if defined(__x86_64__)
    // Loads reach `q` bytes past a start, which stays inside the haystack
    // for every start below `starts`.
    i = kHasAvx2 ? scan_avx2(h, starts, n, m, probe, compare)
                 : scan_sse2(h, starts, n, m, probe, compare);
    if (i == kFound)
        return true;
#endif
    // After a vector scan fewer than 32 or 16 starts remain here.
    for (; i < starts; ++i)
        if (probe_holds(h + i, probe) && equal_at(h + i, n, m, compare))
            return true;
    return false;
}

std::size_t find_either_byte(const unsigned char* h, std::size_t size, unsigned char a,
                             unsigned char b) {
    std::size_t i = 0;
#if defined(__x86_64__)
    i = kHasAvx2 ? either_avx2(h, size, a, b) : either_sse2(h, size, a, b);
#endif
    // When the vector loop stopped on a match, the first pass returns it at once.
    for (; i < size; ++i)
        if (h[i] == a || h[i] == b)
            return i;
    return size;
}

bool has_control_byte(const unsigned char* h, std::size_t size) {
    std::size_t i = 0;
#if defined(__x86_64__)
    bool found = false;
    i = control_sse2(h, size, found);
    if (found)
        return true;
#endif
    // At most 15 bytes remain after the vector loop. 0x7F does not count as a control byte here.
    for (; i < size; ++i)
        if (h[i] < 0x20)
            return true;
    return false;
}

}  // namespace tarnwick::search
