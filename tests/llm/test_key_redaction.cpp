/*
 * Checks that `redact_key` replaces a secret key in text however the key was written there. One
 * table runs literal, JSON-escaped, percent-encoded and line-split forms through it and compares
 * the whole result, including texts that must come back unchanged. The other two tests cover large
 * inputs, where the result must still be exact, and the shortest key that is replaced at all.
 */
#include <gtest/gtest.h>

#include <string>

#include "llm/key_redaction.hpp"

namespace tarnwick::llm {
namespace {

constexpr std::string_view kKey = "sk-SENTINEL/7f3a+9c2e1d";

TEST(KeyRedaction, EveryWrittenFormOfTheKeyIsReplaced) {
    struct Case {
        const char* label;
        std::string text;
        std::string expected;
    };
    // Raw strings hold backslashes as they stand, so `\n` in one is an escaped break of two
    // characters, while in an ordinary literal it is a real line feed. A break is swallowed when
    // it lies inside the key; one in front of the key must survive.
    const Case cases[] = {
        {"literal", "x-api-key: sk-SENTINEL/7f3a+9c2e1d\n", "x-api-key: [redacted]\n"},
        {"inside quotes", R"({"key":"sk-SENTINEL/7f3a+9c2e1d"})", R"({"key":"[redacted]"})"},
        {"JSON's optional slash escape", R"("sk-SENTINEL\/7f3a+9c2e1d")", R"("[redacted]")"},
        {"a JSON string inside a JSON string", R"("{\"k\":\"sk-SENTINEL\\\/7f3a+9c2e1d\"}")",
         R"("{\"k\":\"[redacted]\"}")"},
        {"a \\u escape", R"("sk-SENTINEL\u002f7f3a+9c2e1d")", R"("[redacted]")"},
        {"upper-case \\u escapes for every character",
         R"(\u0073\u006B\u002D\u0053\u0045\u004E\u0054\u0049\u004E\u0045\u004C\u002F)"
         R"(\u0037\u0066\u0033\u0061\u002B\u0039\u0063\u0032\u0065\u0031\u0064!)",
         "[redacted]!"},
        {"percent-encoded", "GET /v1?key=sk-SENTINEL%2F7f3a%2B9c2e1d HTTP/1.1",
         "GET /v1?key=[redacted] HTTP/1.1"},
        {"percent-encoded in lower case", "key=sk-SENTINEL%2f7f3a%2b9c2e1d&x=1",
         "key=[redacted]&x=1"},
        {"split by a line feed", "key sk-SENTINEL/7f3a\n+9c2e1d end", "key [redacted] end"},
        {"split by CR LF and an indent", "key sk-SENTI\r\n    NEL/7f3a+9c2e1d", "key [redacted]"},
        {"split by an escaped line break", R"("sk-SENTINEL/7f\n3a+9c2e1d")", R"("[redacted]")"},
        {"split by an escaped CR LF", R"("sk-SENTINEL/7f\r\n3a+9c2e1d")", R"("[redacted]")"},
        {"split twice", "sk-SEN\nTINEL/7f3\na+9c2e1d", "[redacted]"},
        {"twice in one text", "a sk-SENTINEL/7f3a+9c2e1d b sk-SENTINEL\\/7f3a+9c2e1d c",
         "a [redacted] b [redacted] c"},
        {"a prefix of the key stays", "sk-SENTINEL/7f3a+9c2e1", "sk-SENTINEL/7f3a+9c2e1"},
        {"a line break before the key stays", "key:\nsk-SENTINEL/7f3a+9c2e1d", "key:\n[redacted]"},
        {"other text stays as it is", "plain \\u0041 %41 text\r\n", "plain \\u0041 %41 text\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(redact_key(c.text, kKey), c.expected) << c.label;
}

// A provider's answer may be large and made to be slow to scan: a long run of
// backslashes or of the key's own beginning is looked at a bounded number of
// times per position, and what stands after it is still found.
TEST(KeyRedaction, LongRunsAreScannedWithinBoundedWork) {
    const std::string backslashes(std::size_t{4} << 20, '\\');
    // The slash after the backslashes could end an escaped slash, but the key starts with `s`, so
    // the run and its slash must both stay.
    const std::string escaped = backslashes + "/" + std::string(kKey);
    const std::string redacted = redact_key(escaped, kKey);
    EXPECT_EQ(redacted.size(), backslashes.size() + 1 + kRedacted.size());
    EXPECT_TRUE(redacted.ends_with(std::string("/") + std::string(kRedacted)));
    std::string prefixes;
    // Each repeat holds the first 22 of the key's 23 characters and then a space, so a comparison
    // fails at the very last character, 100,000 times over.
    for (int i = 0; i < 100000; ++i)
        prefixes += std::string(kKey.substr(0, kKey.size() - 1)) + " ";
    EXPECT_EQ(redact_key(prefixes + std::string(kKey), kKey), prefixes + std::string(kRedacted));
}

TEST(KeyRedaction, ShortKeysAreNoKeys) {
    // Five characters are too few and six are enough. An empty key must return the text as it is.
    EXPECT_EQ(redact_key("a b c abcde", "abcde"), "a b c abcde");
    EXPECT_EQ(redact_key("a b c abcdef", "abcdef"), "a b c [redacted]");
    EXPECT_EQ(redact_key("text", ""), "text");
}

}  // namespace
}  // namespace tarnwick::llm
