/*
 * Checks JSON output byte for byte: numbers, quoting, both layouts, and the helpers that quote or
 * lay out text that already exists. Where the code under test works in blocks, awkward pieces are
 * moved over every offset of many lengths, and the result is compared with a simple byte-by-byte
 * reference or with another route to the same text. append_quoted is first held to a table and a
 * reference, then serves as the expected result for quote_in_place, so a fault in it can surface
 * in several tests.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "util/json_writer.hpp"

using namespace tarnwick::json;

TEST(JsonWriter, DoublesUseShortestRoundTripText) {
    struct Case {
        double in;
        const char* out;
    };
    // Whole numbers keep ".0" so they still read as doubles. The plain form holds up to 1e15 and
    // changes to an exponent at 1e16; on the small side 0.0001 is plain and 1e-7 is not. Exponents
    // carry no plus sign or leading zeros.
    const Case cases[] = {
        {1.0, "1.0"},
        {0.5, "0.5"},
        {1e21, "1e21"},
        {-2.5, "-2.5"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {0.0001, "0.0001"},
        {1e-7, "1e-7"},
        {123.456, "123.456"},
        {0.0, "0.0"},
        {1.5e300, "1.5e300"},
        {0.1 + 0.2, "0.30000000000000004"},
    };
    for (const auto& c : cases) {
        std::string out;
        append_double(out, c.in);
        EXPECT_EQ(out, c.out) << c.in;
    }
    // JSON has no way to write NaN, so null stands in for it.
    std::string nan;
    append_double(nan, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(nan, "null");
}

TEST(JsonWriter, GenericObjectsSortKeysAndKeepNumberKinds) {
    // Sorting reaches nested objects, while arrays keep their order; 1.0 stays a double and 2 an
    // integer.
    auto v = boost::json::parse(R"({"b":1,"a":{"z":true,"y":null},"c":[1.0,2,"x"]})");
    EXPECT_EQ(to_text(v), R"({"a":{"y":null,"z":true},"b":1,"c":[1.0,2,"x"]})");
}

TEST(JsonWriter, PrettyFormUsesTwoSpaces) {
    // Empty arrays and objects stay on one line even in the pretty form.
    auto v = boost::json::parse(R"({"b":[1,{}],"a":[]})");
    EXPECT_EQ(to_text(v, Style::Pretty), "{\n  \"a\": [],\n  \"b\": [\n    1,\n    {}\n  ]\n}");
}

TEST(JsonWriter, StringsAreEscapedAndInvalidUtf8Replaced) {
    struct Case {
        std::string in;
        const char* out;
    };
    // Each invalid byte gets its own replacement character, not each bad sequence: the three bytes
    // of the surrogate give three. Valid multi-byte text passes through, and a slash is not
    // escaped.
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"q\"b\\", R"("q\"b\\")"},
        {"\n\t\x01", R"("\n\t\u0001")"},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
        {"bad\xFFz", "\"bad\xEF\xBF\xBDz\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // overlong
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate
        {"/", R"("/")"},
    };
    for (const auto& c : cases) {
        std::string out;
        append_quoted(out, c.in);
        EXPECT_EQ(out, c.out);
    }
}

namespace {

// Byte by byte, for ASCII: what quoting must give.
std::string reference_quoted(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    // The bytes must be unsigned: as a negative char, a byte such as 0xC3 would pass the test for
    // control characters below.
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

}  // namespace

TEST(JsonWriter, QuotingMatchesTheByteRulesAtEveryPositionAndLength) {
    // Texts are quoted 16 bytes at a time: every escape at every offset of
    // a block, in texts of every length around the block sizes, and text
    // after what is already in the output.
    const std::string specials[] = {"\"", "\\", "\n", "\t", "\x01", "\x1f", "\x7f", "\xC3\xA9"};
    for (const auto& special : specials) {
        // Up to 40 characters covers no full block, one, and two with a tail of 8.
        for (std::size_t length = 0; length <= 40; ++length) {
            for (std::size_t at = 0; at < length; ++at) {
                std::string text(length, 'a');
                text.replace(at, 1, special);
                std::string out = "[";
                append_quoted(out, text);
                // The reference is meant for ASCII, so the two-byte character is checked against
                // the unchanged text between quotes.
                const std::string want =
                    special == "\xC3\xA9" ? "[\"" + text + "\"" : "[" + reference_quoted(text);
                ASSERT_EQ(out, want) << "length " << length << " at " << at;
                // Counted beforehand, the same text: only texts that need
                // nothing but two-byte escapes are counted.
                const auto extra = short_escapes(text);
                // 0x7f belongs here because it needs no escape at all. The control bytes 0x01 and
                // 0x1f need six characters, and non-ASCII text is not counted either, so both give
                // an empty optional.
                const bool short_only = special == "\"" || special == "\\" || special == "\n" ||
                                        special == "\t" || special == "\x7f";
                ASSERT_EQ(extra.has_value(), short_only) << special;
                if (extra) {
                    std::string measured = "[";
                    append_quoted_measured(measured, text, *extra);
                    ASSERT_EQ(measured, want) << "length " << length << " at " << at;
                }
            }
        }
    }
    // Dense escapes over many blocks: three of every five bytes need one, so 500 bytes grow to 800
    // plus the two quotes.
    std::string many;
    for (int i = 0; i < 100; ++i)
        many += "k\"v\\\t";
    std::string out;
    append_quoted(out, many);
    EXPECT_EQ(out, reference_quoted(many));
}

TEST(JsonWriter, DeepNestingIsWrittenWhole) {
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += R"({"a":[)";
    text += "1";
    for (int i = 0; i < 40; ++i)
        text += "]}";
    boost::json::parse_options deep;
    // The text nests 40 objects and 40 arrays, 80 levels, which is beyond the parser's default
    // limit of 32.
    deep.max_depth = 200;
    EXPECT_EQ(to_text(boost::json::parse(text, {}, deep)), text);
}

TEST(JsonWriter, RecordStyleKeepsDeclaredOrder) {
    std::string out;
    Writer w(out, Style::Pretty);
    w.begin_object();
    w.key("z");
    w.int64(-1);
    w.key("a");
    w.begin_array();
    w.string("x");
    w.end_array();
    w.key("raw");
    // Raw text goes in unchanged, so it stays compact inside the pretty output.
    w.raw(R"({"k":1})");
    w.end_object();
    EXPECT_EQ(out, "{\n  \"z\": -1,\n  \"a\": [\n    \"x\"\n  ],\n  \"raw\": {\"k\":1}\n}");
}

TEST(JsonWriter, QuotingInPlaceWritesWhatAppendingWrites) {
    // Each awkward piece at every offset of texts around the block sizes,
    // behind text already in the output that must stay as it is.
    const std::string pieces[] = {
        "",
        "\"",
        "\\",
        "\\\"",
        "\n",
        "\r\n\t\b\f",
        "\x01",
        "\x1f",
        "\x7f",
        "\xC3\xA9",
        "\xE2\x82\xAC",
        "\xF0\x9F\x98\x80",
        "\xFF",
        "\xC0\xAF",
        "\xED\xA0\x80",
        "\xE2\x82",
        "{\n  \"k\": \"v\\\"\"\n}",
        std::string(1, '\0'),
    };
    // Long texts are quoted from the back in pieces of 256 bytes.
    std::vector<std::size_t> lengths;
    for (std::size_t length = 0; length <= 40; ++length)
        lengths.push_back(length);
    // These lengths fall on both sides of one and two whole pieces, so an awkward piece can
    // straddle each boundary.
    for (std::size_t length : {254, 255, 256, 257, 258, 511, 512, 513})
        lengths.push_back(length);
    for (const auto& piece : pieces) {
        for (std::size_t length : lengths) {
            for (std::size_t at = 0; at <= length; ++at) {
                std::string text(length, 'a');
                text.insert(at, piece);
                const std::string head = "{\"head\":";
                std::string want = head;
                append_quoted(want, text);
                std::string got = head + text;
                // The second argument is where the text to quote begins; the head before it must
                // survive while the text behind it grows.
                quote_in_place(got, head.size());
                ASSERT_EQ(got, want) << "length " << length << " at " << at;
            }
        }
    }
    // A whole pretty document is quoted as one string, mixing newlines, quotes and backslashes
    // over many pieces, with nothing in front of it.
    std::string pretty;
    Writer w(pretty, Style::Pretty);
    w.begin_object();
    for (int i = 0; i < 200; ++i) {
        w.key("k" + std::to_string(i));
        w.string(i % 3 == 0 ? "say \"hi\"\\" : "plain text of some length");
    }
    w.end_object();
    std::string want;
    append_quoted(want, pretty);
    quote_in_place(pretty, 0);
    EXPECT_EQ(pretty, want);
}

namespace {

// Left to right, byte by byte: where a string of JSON text ends.
const char* reference_string_end(const char* quote, const char* end) {
    // A backslash takes the next byte with it, whatever that is. In "a\"b" the scan skips the
    // quote at index 3, stops at the one at index 5 and returns 6. Without a closing quote the
    // result is the end of the text.
    for (const char* p = quote + 1; p < end; ++p) {
        if (*p == '\\')
            ++p;
        else if (*p == '"')
            return p + 1;
    }
    return end;
}

}  // namespace

TEST(JsonWriter, StringEndSkipsEscapedQuotesAtEveryPosition) {
    // What counts is whether the run of backslashes before a quote is odd or even: after one or
    // three the quote is escaped, after two it closes the string.
    const std::string pieces[] = {"\"",   "\\\"",    "\\\\\"",   "\\\\\\\"", "\\",
                                  "\\\\", "\\u0022", "\xC3\xA9", "x"};
    for (const auto& piece : pieces) {
        for (std::size_t length = 0; length <= 40; ++length) {
            for (std::size_t at = 0; at <= length; ++at) {
                std::string text = "\"" + std::string(length, 'a');
                text.insert(1 + at, piece);
                // The three forms add no closing quote, add one, and add one with more text behind
                // it, so the scan must cope with running out and must not go past the first real
                // end.
                for (const std::string& t : {text, text + "\"", text + "\",\"b\""}) {
                    const char* begin = t.data();
                    const char* end = begin + t.size();
                    ASSERT_EQ(string_end(begin, end) - begin,
                              reference_string_end(begin, end) - begin)
                        << "piece " << piece << " length " << length << " at " << at;
                }
            }
        }
    }
}

TEST(JsonWriter, CompactTextIsLaidOutAsItsValueWouldBe) {
    // Each text is what the writer writes compactly; laid out inside an
    // array inside an object, it must read exactly as writing its value there.
    const char* texts[] = {
        R"(5)",
        R"("a,b:{c}[d]")",
        R"("quote \" and \\\" and \\")",
        R"({})",
        R"([])",
        R"({"a":[],"b":{},"c":[{}],"d":[[1,2],[]]})",
        R"({"k":{"n":{"m":null,"s":"x:y, \"z\""},"t":true},"u":-1.5e-7})",
        R"([1,"two",{"three":3},[4]])",
        "{\"caf\xC3\xA9\":\"\\u0001\\n\"}",
    };
    for (const char* text : texts) {
        // The comparison below only holds if the text is already in the writer's own compact form,
        // with sorted keys and its number format, so that is checked first.
        ASSERT_EQ(to_text(boost::json::parse(text)), text);
        for (Style style : {Style::Compact, Style::Pretty}) {
            std::string laid_out, written;
            Writer a(laid_out, style), b(written, style);
            // Both writers are brought to the same state. The null makes the tested text a second
            // element, so the comma and indent before it are covered as well.
            for (Writer* w : {&a, &b}) {
                w->begin_object();
                w->key("outer");
                w->begin_array();
                w->null();
            }
            a.compact_text(text);
            b.value(boost::json::parse(text));
            // Closing both containers shows that compact_text left the writer's nesting as value
            // does.
            for (Writer* w : {&a, &b}) {
                w->end_array();
                w->end_object();
            }
            EXPECT_EQ(laid_out, written) << text;
        }
    }
}
