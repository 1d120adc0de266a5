/*
 * Runs percent-decoding over a table of inputs, where malformed escapes must come through as text
 * instead of failing, and checks the hex digit lookup on its own.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "util/percent_decode.hpp"

namespace tarnwick::testing {
namespace {

using util::Plus;

struct DecodeCase {
    std::string_view text;
    Plus plus;
    // An owning string because one expected result starts with a NUL byte, so it needs an explicit
    // length of 2.
    std::string decoded;
};

TEST(PercentDecode, DecodesEscapesAndLeavesMalformedOnesAsText) {
    const DecodeCase cases[] = {
        {"a+b%21", Plus::Space, "a b!"}, {"a+b%21", Plus::AsIs, "a+b!"},
        {"%2f%2F", Plus::AsIs, "//"},    {"%41", Plus::AsIs, "A"},  // an escape that ends the text
        {"%4", Plus::AsIs, "%4"},                                   // cut short
        {"%", Plus::AsIs, "%"},          {"%zz%4g", Plus::AsIs, "%zz%4g"},  // not hexadecimal
        {"%%41", Plus::AsIs, "%A"},      {"%00x", Plus::AsIs, std::string("\0x", 2)},
        {"", Plus::Space, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(util::percent_decode(c.text, c.plus), c.decoded) << c.text;
}

TEST(PercentDecode, ReadsHexDigitsOfEitherCaseOnly) {
    EXPECT_EQ(util::hex_value('0'), 0);
    EXPECT_EQ(util::hex_value('9'), 9);
    EXPECT_EQ(util::hex_value('a'), 10);
    EXPECT_EQ(util::hex_value('F'), 15);
    // Mostly the characters just outside the digit ranges, such as '/' before '0' and ':' after
    // '9', where a wrong bound would show.
    for (const char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0'})
        EXPECT_EQ(util::hex_value(c), -1) << static_cast<int>(c);
}

}  // namespace
}  // namespace tarnwick::testing
