/*
 * Checks the limits on pattern nesting, capture groups, length and counted repetitions, and the
 * budgets that end or skip costly searches. Most limits are tried at the last accepted size and
 * one step beyond it, through both the grok and the regex processor. Other tests call
 * `measure_pattern` and `outline_regex` directly, and measure the default grok definitions against
 * the same limits. The last tests time searches with a steady clock, so they depend on the machine
 * being reasonably fast.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <string>

#include "log_parser/grok.hpp"
#include "log_parser/grok_compiler.hpp"
#include "log_parser/grok_default_library.hpp"
#include "log_parser/multiline_matcher.hpp"
#include "log_parser/pattern_bounds.hpp"
#include "log_parser/regex.hpp"
#include "log_parser/regex_outline.hpp"
#include "outcome_text.hpp"

using namespace tarnwick::log_parser;
using tarnwick::log_parser::testing::outcome_text;
using Clock = std::chrono::steady_clock;

namespace {

// Repeats `unit` n times; zero gives an empty string.
std::string times(std::string_view unit, std::size_t n) {
    std::string out;
    out.reserve(unit.size() * n);
    for (std::size_t i = 0; i < n; ++i)
        out += unit;
    return out;
}

/// `depth` groups, one inside the other, the innermost named.
std::string nested(std::size_t depth) {
    // `depth` must be at least 1, since the unsigned `depth - 1` would wrap at 0. For 3 the result
    // is `(((?<x>a)))`: two plain groups around the named one.
    return times("(", depth - 1) + "(?<x>a)" + times(")", depth - 1);
}

// Names differ (g0, g1, ...) so that no two groups collide. Each group consumes one `a`, so the
// input needs at least n of them to match.
std::string named_groups(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += "(?<g" + std::to_string(i) + ">a)";
    return out;
}

// Ends with an open quote because the grok processor puts the reason in quotes; the regex
// processor's prefix below goes straight to the reason.
const std::string kGrokRefused =
    "error: grok pattern compilation failed: Something unexpected happened during the "
    "compilation phase: \"";
const std::string kRegexRefused = "error: grok pattern compilation failed: ";

/// The outcome's text cut to the length of `want`, so that rows can name a
/// fixed start.
std::string starts(const std::string& got, const std::string& want) {
    // A result shorter than `want` is returned whole, so the comparison still fails and prints it.
    return got.substr(0, want.size());
}

}  // namespace

TEST(PatternBounds, EachLimitHoldsJustUnderItAndRefusesJustOver) {
    struct Case {
        const char* label;
        std::string pattern;
        std::string input;
        std::string grok;   // start of the grok processor's outcome
        std::string regex;  // start of the regex processor's outcome
    };
    const std::string depth_error = "The pattern nests groups deeper than the limit of 128";
    // Rows aimed at one limit stay under the others, so the expected message is the one that
    // fires. For example, 20,000 nested groups take 40,005 bytes, well below the 262,144 allowed.
    // For repetitions the counts multiply: 1000 x 1000 is exactly the 1,000,000 limit, and 1000 x
    // 1001 passes it. In the 301-group row the regex engine counts 300 unnamed groups plus the
    // named one, while grok counts only the named one and matches.
    const Case cases[] = {
        {"nesting at the limit", nested(kMaxNestingDepth), "a", R"(matched {"x":"a"})",
         R"(matched {"x":"a"})"},
        {"nesting one over", nested(kMaxNestingDepth + 1), "a", kGrokRefused + depth_error,
         kRegexRefused + depth_error},
        {"twenty thousand nested groups", nested(20'000), "a", kGrokRefused + depth_error,
         kRegexRefused + depth_error},
        {"unclosed nesting", times("(", 50'000), "a", kGrokRefused + depth_error,
         kRegexRefused + depth_error},
        {"captures at the limit", named_groups(kMaxCaptureGroups), times("a", 300),
         R"(matched {"g0":"a",)", R"(matched {"g0":"a",)"},
        {"captures one over", named_groups(kMaxCaptureGroups + 1), "a",
         kGrokRefused + "The pattern has 257 capture groups, more than the limit of 256",
         kRegexRefused + "The pattern has 257 capture groups, more than the limit of 256"},
        {"unnamed groups capture in both engines when nothing is named",
         times("(a)", kMaxCaptureGroups + 1), "a",
         kGrokRefused + "The pattern has 257 capture groups",
         kRegexRefused + "The pattern has 257 capture groups"},
        {"beside a named group only the regex engine captures unnamed groups",
         times("(a?)", 300) + "(?<x>b)", "b", R"(matched {"x":"b"})",
         kRegexRefused + "The pattern has 301 capture groups"},
        {"length at the limit", times("a", kMaxPatternBytes), "a", "no match", "no match"},
        {"length one over", times("a", kMaxPatternBytes + 1), "a",
         kGrokRefused + "The pattern is longer than the limit of 262144 bytes",
         kRegexRefused + "The pattern is longer than the limit of 262144 bytes"},
        // The regex engine refuses nested counts past 1000 itself.
        {"repetitions at the limit", "(?:a{1000}){1000}", "b", "no match",
         kRegexRefused + "invalid repetition size"},
        {"repetitions one over", "(?:a{1000}){1001}", "b",
         kGrokRefused +
             "The pattern's counted repetitions make it longer than the limit of 1000000 elements",
         kRegexRefused +
             "The pattern's counted repetitions make it longer than the limit of 1000000 elements"},
    };
    // Both processors get the same input and pattern, so a row also records where the two engines
    // differ.
    for (const Case& c : cases) {
        const std::string grok = outcome_text(grok::parse_inline(c.input, c.pattern, {}));
        EXPECT_EQ(starts(grok, c.grok), c.grok) << c.label;
        const std::string regex = outcome_text(regex::parse(c.input, c.pattern));
        EXPECT_EQ(starts(regex, c.regex), c.regex) << c.label;
    }
}

TEST(PatternBounds, MultiLineStartPatternsAreRefusedLikeProcessors) {
    for (auto type : {MultilinePatternType::Grok, MultilinePatternType::Regex}) {
        auto refused = pipeline::MultilineMatcher::compile(nested(20'000), type);
        // ASSERT is needed here because `error()` is read next and is only meaningful when
        // compilation was refused.
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().find("deeper than the limit of 128"), std::string::npos);
    }
}

TEST(PatternBounds, EveryDefaultDefinitionCompilesWellWithinTheLimits) {
    // Holds the largest value of each field separately, so the maxima may come from different
    // definitions.
    PatternShape widest;
    for (const auto& [name, expression] : grok::default_library()) {
        const std::string pattern = "%{" + std::string(name) + "}";
        auto compiled = grok::compile(pattern, {});
        ASSERT_TRUE(compiled) << name << ": " << compiled.error();
        // The shape is taken from the expanded text, because the short `%{...}` reference says
        // nothing about the size of what it stands for.
        auto expanded = grok::expand(pattern, {});
        ASSERT_TRUE(expanded) << name;
        const PatternShape shape = measure_pattern(*expanded);
        widest.depth = std::max(widest.depth, shape.depth);
        widest.named_groups = std::max(widest.named_groups, shape.named_groups);
        widest.repeated_size = std::max(widest.repeated_size, shape.repeated_size);
        EXPECT_LE(expanded->size() * 8, kMaxPatternBytes) << name;
    }
    // The factors keep headroom for patterns that combine several definitions: depth may reach 32
    // of 128, named groups 171 of 256 (171 * 3 / 2 rounds down to 256), and repeated size 10,000
    // of 1,000,000.
    EXPECT_LE(widest.depth * 4, kMaxNestingDepth);
    EXPECT_LE(widest.named_groups * 3 / 2, kMaxCaptureGroups);
    EXPECT_LE(widest.repeated_size * 100, kMaxRepeatedSize);
}

TEST(PatternBounds, ShapeCountsGroupsDepthAndRepetitions) {
    struct Case {
        const char* pattern;
        std::size_t depth;
        std::size_t plain;
        std::size_t named;
        std::uint64_t repeated;
    };
    // Repeated size counts elements after expansion, taking the upper bound of a count, or the
    // lower one when it is open: `a{3}b{2,5}c{4,}d{,6}` gives 3 + 5 + 4 + 6 = 18. Both sides of an
    // alternation add up, so `((a)|(b)){5}c` gives 2 * 5 + 1 = 11. Parentheses in a class, after a
    // backslash or in a comment open no group.
    const Case cases[] = {
        {"abc", 0, 0, 0, 3},
        {"(a)(?:b)(?<n>c)(?'m'd)(?P<p>e)", 1, 1, 3, 5},
        {"(?=a)(?<=b)(?<!c)(?!d)(?>e)(?i)(?i-m:f)(?#comment (x)", 1, 0, 0, 7},
        {"[(]\\((a)", 1, 1, 0, 3},
        {"a{3}b{2,5}c{4,}d{,6}", 0, 0, 0, 3 + 5 + 4 + 6},
        {"(?:ab){10}", 1, 0, 0, 20},
        {"(?:(?:a){10}){10}", 2, 0, 0, 100},
        {"((a)|(b)){5}c", 2, 3, 0, 11},
        {"a{x}", 0, 0, 0, 4},  // a brace that opens no count is text
        {"a|b|c", 0, 0, 0, 3},
    };
    for (const Case& c : cases) {
        const PatternShape s = measure_pattern(c.pattern);
        EXPECT_EQ(s.depth, c.depth) << c.pattern;
        EXPECT_EQ(s.plain_groups, c.plain) << c.pattern;
        EXPECT_EQ(s.named_groups, c.named) << c.pattern;
        EXPECT_EQ(s.repeated_size, c.repeated) << c.pattern;
    }
}

TEST(PatternBounds, OutlineOfDeepNestingStopsInsteadOfRecursing) {
    // Callers refuse such patterns first; the outline must still not run
    // off the stack when handed one.
    const auto outline = outline_regex(times("(", 200'000) + "(?<x>a)" + times(")", 200'000));
    // The named group sits at the very centre, so an empty list shows that the outline gave up
    // before reaching it.
    EXPECT_TRUE(outline.named_groups.empty());
}

TEST(GrokProcessor, ASearchThatWatchesTheClockFindsWhatAPlainOneFinds) {
    // Long enough for this pattern to be searched with the clock: the
    // leftmost match, thousands of bytes in, and its captures are the same.
    // Attempts before it fail at once, so the search takes no time at all.
    const std::string line = std::string(4000, 'z') + std::string(2000, 'a') + "c";
    EXPECT_EQ(outcome_text(grok::parse_inline(line, "(?<m>(?:[ab]{1000}){2})c", {})),
              "matched {\"m\":\"" + std::string(2000, 'a') + "\"}");
    // Here the capture sits in the second alternative; the line has no `x`, so only that branch
    // can match.
    EXPECT_EQ(outcome_text(grok::parse_inline(line, "(?:x|(?<m>(?:[ab]{1000}){2}))c", {})),
              "matched {\"m\":\"" + std::string(2000, 'a') + "\"}");
    // The anchor must still hold: the line now starts with `x`, so the run of `a` further in may
    // not be found.
    EXPECT_EQ(outcome_text(grok::parse_inline("x" + line, "^(?<m>(?:[ab]{1000}){2})c", {})),
              "no match");
}

TEST(GrokProcessor, ASearchPastItsTimeBudgetGivesNoMatchPromptly) {
    // No retries at all, so only the time budget ends it: without it, minutes.
    const std::string line(1 << 20, 'a');
    const auto start = Clock::now();
    EXPECT_EQ(outcome_text(grok::parse_inline(line, "(?:a{1000}){100}b", {})), "no match");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
}

TEST(RegexProcessor, ASearchBeyondTheWorkBudgetIsNotRun) {
    // The automaton's states multiply: about 7 s on a 1 MiB line if run.
    const std::string pattern = "(?P<x>(?:a|b)*a(?:a|b){1000})";
    // The fixed seed gives the same line on every run.
    std::mt19937 rng(3);
    std::string line(1 << 20, 'a');
    for (auto& c : line)
        c = (rng() & 1) ? 'a' : 'b';
    const auto start = Clock::now();
    // A random line this long does contain matches, so `no match` here comes from the budget and
    // not from the text.
    EXPECT_EQ(outcome_text(regex::parse(line, pattern)), "no match");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    // The same pattern on a line it can afford still matches.
    const std::string shorter = line.substr(0, 2000);
    // Only the start is compared because the captured text is long. A match needs an `a` with 1000
    // letters after it, so one among the first 1000 of these 2000 letters is enough.
    EXPECT_EQ(starts(outcome_text(regex::parse(shorter, pattern)), "matched"), "matched");
}
