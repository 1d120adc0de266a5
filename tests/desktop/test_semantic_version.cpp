/*
 * Checks the parsing and ordering of version texts: a rising list is compared neighbour by
 * neighbour, and malformed texts must give an error that quotes them.
 */
#include <gtest/gtest.h>

#include "desktop/semantic_version.hpp"

namespace tarnwick::desktop {
namespace {

TEST(SemanticVersion, OrdersByPrecedence) {
    // Each is below the next.
    const char* ascending[] = {"0.9.9",      "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
                               "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                               "1.0.0",      "1.0.3",        "1.0.10",        "1.2.0",
                               "2.0.0",      "10.0.0"};
    // Numeric parts compare as numbers: beta.2 sorts below beta.11 and 1.0.3 below 1.0.10, which a
    // comparison as plain text would reverse.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        SCOPED_TRACE(std::string(ascending[i]) + " < " + ascending[i + 1]);
        auto a = parse_semantic_version(ascending[i]);
        auto b = parse_semantic_version(ascending[i + 1]);
        ASSERT_TRUE(a && b);
        EXPECT_LT(*a, *b);
        EXPECT_GT(*b, *a);
    }
    // A leading v and the build part after + do not count in a comparison.
    EXPECT_EQ(*parse_semantic_version("1.0.4+build.7"), *parse_semantic_version("v1.0.4"));
}

TEST(SemanticVersion, RefusesTextsThatAreNoVersion) {
    // 18446744073709551616 is 2^64, one more than an unsigned 64-bit number holds.
    for (const char* text : {"", "1", "1.0", "1.0.0.0", "1.0.x", "01.0.0", "1.0.0-", "1.0.0-01",
                             "1.0.0-a..b", "1.0.0+", "1.0.0+a_b", " 1.0.0", "1.0.0 ", "one.two",
                             "18446744073709551616.0.0", "-1.0.0"}) {
        SCOPED_TRACE(text);
        auto v = parse_semantic_version(text);
        ASSERT_FALSE(v);
        EXPECT_EQ(v.error(), "invalid version text '" + std::string(text) + "'");
    }
}

}  // namespace
}  // namespace tarnwick::desktop
