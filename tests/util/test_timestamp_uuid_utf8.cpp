/*
 * Covers three small text utilities: RFC 3339 timestamps, UUIDs and UTF-8 checks. Timestamps and
 * UUIDs are parsed and written again, so the tables show the normal form each accepted spelling is
 * brought to, as well as the spellings refused. The UTF-8 tests instead move short byte sequences
 * through longer text and trim white space from both ends.
 */
#include <gtest/gtest.h>

#include "util/timestamp.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"

using namespace tarnwick;

TEST(Timestamp, WritesFractionsInGroupsOfThreeAndReadsAnyOffset) {
    struct Case {
        const char* in;
        const char* out;  // null: refused
    };
    // Output is in UTC with 0, 3, 6 or 9 fraction digits, the fewest groups that hold the input:
    // .5 becomes .500. A tenth digit is accepted but not kept. Offsets are subtracted, so 01:30 at
    // -01:30 is 03:00Z. The years 1700 and 2261 lie near the ends of what signed 64-bit
    // nanoseconds since 1970 can hold, and the times before 1970 check fractions on negative
    // counts.
    const Case cases[] = {
        {"2024-01-15T10:00:00Z", "2024-01-15T10:00:00Z"},
        {"2024-01-15T10:00:00.5Z", "2024-01-15T10:00:00.500Z"},
        {"2024-01-15T10:00:00.123400Z", "2024-01-15T10:00:00.123400Z"},
        {"2024-01-15T10:00:00.000000001Z", "2024-01-15T10:00:00.000000001Z"},
        {"2024-01-15T10:00:00.1234567891Z", "2024-01-15T10:00:00.123456789Z"},
        {"2024-01-15T12:00:00+02:00", "2024-01-15T10:00:00Z"},
        {"2024-01-15t01:30:00-01:30", "2024-01-15T03:00:00Z"},
        {"2024-01-15 10:00:00z", "2024-01-15T10:00:00Z"},
        {"1969-12-31T23:59:59.999Z", "1969-12-31T23:59:59.999Z"},
        {"1700-01-01T00:00:00.000001Z", "1700-01-01T00:00:00.000001Z"},
        {"2261-12-31T23:59:59.999999999Z", "2261-12-31T23:59:59.999999999Z"},
        {"1999-07-04T05:06:07.080Z", "1999-07-04T05:06:07.080Z"},
        {"2024-02-30T10:00:00Z", nullptr},
        {"2024-01-15T10:00:00", nullptr},
        {"2024-01-15T24:00:00Z", nullptr},
        {"2024-01-15T10:00:00.Z", nullptr},
        {"2024-01-15T10:00:00+0200", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        auto t = parse_rfc3339(c.in);
        // A refused case has nothing to format, so it must leave the loop before the result is
        // dereferenced.
        if (!c.out) {
            EXPECT_FALSE(t) << c.in;
            continue;
        }
        ASSERT_TRUE(t) << c.in;
        EXPECT_EQ(format_rfc3339(*t), c.out) << c.in;
    }
}

TEST(Uuid, RandomVersion4AndTextForms) {
    const Uuid a = Uuid::random_v4();
    const std::string text = a.to_string();
    ASSERT_EQ(text.size(), 36u);
    // Character 14 opens the third group and holds the version. Character 19 opens the fourth,
    // where the two top bits are fixed at 10, leaving 8, 9, a or b.
    EXPECT_EQ(text[14], '4');
    EXPECT_TRUE(text[19] == '8' || text[19] == '9' || text[19] == 'a' || text[19] == 'b');
    EXPECT_NE(a, Uuid::random_v4());
    EXPECT_EQ(Uuid::parse(text), a);

    const auto upper = Uuid::parse("A1B2C3D4-E5F6-4789-ABCD-EF0123456789");
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper->to_string(), "a1b2c3d4-e5f6-4789-abcd-ef0123456789");
    EXPECT_EQ(Uuid::parse("a1b2c3d4e5f64789abcdef0123456789"), upper);
    // Refused in turn for one digit too few, a letter past f, and a separator that is no hyphen.
    EXPECT_FALSE(Uuid::parse("a1b2c3d4-e5f6-4789-abcd-ef012345678"));
    EXPECT_FALSE(Uuid::parse("a1b2c3d4-e5f6-4789-abcd-ef012345678g"));
    EXPECT_FALSE(Uuid::parse("a1b2c3d4+e5f6-4789-abcd-ef0123456789"));
}

TEST(Uuid, ParsingSaysWhyATextIsNoUuid) {
    struct Case {
        const char* text;
        const char* answer;
    };
    // Positions count from 1 in the text as given, prefix included: the first hyphen is character
    // 9 of a bare UUID, and the nine characters of "urn:uuid:" make it 18. A byte that is not
    // ASCII is shown as an escape, which keeps the message printable.
    const Case cases[] = {
        {"{a1b2c3d4-e5f6-4789-abcd-ef0123456789}", "a1b2c3d4-e5f6-4789-abcd-ef0123456789"},
        {"urn:uuid:A1B2C3D4-E5F6-4789-ABCD-EF0123456789", "a1b2c3d4-e5f6-4789-abcd-ef0123456789"},
        {"",
         "invalid length: expected 36 characters (or 32 without hyphens, 38 in braces, 45 "
         "after \"urn:uuid:\"), found 0"},
        {"{a1b2c3d4-e5f6-4789-abcd-ef012345678g}",
         "invalid character: expected a hexadecimal digit at character 37, found `g`"},
        {"urn:uuid:a1b2c3d4_e5f6-4789-abcd-ef0123456789",
         "invalid group separator: expected `-` at character 18, found `_`"},
        {"a1b2c3d4e5f64789abcdef012345678\xC3",
         "invalid character: expected a hexadecimal digit at character 32, found `\\xc3`"},
    };
    for (const Case& c : cases) {
        auto parsed = Uuid::parse_explained(c.text);
        EXPECT_EQ(parsed ? parsed->to_string() : parsed.error(), c.answer) << c.text;
    }
}

TEST(Utf8, ValidityDoesNotDependOnWhereASequenceStands) {
    // Each sequence at every offset of ASCII text long enough for the wide
    // steps over ASCII runs, with ASCII after it or at the very end.
    struct Case {
        const char* label;
        std::string sequence;
        bool valid;
    };
    const Case cases[] = {
        {"two bytes", "\xC3\xA9", true},
        {"four bytes", "\xF0\x9F\x98\x80", true},
        {"a stray continuation byte", "\x80", false},
        {"a byte never used", "\xFF", false},
        {"a truncated sequence", "\xE2\x82", false},
        {"a surrogate", "\xED\xA0\x80", false},
    };
    // Offsets 0 to 72 take a sequence through every position in a 64-byte block and on into the
    // next, so a step of 8, 16, 32 or 64 bytes meets it at each place, including across a
    // boundary.
    for (const auto& c : cases)
        for (std::size_t at = 0; at <= 72; ++at)
            for (std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{40}}) {
                const std::string text =
                    std::string(at, 'a') + c.sequence + std::string(after, 'b');
                EXPECT_EQ(utf8::is_valid(text), c.valid) << c.label << " at " << at;
                // This holds for the valid sequences too, since each contains bytes of 0x80 or
                // above.
                EXPECT_FALSE(utf8::is_ascii(text)) << c.label << " at " << at;
            }
    EXPECT_TRUE(utf8::is_valid(std::string(100, 'a')));
    EXPECT_TRUE(utf8::is_ascii(std::string(100, 'a')));
}

TEST(Utf8, TrimsByTheWhiteSpaceProperty) {
    EXPECT_EQ(utf8::trim(" \t\n x y \r\n"), "x y");
    EXPECT_EQ(utf8::trim("\xC2\xA0\xE3\x80\x80x\xE2\x80\xA8"), "x");  // NBSP, ideographic, LS
    EXPECT_EQ(utf8::trim("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // zero-width space is not white
    EXPECT_EQ(utf8::trim("   "), "");
    // An invalid byte ends the trimming and stays, while the space after it is still removed.
    EXPECT_EQ(utf8::trim("x\xFF "), "x\xFF");
}
