/*
 * Checks the two commands that try out a processor before it is saved, mostly through tables of
 * request text and expected reply text. test_processor_config splits its input into lines and
 * answers with one result per line, while test_processor_pattern matches the input as a whole and
 * gives one result. An unusable kind or a missing pattern fails the command; a pattern that does
 * not compile is reported inside a normal reply with matched false. The last tests use patterns
 * that are costly or too deep and expect an answer with a reason.
 */
#include <gtest/gtest.h>

#include <vector>

#include "definition_fixture.hpp"

namespace tarnwick::testing {
namespace {

// One row of a table: a label for failure messages, the request's JSON, and the reply as text,
// which starts with "ok " or "error ".
struct Case {
    const char* label;
    const char* args;
    const char* answer;
};

using ProcessorTests = DefinitionCommands;

// Lines are trimmed and blank ones dropped, so "  {"a":1}  \r\nnope" gives results for {"a":1} and
// nope. A match alone is not enough: (?<a>x)|y does match "y", but no named group took part, so
// matched is false. A group that took part with empty text is kept as "", while one that took no
// part has no key.
TEST_F(ProcessorTests, ConfigTestByKindLineByLine) {
    // Rows whose pattern has a group ending right before a quote use the raw string delimiter J,
    // because )" would otherwise end the literal.
    const std::vector<Case> cases{
        {"unknown kind", R"({"processorType":"xml","testInput":"a"})",
         "error Unknown processor type: xml"},
        {"kinds are case-sensitive", R"({"processorType":"JSON","testInput":"a"})",
         "error Unknown processor type: JSON"},
        {"grok needs a pattern", R"({"processorType":"grok","testInput":"a"})",
         "error Grok parser requires a pattern"},
        {"null counts as absent", R"({"processorType":"regex","pattern":null,"testInput":"a"})",
         "error Regex parser requires a pattern"},
        {"kind checked before the lines", R"({"processorType":"grok","testInput":""})",
         "error Grok parser requires a pattern"},
        {"only blank lines", R"({"processorType":"json","testInput":"\n  \r\n\t\n"})", "ok []"},
        {"json trimmed", R"({"processorType":"json","testInput":"  {\"a\":1}  \r\nnope"})",
         R"(ok [{"line":"{\"a\":1}","matched":true,"parsed":{"a":1},"error":null},)"
         R"({"line":"nope","matched":false,"parsed":null,"error":"Invalid JSON"}])"},
        {"logfmt", R"({"processorType":"logfmt","pattern":"ignored","testInput":"a=1\n= ="})",
         R"(ok [{"line":"a=1","matched":true,"parsed":{"a":1},"error":null},)"
         R"({"line":"= =","matched":false,"parsed":null,"error":"No key=value pairs found"}])"},
        {"regex: empty capture versus a group that took no part",
         R"J({"processorType":"regex","pattern":"(?<b>x*)y|(?<a>z)","testInput":"y\nz"})J",
         R"(ok [{"line":"y","matched":true,"parsed":{"b":""},"error":null},)"
         R"({"line":"z","matched":true,"parsed":{"a":"z"},"error":null}])"},
        {"regex: only the group of the other branch",
         R"J({"processorType":"regex","pattern":"(?<a>x)|y","testInput":"y"})J",
         R"(ok [{"line":"y","matched":false,"parsed":null,"error":"No named groups captured"}])"},
        {"regex: no match, unanchored search",
         R"J({"processorType":"regex","pattern":"(?P<n>\\d+)","testInput":"id 42\nnone"})J",
         R"(ok [{"line":"id 42","matched":true,"parsed":{"n":"42"},"error":null},)"
         R"({"line":"none","matched":false,"parsed":null,"error":"Pattern did not match"}])"},
        {"regex: empty pattern is present",
         R"({"processorType":"regex","pattern":"","testInput":"a"})",
         R"(ok [{"line":"a","matched":false,"parsed":null,"error":"No named groups captured"}])"},
        {"grok: empty pattern is present and the lines run",
         R"({"processorType":"grok","pattern":"","testInput":"a"})",
         R"(ok [{"line":"a","matched":false,"parsed":null,"error":"grok pattern compilation failed: )"},
        {"grok: additional definitions",
         R"({"processorType":"grok","pattern":"%{LEVEL:level} %{INT:n}",)"
         R"("additionalPatterns":[{"name":"LEVEL","pattern":"INFO|WARN"}],"testInput":"WARN 7\nDEBUG 1"})",
         R"(ok [{"line":"WARN 7","matched":true,"parsed":{"level":"WARN","n":"7"},"error":null},)"
         R"({"line":"DEBUG 1","matched":false,"parsed":null,"error":"Pattern did not match"}])"},
        {"bad additional pattern is a binding error",
         R"({"processorType":"grok","pattern":"x","additionalPatterns":[{"name":"A"}],"testInput":"x"})",
         "error invalid args `additionalPatterns` for command `test_processor_config`: "},
    };
    for (const auto& c : cases) {
        // Each row is compared at least by its start. substr() cuts to what is there, so a reply
        // shorter than expected fails the comparison and does not throw.
        const std::string got = answer("test_processor_config", c.args);
        const std::string want = c.answer;
        EXPECT_EQ(got.substr(0, want.size()), want) << c.label;
        // Rows ending in ": " give the fixed start of a text whose rest is another's.
        if (!want.ends_with(": ")) {
            EXPECT_EQ(got, want) << c.label;
        }
    }
}

// A pattern that does not compile does not fail the command: all three lines get a result, and
// each carries the text of the first.
TEST_F(ProcessorTests, InvalidRegexGivesEveryLineTheSameError) {
    const auto results = value("test_processor_config",
                               R"({"processorType":"regex","pattern":"(","testInput":"a\nb\nc"})")
                             .as_array();
    // Stops the test here if the count is wrong, since results[0] is read next.
    ASSERT_EQ(results.size(), 3u);
    const auto& first = results[0].at("error").as_string();
    EXPECT_EQ(std::string_view(first).rfind("Invalid regex: ", 0), 0u) << first;
    for (const auto& r : results) {
        EXPECT_EQ(r.at("matched"), false);
        EXPECT_EQ(r.at("error"), results[0].at("error"));
    }
}

// The newline in b\n(?<c>c) can match only because the input "a\nb\nc" is not split, and the
// leading space in " x" is captured because nothing is trimmed. Only regex and grok are accepted
// here; json and logfmt are refused even with a pattern given.
TEST_F(ProcessorTests, PatternTestOnTheWholeInput) {
    const std::vector<Case> cases{
        {"json is refused", R"({"processorType":"json","pattern":"x","input":"{}"})",
         "error Unsupported processor type for pattern test: json"},
        {"logfmt is refused", R"({"processorType":"logfmt","pattern":"x","input":"a=1"})",
         "error Unsupported processor type for pattern test: logfmt"},
        {"pattern required", R"({"processorType":"grok","input":"x"})",
         "error invalid args `pattern` for command `test_processor_pattern`: command "
         "test_processor_pattern missing required key pattern"},
        {"regex across lines",
         R"J({"processorType":"regex","pattern":"b\\n(?<c>c)","input":"a\nb\nc"})J",
         R"(ok {"matched":true,"parsed":{"c":"c"},"error":null})"},
        {"input not trimmed", R"J({"processorType":"regex","pattern":"^(?<s> )","input":" x"})J",
         R"(ok {"matched":true,"parsed":{"s":" "},"error":null})"},
        {"grok with an additional definition",
         R"({"processorType":"grok","pattern":"%{CODE:code}",)"
         R"("additionalPatterns":[{"name":"CODE","pattern":"E\\d+"}],"input":"failed E42"})",
         R"(ok {"matched":true,"parsed":{"code":"E42"},"error":null})"},
        {"grok that did not match",
         R"({"processorType":"grok","pattern":"^%{INT:n}$","input":"x"})",
         R"(ok {"matched":false,"parsed":null,"error":"Pattern did not match"})"},
    };
    // Full equality for every row: the prefix rule of the config table does not apply here.
    for (const auto& c : cases)
        EXPECT_EQ(answer("test_processor_pattern", c.args), c.answer) << c.label;

    // The undefined name NOWHERE shows up when the pattern is compiled, and comes back as a result
    // with matched false and nothing parsed. Only the start of the message is fixed, so the test
    // does not depend on the wording after it.
    const auto undefined =
        value("test_processor_pattern",
              R"({"processorType":"grok","pattern":"%{NOWHERE:x}","input":"x"})");
    EXPECT_EQ(undefined.at("matched"), false);
    EXPECT_TRUE(undefined.at("parsed").is_null());
    EXPECT_EQ(std::string_view(undefined.at("error").as_string())
                  .rfind("grok pattern compilation failed: ", 0),
              0u)
        << undefined;
}

TEST_F(ProcessorTests, PathologicalGrokPatternEndsAtTheRetryLimit) {
    // Exponential backtracking without a limit; the engine's limit makes it
    // a plain no match, so the call returns.
    const std::string line = std::string(64, 'a') + "!";
    const auto r = value("test_processor_pattern", R"({"processorType":"grok",)"
                                                   R"("pattern":"^(?:\\w+\\s?)*$","input":")" +
                                                       line + "\"}");
    EXPECT_EQ(r.at("matched"), false);
    EXPECT_EQ(r.at("error"), "Pattern did not match");
}

// A refusal is still a successful command: each row expects matched false and the reason in the
// error field, compared in full.
TEST_F(ProcessorTests, PatternsPastTheLimitsAreRefusedWithTheReason) {
    // 20,000 nested groups around one letter, far past the limit of 128. Parentheses need no
    // escaping in JSON, so the pattern can be spliced in directly.
    const std::string deep = std::string(20'000, '(') + "a" + std::string(20'000, ')');
    // Shared by the first two rows: regex puts "Invalid regex: " before it, grok wraps it in
    // quotes after its own text.
    const std::string depth = "The pattern nests groups deeper than the limit of 128";
    // Holds std::string where Case holds pointers, because these requests and messages are put
    // together at run time and the row has to own them.
    struct Row {
        const char* label;
        std::string args;
        std::string error;
    };
    // The last row has a different cause from the others: its groups are shallow, but a repeat of
    // 1000 meets an input of 100,000 characters, so the message speaks of the input's length and
    // not of an invalid pattern.
    const Row rows[] = {
        {"regex pattern test",
         R"({"processorType":"regex","pattern":")" + deep + R"(","input":"a"})",
         "Invalid regex: " + depth},
        {"grok pattern test", R"({"processorType":"grok","pattern":")" + deep + R"(","input":"a"})",
         "grok pattern compilation failed: Something unexpected happened during the "
         "compilation phase: \"" +
             depth + "\""},
        {"regex on an input too long for it",
         R"J({"processorType":"regex","pattern":"(?<x>(?:a|b)*a(?:a|b){1000})","input":")J" +
             std::string(100'000, 'a') + "\"}",
         "The input is too long for this pattern to be searched in time"},
    };
    for (const Row& row : rows) {
        const auto r = value("test_processor_pattern", row.args);
        EXPECT_EQ(r.at("matched"), false) << row.label;
        EXPECT_EQ(r.at("error"), boost::json::value(row.error)) << row.label;
    }
}

}  // namespace
}  // namespace tarnwick::testing
