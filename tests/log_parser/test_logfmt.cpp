/*
 * Checks how the logfmt processor splits a line into keys and values and which JSON type each
 * value gets. A single table feeds `logfmt::parse` and compares the flattened outcome, in which
 * keys come out sorted whatever their order in the line.
 */
#include <gtest/gtest.h>

#include "log_parser/logfmt.hpp"
#include "outcome_text.hpp"

using namespace tarnwick::log_parser;
using tarnwick::log_parser::testing::outcome_text;

TEST(LogfmtProcessor, ReadsPairsAndTypes) {
    struct Case {
        const char* label;
        const char* input;
        const char* result;
    };
    // Only unquoted values are typed: `42` in quotes stays text. Integers up to
    // 9223372036854775807 stay exact, and one more becomes a double. An exponent too large for a
    // double (`1e999`) leaves the text as it is, while one too small (`1e-400`) gives 0.0. A bare
    // key becomes true, but `a=` gives an empty string. The input with the wide space is split
    // into two literals because `\x83b` would be read as one hex escape.
    const Case cases[] = {
        {"mixed values, sorted keys", R"(level=info msg="hello world" n=3 r=0.5 flag)",
         R"(matched {"flag":true,"level":"info","msg":"hello world","n":3,"r":0.5})"},
        {"bare words", "alpha beta ", R"(matched {"alpha":true,"beta":true})"},
        {"last value wins", "a=1 a=2", R"(matched {"a":2})"},
        {"leading equals ignored", "=a=1 ==b", R"(matched {"a":1,"b":true})"},
        {"empty value", "a= b=1", R"(matched {"a":"","b":1})"},
        {"empty value at end", "a=", R"(matched {"a":""})"},
        {"integers", "a=007 b=+5 c=-0 d=9223372036854775807",
         R"(matched {"a":7,"b":5,"c":0,"d":9223372036854775807})"},
        {"beyond i64 is a double", "a=9223372036854775808",
         R"(matched {"a":9.223372036854776e18})"},
        {"doubles", "a=1e3 b=.5 c=1. d=-2.5E-1 e=1e-400",
         R"(matched {"a":1000.0,"b":0.5,"c":1.0,"d":-0.25,"e":0.0})"},
        {"texts that are not numbers", "a=inf b=nan c=1e999 d=True e=- f=+ g=1e h=0x10 i=Infinity",
         R"(matched {"a":"inf","b":"nan","c":"1e999","d":"True","e":"-","f":"+","g":"1e","h":"0x10","i":"Infinity"})"},
        {"literals", "a=true b=false c=null", R"(matched {"a":true,"b":false,"c":null})"},
        {"quoted number stays text", R"(a="42")", R"(matched {"a":"42"})"},
        {"escapes", R"(a="say \"hi\"\n" b="x\\y" c="\x" d="\t\r")",
         R"(matched {"a":"say \"hi\"\n","b":"x\\y","c":"\\x","d":"\t\r"})"},
        {"unclosed quote runs to the end", R"(a="open to end)", R"(matched {"a":"open to end"})"},
        {"backslash at the very end dropped", "a=\"x\\", R"(matched {"a":"x"})"},
        {"key right after a quoted value", R"(a="x"b=2)", R"(matched {"a":"x","b":2})"},
        {"equals and quotes inside an unquoted value", R"(a=b=c d=e"f)",
         R"(matched {"a":"b=c","d":"e\"f"})"},
        {"quotes in keys", R"("k"=1)", R"(matched {"\"k\"":1})"},
        {"unicode white space separates",
         "a=1\xE2\x80\x83"
         "b=2",
         R"(matched {"a":1,"b":2})"},
        {"only equals and space", " = == ", "no match | No logfmt key=value pairs found"},
        {"empty", "", "no match | No logfmt key=value pairs found"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the label tells
    // which row it was.
    for (const auto& c : cases)
        EXPECT_EQ(outcome_text(logfmt::parse(c.input)), c.result) << c.label;
}
