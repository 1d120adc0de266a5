/*
 * Checks how a framer turns a stream of bytes into trimmed lines of valid UTF-8, whatever the
 * writes look like. One table of inputs is fed in one write, in two writes split at each position,
 * byte by byte and as whole datagrams, and the results must agree. The sink receives each piece
 * with its kind, which tells complete lines from a rest handed on by flush(). Further tests cover
 * what stays pending between writes and how long runs are cut at the cap.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/line_framer.hpp"

using tarnwick::server::Framed;
using tarnwick::server::LineFramer;

namespace {

struct Output {
    std::vector<std::string> lines;
    std::vector<std::string> flushed;
};

// Runs one new framer over `writes` in order, so no state passes from one case to the next.
// Without `flush_at_end` an unterminated rest would be missing from the result.
Output frame(const std::vector<std::string_view>& writes, bool flush_at_end,
             std::size_t cap = LineFramer::kDefaultMaxPending) {
    LineFramer framer(cap);
    Output out;
    // Copies each view into a string, so the result does not depend on how long the framer keeps
    // the bytes.
    auto sink = [&](std::string_view line, Framed kind) {
        (kind == Framed::Line ? out.lines : out.flushed).emplace_back(line);
    };
    for (auto w : writes)
        framer.feed(w, sink);
    if (flush_at_end)
        framer.flush(sink);
    return out;
}

struct Case {
    const char* label;
    std::string input;
    std::vector<std::string> lines;
    std::vector<std::string> flushed;  // the rest, flushed at the end
};

// The table is built on the first call and shared by the tests that loop over it. C0 AF in it is
// an overlong form of a slash, which UTF-8 forbids, so the "z" behind it is lost with its line.
const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"two lines in one write", "a\nb\n", {"a", "b"}, {}},
        {"CR LF ending", "abc\r\n", {"abc"}, {}},
        {"leading blanks kept, trailing trimmed", "  abc  \n", {"  abc"}, {}},
        {"blank and white-space-only lines yield nothing", "\n\n   \n", {}, {}},
        {"unicode white space trimmed", "x\u00a0\u3000\n", {"x"}, {}},
        {"invalid UTF-8 dropped between good lines",
         "good\nbad\xff\xfe\nalso good\n",
         {"good", "also good"},
         {}},
        {"overlong encoding dropped", "\xc0\xafz\nok\n", {"ok"}, {}},
        {"unterminated rest is flushed", "a\nrest", {"a"}, {"rest"}},
        {"invalid unterminated rest is dropped", "a\n\xff", {"a"}, {}},
        {"white-space-only rest is dropped", "a\n  \r", {"a"}, {}},
        {"multi-byte characters", "h\xc3\xa9llo \xe2\x82\xac\n", {"h\xc3\xa9llo \xe2\x82\xac"}, {}},
        {"empty input", "", {}, {}},
    };
    return table;
}

}  // namespace

TEST(LineFramer, FramesTableOfInputsInOneWrite) {
    for (const auto& c : cases()) {
        auto out = frame({c.input}, true);
        EXPECT_EQ(out.lines, c.lines) << c.label;
        EXPECT_EQ(out.flushed, c.flushed) << c.label;
    }
}

// Every case fed in two writes split at every byte boundary, and byte by byte,
// must frame exactly as in one write.
TEST(LineFramer, GrindSplitsEveryInputAtEveryByteBoundary) {
    for (const auto& c : cases()) {
        std::string_view in(c.input);
        // Cuts at 0 and at the full size are included, so an empty write before or after the input
        // must change nothing. Cuts inside a multi-byte character or between CR and LF come up
        // here too.
        for (std::size_t cut = 0; cut <= in.size(); ++cut) {
            auto out = frame({in.substr(0, cut), in.substr(cut)}, true);
            EXPECT_EQ(out.lines, c.lines) << c.label << " split at " << cut;
            EXPECT_EQ(out.flushed, c.flushed) << c.label << " split at " << cut;
        }
        std::vector<std::string_view> bytes;
        for (std::size_t i = 0; i < in.size(); ++i)
            bytes.push_back(in.substr(i, 1));
        auto out = frame(bytes, true);
        EXPECT_EQ(out.lines, c.lines) << c.label << " byte by byte";
        EXPECT_EQ(out.flushed, c.flushed) << c.label << " byte by byte";
    }
}

// Fed as whole lines (one datagram), an input frames as one write flushed at
// its end, all of it as complete lines, and nothing waits for the next feed.
TEST(LineFramer, FramesWholeLinesWithNothingLeftPending) {
    for (const auto& c : cases()) {
        // Being const, the framer cannot gather pending bytes in plain members from one datagram
        // to the next.
        const LineFramer framer;
        Output out;
        framer.feed_whole(c.input, [&](std::string_view line, Framed kind) {
            (kind == Framed::Line ? out.lines : out.flushed).emplace_back(line);
        });
        // A rest without a line feed counts as a line here: "a\nrest" gives "a" and "rest", both
        // as Framed::Line.
        auto expected = c.lines;
        expected.insert(expected.end(), c.flushed.begin(), c.flushed.end());
        EXPECT_EQ(out.lines, expected) << c.label;
        EXPECT_TRUE(out.flushed.empty()) << c.label;
    }
}

TEST(LineFramer, KeepsUnterminatedBytesUntilTheLineFeed) {
    LineFramer framer;
    std::vector<std::string> lines;
    auto sink = [&](std::string_view line, Framed) { lines.emplace_back(line); };
    framer.feed("ab", sink);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(framer.pending_size(), 2u);
    // The "c" completes the held "ab", and the "d" behind the line feed starts a new pending line
    // of one byte.
    framer.feed("c\nd", sink);
    EXPECT_EQ(lines, std::vector<std::string>{"abc"});
    EXPECT_EQ(framer.pending_size(), 1u);
    framer.flush(sink);
    EXPECT_TRUE(framer.empty());
    EXPECT_EQ(lines, (std::vector<std::string>{"abc", "d"}));
}

TEST(LineFramer, HandsOnRunsLongerThanTheCapAsLines) {
    struct CapCase {
        const char* label;
        std::string input;
        std::vector<std::string> lines;
        std::vector<std::string> flushed;
    };
    const std::vector<CapCase> table = {
        {"run without line feed is cut at the cap", "abcdefghij", {"abcd", "efgh"}, {"ij"}},
        {"terminated line longer than the cap", "abcdefghij\n", {"abcd", "efgh", "ij"}, {}},
        {"run of exactly the cap stays pending", "abcd", {}, {"abcd"}},
        {"cut never splits a character",
         "ab\xe2\x82\xac"
         "cd\n",
         {"ab",
          "\xe2\x82\xac"
          "c",
          "d"},
         {}},
    };
    for (const auto& c : table) {
        std::string_view in(c.input);
        for (std::size_t cut = 0; cut <= in.size(); ++cut) {
            // With a cap of 4, "abcd" stays pending until a fifth byte shows that the run goes on.
            // In the last case "ab" plus the three-byte character would make 5 bytes, so the cut
            // falls after "ab"; the character and "c" then fill 4 bytes exactly, and "d" is left.
            auto out = frame({in.substr(0, cut), in.substr(cut)}, true, 4);
            EXPECT_EQ(out.lines, c.lines) << c.label << " split at " << cut;
            EXPECT_EQ(out.flushed, c.flushed) << c.label << " split at " << cut;
        }
    }
}

TEST(LineFramer, PendingBytesNeverExceedTheDefaultCap) {
    LineFramer framer;
    std::size_t handed_on = 0;
    const std::string chunk(8192, 'x');
    for (int i = 0; i < 300; ++i) {
        framer.feed(chunk, [&](std::string_view line, Framed) { handed_on += line.size(); });
        ASSERT_LE(framer.pending_size(), LineFramer::kDefaultMaxPending);
    }
    // 300 chunks of 8192 bytes are 2,457,600 bytes, each either handed on or still pending.
    // Exactly two full pieces have left, which shows that cuts fall at the cap and not at chunk
    // ends.
    EXPECT_EQ(handed_on + framer.pending_size(), 300u * 8192u);
    EXPECT_EQ(handed_on, 2u * LineFramer::kDefaultMaxPending);
}
