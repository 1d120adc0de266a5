/*
 * Checks the JSON value reader, above all that number texts become the nearest double. Most number
 * tests send a text through read_number, then compare bit patterns with std::from_chars as the
 * reference or with the double the text was written from. The JSON writer closes the loop by
 * turning doubles back into text that must read as the same bits. The remaining tests cover the
 * nesting limit and the rule that a text holds exactly one value.
 */
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "util/json_writer.hpp"
#include "util/value_reader.hpp"

using namespace tarnwick;

namespace {

double from_chars_double(std::string_view text) {
    // The zero matters: from_chars leaves its target alone when a number is out of range, so
    // 1e-400 gives 0.0 here, just as the reader should. An overflow such as 1e400 would give 0.0
    // as well, so this is no reference for it.
    double d = 0;
    std::from_chars(text.data(), text.data() + text.size(), d);
    return d;
}

std::string written(double d) {
    std::string out;
    json::append_double(out, d);
    return out;
}

/// The number that `text` reads as, through a value as a log line holds it.
double read_number(const std::string& text) {
    boost::system::error_code ec;
    const auto v = json::parse_value(R"({"v":)" + text + "}", ec);
    EXPECT_FALSE(ec) << text << ": " << ec.message();
    // ASSERT_FALSE cannot be used in a function that returns a value, so a failure is recorded
    // above and NaN goes back to the caller, whose bits match no finite double.
    if (ec)
        return std::nan("");
    const auto& n = v.at("v");
    EXPECT_TRUE(n.is_double()) << text;
    return n.is_double() ? n.get_double() : std::nan("");
}

// Comparing bits tells -0.0 from 0.0, which == treats as equal.
std::uint64_t bits(double d) {
    return std::bit_cast<std::uint64_t>(d);
}

// The number inside adds no level: nested(2) is [[1]].
std::string nested(std::size_t depth) {
    return std::string(depth, '[') + "1" + std::string(depth, ']');
}

}  // namespace

TEST(ValueReader, ReadsNumberTextsToTheNearestDoubleAndWritesThemBackUnchanged) {
    struct Case {
        const char* label;
        std::string text;
        std::string writes;  // what the writer prints for it; empty: the text itself
    };
    const Case cases[] = {
        {"a measured value the library reads one step off", "901731.7300948333", ""},
        {"0.1 + 0.2", "0.30000000000000004", ""},
        {"17 significant digits", "0.82734198263419821", "0.8273419826341982"},
        {"short decimal", "0.1", ""},
        {"negative zero", "-0.0", ""},
        {"2^53 + 1 rounds to even", "9007199254740993.0", "9007199254740992.0"},
        {"an exponent beyond exact powers of ten", "1e23", ""},
        {"largest double", "1.7976931348623157e308", ""},
        {"smallest normal", "2.2250738585072014e-308", ""},
        {"largest subnormal", "2.225073858507201e-308", ""},
        {"smallest subnormal", "5e-324", ""},
        {"a slow case of old readers", "2.2250738585072011e-308", "2.225073858507201e-308"},
        {"halfway between 1 and its successor rounds to even",
         "1.00000000000000011102230246251565404236316680908203125", "1.0"},
        {"just above halfway rounds up", "1.00000000000000011102230246251565404236316680908203126",
         "1.0000000000000002"},
        {"more digits than a double holds", "3.14159265358979323846264338327950288419716939937510",
         "3.141592653589793"},
        {"a classic hard case", "7.038531e-26", ""},
        {"integer just beyond 2^64", "18446744073709551616", "1.8446744073709552e19"},
        {"negative integer beyond the signed range", "-9223372036854775809",
         "-9.223372036854776e18"},
        {"integer of thirty digits", "123456789012345678901234567890", "1.2345678901234568e29"},
        {"beyond the largest double", "1e400", "null"},
        {"below the smallest subnormal", "1e-400", "0.0"},
    };
    for (const auto& c : cases) {
        const double d = read_number(c.text);
        const std::string expected = c.writes.empty() ? c.text : c.writes;
        EXPECT_EQ(written(d), expected) << c.label;
        // Only 1e400 is expected to stop here: it reads as infinity, is written as null, and so
        // has no number to read back.
        if (!std::isfinite(d))
            continue;
        EXPECT_EQ(bits(d), bits(from_chars_double(c.text))) << c.label;
        EXPECT_EQ(bits(read_number(expected)), bits(d)) << c.label << ": read back";
    }
}

TEST(ValueReader, RandomDoublesReadBackExactlyInShortestAndSeventeenDigitForms) {
    // The fixed seed makes a failure repeatable.
    std::mt19937_64 random(20240115);
    int checked = 0;
    while (checked < 20000) {
        // Random bits rather than random values reach all magnitudes, subnormals included. About
        // one pattern in 2048 is an infinity or NaN, which JSON cannot express, so those are drawn
        // again and not counted.
        const double d = std::bit_cast<double>(random());
        if (!std::isfinite(d))
            continue;
        ++checked;
        const std::string shortest = written(d);
        ASSERT_EQ(bits(read_number(shortest)), bits(d)) << shortest;
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.17g", d);
        std::string seventeen = buffer;
        // %.17g prints a whole number without a point, for example 4096, which would be read as an
        // integer and fail the is_double check.
        if (seventeen.find_first_of(".e") == std::string::npos)
            seventeen += ".0";
        ASSERT_EQ(bits(read_number(seventeen)), bits(d)) << seventeen;
    }
}

// Texts that keep the library's own conversion: at most 15 digits and no
// exponent. Each must read as the nearest double.
TEST(ValueReader, ShortDecimalTextsReadAsTheNearestDouble) {
    std::mt19937 random(7);
    auto digit = [&] { return static_cast<char>('0' + random() % 10); };
    for (int i = 0; i < 100000; ++i) {
        std::string text = random() % 2 ? "-" : "";
        const std::size_t whole = 1 + random() % 8;
        // Keeps the total within 15 digits: with 8 before the point, 1 to 7 may follow.
        const std::size_t fraction = 1 + random() % (15 - whole);
        // JSON forbids leading zeros, so the first digit may be 0 only when it stands alone before
        // the point.
        text += whole == 1 ? digit() : static_cast<char>('1' + random() % 9);
        for (std::size_t k = 1; k < whole; ++k)
            text += digit();
        text += '.';
        for (std::size_t k = 0; k < fraction; ++k)
            text += digit();
        ASSERT_EQ(bits(read_number(text)), bits(from_chars_double(text))) << text;
    }
}

TEST(ValueReader, RefusesNestingBeyondTheLimitItIsGiven) {
    struct Case {
        std::size_t depth;
        std::size_t limit;
        bool reads;
    };
    // Each limit is tried at its last accepted depth and one beyond: 128 and 129, then 512 and 513
    // for the larger one.
    const Case cases[] = {
        {31, json::kMaxDepth, true},       {32, json::kMaxDepth, true},
        {33, json::kMaxDepth, true},       {127, json::kMaxDepth, true},
        {128, json::kMaxDepth, true},      {129, json::kMaxDepth, false},
        {512, json::kEnvelopeDepth, true}, {513, json::kEnvelopeDepth, false},
    };
    for (const auto& c : cases) {
        boost::system::error_code ec;
        const auto v = json::parse_value(nested(c.depth), ec, {}, c.limit);
        EXPECT_EQ(!ec, c.reads) << c.depth << " within " << c.limit;
        if (ec)
            EXPECT_EQ(ec.message(), "too deep");
        else
            EXPECT_EQ(json::to_text(v), nested(c.depth));
    }
    // Objects count as arrays do.
    std::string object = "1";
    // Wraps the text once per turn, giving 129 objects, one more than the default limit lets
    // through.
    for (int i = 0; i < 129; ++i)
        object = R"({"a":)" + object + "}";
    boost::system::error_code ec;
    json::parse_value(object, ec);
    EXPECT_TRUE(ec);
}

TEST(ValueReader, ReadsOneWholeValue) {
    struct Case {
        const char* label;
        const char* text;
        const char* reads;  // compact text, or null when refused
    };
    // Objects are written with their keys in sorted order here, so b before a in the input comes
    // out as a before b.
    const Case cases[] = {
        {"white space around", " \n{\"b\":1,\"a\":[true,null]}\t ", R"({"a":[true,null],"b":1})"},
        {"a scalar", "-12", "-12"},
        {"text after the value", "{} x", nullptr},
        {"two values", "1 2", nullptr},
        {"empty text", "", nullptr},
        {"trailing comma", "[1,]", nullptr},
        {"unterminated number", "[1.", nullptr},
        {"invalid UTF-8 in a string", "\"\xff\"", nullptr},
    };
    for (const auto& c : cases) {
        boost::system::error_code ec;
        const auto v = json::parse_value(c.text, ec);
        // Refused texts are checked for an error only, not for its wording.
        if (c.reads == nullptr) {
            EXPECT_TRUE(ec) << c.label;
        } else {
            ASSERT_FALSE(ec) << c.label << ": " << ec.message();
            EXPECT_EQ(json::to_text(v), c.reads) << c.label;
        }
    }
}
