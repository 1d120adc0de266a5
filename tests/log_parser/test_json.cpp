/*
 * Checks how the JSON processor turns raw text into an outcome, using a table of inputs and a
 * separate test for nesting depth. Each input goes through `json::parse`, and `outcome_text`
 * flattens the outcome to one string, so status, value and message are compared together.
 */
#include <gtest/gtest.h>

#include "log_parser/json.hpp"
#include "outcome_text.hpp"

using namespace tarnwick::log_parser;
using tarnwick::log_parser::testing::outcome_text;

TEST(JsonProcessor, ReadsOneValueOrAStream) {
    struct Case {
        const char* label;
        std::string input;
        const char* result;
    };
    // One value is returned as itself; two or more are wrapped in an array and counted in the
    // message. Unreadable text after a good value is dropped, but at the start it means no match.
    // Numbers and literals need a boundary: `1 2x` gives only 1, while `1[2]` gives two values
    // because a bracket cannot continue a number.
    const Case cases[] = {
        {"white space only", " \n \t ", "no match | Empty input"},
        {"unicode white space only", "\xE2\x80\x83\xC2\xA0", "no match | Empty input"},
        {"object, keys sorted", R"({"b":1,"a":2.5})", R"(matched {"a":2.5,"b":1})"},
        {"object then stray text", R"({"a":1} done)", R"(matched {"a":1})"},
        {"object glued to text", R"({"a":1}done)", R"(matched {"a":1})"},
        {"two objects on two lines", "{\"a\":1}\n{\"b\":2}",
         R"(matched [{"a":1},{"b":2}] | Parsed 2 JSON objects)"},
        {"three numbers", "1 2 3", "matched [1,2,3] | Parsed 3 JSON objects"},
        {"word before object", R"(hello {"a":1})", "no match | No valid JSON found in input"},
        {"string alone", R"("hi")", R"(matched "hi")"},
        {"scalar literals", "true", "matched true"},
        {"null", "  null  ", "matched null"},
        {"address is not two numbers", "127.0.0.1 - -", "no match | No valid JSON found in input"},
        {"date is not a number", "2024-01-15 10:00", "no match | No valid JSON found in input"},
        {"number then bracket", "1[2]", "matched [1,[2]] | Parsed 2 JSON objects"},
        {"number then quote", R"(1"a")", R"(matched [1,"a"] | Parsed 2 JSON objects)"},
        {"stream stops at a glued literal", "1 2x", "matched 1"},
        {"stream stops at bad text", R"({"a":1} {"b":)", R"(matched {"a":1})"},
        {"integer kinds kept", "[-1,18446744073709551615,1.0]",
         "matched [-1,18446744073709551615,1.0]"},
        {"invalid utf-8 in a string", "\"\xFF\"", "no match | No valid JSON found in input"},
        {"malformed", "{\"a\":", "no match | No valid JSON found in input"},
        {"trimmed around", "\xE2\x80\x83{\"a\":1}\xE2\x80\x83", R"(matched {"a":1})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome_text(json::parse(c.input)), c.result) << c.label;
}

TEST(JsonProcessor, NestingDepthLimitIs128) {
    // The brackets balance in both strings, so depth alone separates them: 128 open arrays parse
    // and 129 do not.
    const std::string ok = std::string(128, '[') + std::string(128, ']');
    EXPECT_TRUE(json::parse(ok).matched);
    const std::string deep = std::string(129, '[') + std::string(129, ']');
    EXPECT_EQ(outcome_text(json::parse(deep)), "no match | No valid JSON found in input");
    // A value after a too-deep one is not reached.
    EXPECT_EQ(outcome_text(json::parse("1 " + deep)), "matched 1");
}
