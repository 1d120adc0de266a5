/*
 * Checks regex parsing by the text of its outcome: named groups that took part in the match become
 * string fields. A pattern without named groups counts as no match even where it fits the input.
 * Group names may be written in two ways, and the rewriting of one into the other is checked by
 * itself.
 */
#include <gtest/gtest.h>

#include "log_parser/regex.hpp"
#include "outcome_text.hpp"

using namespace tarnwick::log_parser;
using tarnwick::log_parser::testing::outcome_text;

TEST(RegexProcessor, NamedGroupsBecomeStringFields) {
    struct Case {
        const char* label;
        const char* pattern;
        const char* input;
        const char* result;
    };
    // A group that took no part is left out, while one that matched nothing stays as an empty
    // string. `^` and `$` hold at the ends of the whole input unless `(?m)` is set.
    const Case cases[] = {
        {"named groups", R"((?P<level>\w+): (?P<code>\d+))", "x ERROR: 42 y",
         R"(matched {"code":"42","level":"ERROR"})"},
        {"angle-bracket names", R"((?<level>\w+): (?<code>\d+))", "ERROR: 42",
         R"(matched {"code":"42","level":"ERROR"})"},
        {"no named groups", R"((\w+): (\d+))", "ERROR: 42", "no match"},
        {"optional group absent", R"((?P<a>a)(?P<b>b)?)", "a", R"(matched {"a":"a"})"},
        {"empty capture kept", R"((?P<a>x*)y)", "y", R"(matched {"a":""})"},
        {"no match", R"((?P<a>\d+))", "abc", "no match"},
        {"anchors cover the whole input", R"(^(?P<a>\w+)$)", "one\ntwo", "no match"},
        {"multi-line mode when asked", R"((?m)^(?P<a>two)$)", "one\ntwo", R"(matched {"a":"two"})"},
        {"unclosed group", R"((?P<a>\d+)", "1",
         "error: grok pattern compilation failed: missing ): (?P<a>\\d+"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome_text(regex::parse(c.input, c.pattern)), c.result) << c.label;
}

TEST(RegexProcessor, RewritesOnlyRealNamedGroups) {
    struct Case {
        const char* label;
        const char* pattern;
        const char* rewritten;
    };
    // A `]` right after `[` is a literal, so in `[](?<a>]` the class runs to the last bracket and
    // nothing is rewritten.
    const Case cases[] = {
        {"named group", "(?<a>x)", "(?P<a>x)"},
        {"look-behind untouched", "(?<=a)(?<!b)", "(?<=a)(?<!b)"},
        {"escaped parenthesis", R"(\(?<a>)", R"(\(?<a>)"},
        {"inside a class", "[(?<a>]", "[(?<a>]"},
        {"bracket first in a class", "[](?<a>]", "[](?<a>]"},
        {"after a class", "[a](?<b>c)", "[a](?P<b>c)"},
        {"already P form", "(?P<a>x)", "(?P<a>x)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(regex::rewrite_named_groups(c.pattern), c.rewritten) << c.label;
}

TEST(RegexProcessor, RecentPatternsOfAThreadGiveTheirOwnResults) {
    // More distinct patterns than a thread keeps at hand, in turns.
    const std::string digits = "1234567890123";
    // Later rounds return to patterns met before. Width 3 must give "123"; another length would
    // mean that another pattern was used.
    for (int round = 0; round < 3; ++round)
        for (int width = 1; width <= 12; ++width) {
            const std::string pattern = "(?P<n>\\d{" + std::to_string(width) + "})";
            EXPECT_EQ(
                outcome_text(regex::parse(digits, pattern)),
                R"(matched {"n":")" + digits.substr(0, static_cast<std::size_t>(width)) + "\"}")
                << width;
        }
}
