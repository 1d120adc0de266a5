/*
 * Checks how an ordered list of log records is cut down to a window around an anchor id, and how
 * raw request arguments become a direction, a limit and a query text. The cutting is first tested
 * on numbered records alone, then through a LogStore, where the query or the field filters select
 * records before the window is cut, so the total counts matches. A last table covers the removal
 * of terminal escape sequences from text.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <limits>

#include "query_engine/result_window.hpp"

using namespace tarnwick;
using namespace tarnwick::query_engine;

namespace {

// Builds records e1 to en in list order. Counting from 1 makes the number in an id the record's
// position, so the expected strings can be read off directly.
std::vector<log_store::LogRef> refs(std::size_t n) {
    std::vector<log_store::LogRef> out;
    for (std::size_t i = 1; i <= n; ++i)
        out.push_back(log_store::LogStore::make_record("e" + std::to_string(i),
                                                       boost::json::parse(R"({"Plain":"line"})")));
    return out;
}

// Joins the ids with commas, so one string comparison checks both content and order; an empty
// window gives an empty string.
std::string ids(const WindowedLogs& w) {
    std::string out;
    for (const auto& r : w.logs)
        out += (out.empty() ? "" : ",") + r->id();
    return out;
}

}  // namespace

// The anchor itself is neither returned nor counted by the two flags: after e1 of three with limit
// 1 gives e2 and nothing before, since only e1 precedes it. That is also why a single record used
// as anchor leaves both flags false. An unknown anchor falls back to the latest window.
TEST(ResultWindow, CutsWindowsAroundAnAnchor) {
    // Guards against wrap-around: after e2 the window starts at index 2, and 2 + kMax wraps to 1
    // in 64-bit arithmetic, yet e3, e4 and e5 must come back.
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    using D = WindowDirection;
    const struct {
        const char* label;
        std::size_t n;
        std::optional<std::string> anchor;
        D direction;
        std::uint64_t limit;
        const char* ids;
        bool more_before;
        bool more_after;
    } cases[] = {
        {"empty list", 0, std::nullopt, D::Latest, 5, "", false, false},
        {"limit 0 counts as 1", 3, std::nullopt, D::Latest, 0, "e3", true, false},
        {"latest two of three", 3, std::nullopt, D::Latest, 2, "e2,e3", true, false},
        {"latest, limit above size", 3, std::nullopt, D::Latest, 5, "e1,e2,e3", false, false},
        {"anchor not found, after", 3, "nope", D::After, 2, "e2,e3", true, false},
        {"latest ignores anchor", 3, "e1", D::Latest, 1, "e3", true, false},
        {"after first", 3, "e1", D::After, 1, "e2", false, true},
        {"after last", 3, "e3", D::After, 2, "", true, false},
        {"after last of one", 1, "e1", D::After, 2, "", false, false},
        {"before first", 3, "e1", D::Before, 2, "", false, true},
        {"before first of one", 1, "e1", D::Before, 2, "", false, false},
        {"before fifth of ten", 10, "e5", D::Before, 2, "e3,e4", true, true},
        {"before last", 3, "e3", D::Before, 5, "e1,e2", false, false},
        {"after with largest limit", 5, "e2", D::After, kMax, "e3,e4,e5", true, false},
        {"before with largest limit", 5, "e4", D::Before, kMax, "e1,e2,e3", false, true},
        {"latest with largest limit", 3, std::nullopt, D::Latest, kMax, "e1,e2,e3", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const WindowedLogs w = window_from_vec(refs(c.n), c.anchor, c.direction, c.limit);
        EXPECT_EQ(ids(w), c.ids);
        EXPECT_EQ(w.has_more_before, c.more_before);
        EXPECT_EQ(w.has_more_after, c.more_after);
        // The total is the size of the whole list, whatever the window holds.
        EXPECT_EQ(w.total, c.n);
        if (w.logs.empty()) {
            EXPECT_FALSE(w.first_id);
            EXPECT_FALSE(w.last_id);
        } else {
            // An empty optional does not equal a value, so this also checks that the id is set.
            EXPECT_EQ(w.first_id, w.logs.front()->id());
            EXPECT_EQ(w.last_id, w.logs.back()->id());
        }
    }
}

// Direction words are accepted in differing letter case, and absent, empty or unknown ones mean
// Latest. A missing limit becomes 200, while an explicit 0 is raised to 1.
TEST(ResultWindow, ReadsRequestArguments) {
    EXPECT_EQ(parse_window_direction(std::nullopt), WindowDirection::Latest);
    EXPECT_EQ(parse_window_direction("NEWER"), WindowDirection::After);
    EXPECT_EQ(parse_window_direction("after"), WindowDirection::After);
    EXPECT_EQ(parse_window_direction("Older"), WindowDirection::Before);
    EXPECT_EQ(parse_window_direction("before"), WindowDirection::Before);
    EXPECT_EQ(parse_window_direction("latest"), WindowDirection::Latest);
    EXPECT_EQ(parse_window_direction(""), WindowDirection::Latest);
    EXPECT_EQ(parse_window_direction("sideways"), WindowDirection::Latest);
    EXPECT_EQ(window_limit(std::nullopt), 200u);
    EXPECT_EQ(window_limit(0), 1u);
    EXPECT_EQ(window_limit(7), 7u);
    // Curly quotes must become straight ones because the query syntax quotes values with those.
    // The trimming also removes the no-break space U+00A0 at the end.
    EXPECT_EQ(normalize_query_text("  msg=\u201cerr\u201d \u2018x\u2019 \u00a0"),
              "msg=\"err\" 'x'");
    EXPECT_EQ(normalize_query_text(std::nullopt), "");
}

TEST(ResultWindow, WindowsAStoreUnderAQuery) {
    log_store::LogStore store(100);
    // i = 0, 3, 6 and 9 become errors, giving 4 errors and 6 infos for the totals below.
    for (int i = 0; i < 10; ++i)
        store.add_log(boost::json::parse(i % 3 == 0
                                             ? R"({"Json":{"raw":"","value":{"level":"error"}}})"
                                             : R"({"Json":{"raw":"","value":{"level":"info"}}})"));
    WindowRequest all;
    all.limit = 3;
    const WindowedLogs plain = store_window(store, all);
    EXPECT_EQ(plain.total, 10u);
    EXPECT_EQ(plain.logs.size(), 3u);

    WindowRequest errors;
    // The level sits inside the Json wrapper's value, so the path is resolved from that inner
    // value and not from the record's outer object.
    errors.query = "level=error";
    errors.limit = 2;
    const WindowedLogs w = store_window(store, errors);
    EXPECT_EQ(w.total, 4u);
    ASSERT_EQ(w.logs.size(), 2u);
    // Two of the four matches are returned, and the other two lie before them.
    EXPECT_TRUE(w.has_more_before);
    for (const auto& r : w.logs)
        EXPECT_EQ(r->value().at("Json").at("value").at("level"), "error");

    WindowRequest filtered;
    filtered.filters = build_field_filter_map({{"level", {"info"}}});
    EXPECT_EQ(store_window(store, filtered).total, 6u);
}

// A sequence opened by ESC [ runs up to the next letter, so in "\x1b[1~abc def" the tilde and the
// a go too. A title opened by ESC ] ends at BEL or ESC backslash; another ESC inside it does not
// end it. Unterminated sequences are dropped to the end of the text, whereas an ESC followed by
// something else, or by nothing, is kept.
TEST(StripAnsiCodes, RemovesControlSequences) {
    const struct {
        const char* label;
        // A hex escape swallows all hex digits after it, so text placed directly behind \x1b or
        // \x07 must not begin with 0-9 or a-f.
        std::string in;
        std::string out;
    } cases[] = {
        {"colour and reset", "\x1b[31mword\x1b[0m", "word"},
        {"window title with BEL", "\x1b]0;title\x07word", "word"},
        {"window title with ESC backslash", "\x1b]0;title\x1b\\word", "word"},
        {"ESC inside a title", "\x1b]0;a\x1bxb\x07word", "word"},
        {"ESC BEL ends a title", "\x1b]0;a\x1b\x07word", "word"},
        {"unterminated title", "a\x1b]0;title", "a"},
        {"ESC then other character", "\x1b(Bx", "\x1b(Bx"},
        {"unterminated sequence", "ab\x1b[1", "ab"},
        {"tilde does not end", "\x1b[1~abc def", "bc def"},
        {"final ESC", "ab\x1b", "ab\x1b"},
        {"plain text", "héllo", "héllo"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(strip_ansi_codes(c.in), c.out) << c.label;
}
