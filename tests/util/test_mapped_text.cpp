#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "util/mapped_text.hpp"

using namespace tarnwick;

namespace {

std::string pattern(std::size_t n, char seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(seed + static_cast<char>(i % 23));
    return s;
}

TEST(MappedText, KeepsWhatIsAppendedAcrossGrowthOnEitherSideOfTheMappedSize) {
    constexpr std::size_t big = util::MappedText::kMappedFrom;
    struct Case {
        std::size_t capacity;
        std::vector<std::size_t> pieces;
        bool mapped;
    };
    const Case cases[] = {
        {0, {}, false},
        {0, {0, 10}, false},
        {100, {100}, false},  // exactly full
        {100, {60, 60}, false},
        {big - 1, {big - 1}, false},
        {big, {big}, true},
        {16, {big / 2, big}, true},  // grows from the heap into a mapping
        {big, {big, 1}, true},       // one byte past a mapping
        {3 * big + 5, {7, 3 * big}, true},
    };
    for (const auto& c : cases) {
        util::MappedText text(c.capacity);
        std::string want;
        char seed = 'a';
        for (const std::size_t n : c.pieces) {
            const std::string piece = pattern(n, seed++);
            text.append(piece);
            want += piece;
        }
        EXPECT_EQ(text.view(), want) << c.capacity;
        EXPECT_EQ(text.size(), want.size());
        EXPECT_GE(text.capacity(), want.size());
        EXPECT_EQ(text.mapped(), c.mapped) << c.capacity;
    }
}

TEST(MappedText, AMappingLetGoOfServesTheNextTextWhole) {
    // Texts come and go as windows do, of sizes around each other: each
    // holds exactly its own bytes while others take mappings let go of.
    struct Alive {
        std::unique_ptr<util::MappedText> text;
        std::string want;
    };
    std::vector<Alive> alive;
    for (std::size_t round = 0; round < 40; ++round) {
        const std::size_t n = util::MappedText::kMappedFrom * (1 + round % 5) + round * 4099;
        Alive a{std::make_unique<util::MappedText>(n),
                pattern(n, static_cast<char>('A' + round % 20))};
        a.text->append(a.want);
        alive.push_back(std::move(a));
        if (alive.size() > 3)
            alive.erase(alive.begin());
        for (const auto& other : alive)
            ASSERT_EQ(other.text->view(), other.want) << round;
    }
}

TEST(MappedText, ASmallTextTakesNoLargeMappingLetGoOf) {
    constexpr std::size_t size = util::MappedText::kMappedFrom;
    {
        util::MappedText large(8 * size);
        large.append(pattern(8 * size, 'q'));
    }
    // The large one waits idle; a text an eighth its size is mapped apart.
    util::MappedText small(size);
    small.append(pattern(size, 'r'));
    EXPECT_TRUE(small.mapped());
    EXPECT_LT(small.capacity(), 2 * size);
    EXPECT_EQ(small.view(), pattern(size, 'r'));
}

}  // namespace
