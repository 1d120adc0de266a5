#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "util/text_hash.hpp"

using namespace tarnwick;

namespace {

// Each length is hashed from a buffer of exactly that size, so that a read
// past the text's end is caught by the address checker.
TEST(TextHash, EveryByteOfEveryLengthCountsAndNothingPastTheEndIsRead) {
    for (std::size_t n = 0; n <= 40; ++n) {
        SCOPED_TRACE("length " + std::to_string(n));
        auto bytes = std::make_unique<char[]>(n == 0 ? 1 : n);
        for (std::size_t i = 0; i < n; ++i)
            bytes[i] = static_cast<char>('a' + i % 26);
        const std::string_view text(bytes.get(), n);
        const std::uint64_t base = util::hash_text(text);
        EXPECT_EQ(base, util::hash_text(std::string(text))) << "equal texts hash alike";
        for (std::size_t i = 0; i < n; ++i) {
            const char was = bytes[i];
            bytes[i] = static_cast<char>(was ^ 0x01);
            EXPECT_NE(base, util::hash_text(text)) << "byte " << i << " changed";
            bytes[i] = was;
        }
    }
}

TEST(TextHash, TextsThatDifferOnlyInTrailingZerosOrSeedHashApart) {
    const std::string zeros(24, '\0');
    std::set<std::uint64_t> seen;
    for (std::size_t n = 0; n <= zeros.size(); ++n)
        seen.insert(util::hash_text(std::string_view(zeros.data(), n)));
    EXPECT_EQ(seen.size(), zeros.size() + 1);
    EXPECT_NE(util::hash_text("level", 1), util::hash_text("level", 2));
}

// Hash tables take their slots from the top bits and their tags from the
// bottom ones: neither may bunch the short, alike texts logs are full of.
TEST(TextHash, ShortAlikeTextsSpreadOverTheTopAndBottomBits) {
    constexpr int kTexts = 6400;
    std::array<int, 64> top{};
    std::array<int, 64> bottom{};
    for (int i = 0; i < kTexts; ++i) {
        const std::uint64_t h = util::hash_text("req-" + std::to_string(i));
        ++top[h >> 58];
        ++bottom[h & 63];
    }
    // 100 expected in each; a fair hash stays well inside these bounds.
    for (int slot = 0; slot < 64; ++slot) {
        EXPECT_GT(top[slot], 50) << "top slot " << slot;
        EXPECT_LT(top[slot], 150) << "top slot " << slot;
        EXPECT_GT(bottom[slot], 50) << "bottom slot " << slot;
        EXPECT_LT(bottom[slot], 150) << "bottom slot " << slot;
    }
}

}  // namespace
