/*
 * Checks the plain-text query language from its tokens to its answers, and the lower-casing and
 * substring searches beneath it. QueryEngine::prepare turns a search into tokens, which evaluate
 * applies to a text without regard to case, and evaluate_json_text applies to a JSON value. Both
 * must give the same answer for the same value, so the JSON search is compared with a search of
 * the written-out text.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "search/lowercase.hpp"
#include "search/plain_text_search.hpp"
#include "util/json_writer.hpp"

using namespace tarnwick;
using namespace tarnwick::search;

TEST(PlainTextSearch, EvaluatesTexts) {
    // AND binds tighter than OR: "a OR b AND c" means a or (b and c), so the text "b" does not
    // match. Without an operator between them the second operand and all after it are ignored, so
    // "a b OR c" asks only for a. A search with no tokens and a lone NOT match any text, while an
    // AND that lacks an operand matches none. Regexes see the lower-cased text, so a capital in
    // the pattern cannot match unless the pattern itself ignores case.
    const struct {
        const char* label;
        const char* search;
        const char* text;
        bool expected;
    } cases[] = {
        {"no tokens", "  \t ", "anything", true},
        {"word any case", "error", "an ERROR here", true},
        {"word missing", "error", "all good", false},
        {"phrase keeps blanks", "\"connection refused\"", "Connection refused by peer", true},
        {"phrase order", "\"connection refused\"", "refused connection", false},
        {"phrase single blank", "\"connection refused\"", "connection  refused", false},
        {"two words: only the first counts", "alpha beta", "alpha only", true},
        {"two words: first missing", "alpha beta", "beta only", false},
        {"and operator", "alpha and beta", "alpha beta", true},
        {"AND operator", "alpha AND beta", "alpha only", false},
        {"And operator", "alpha And beta", "alpha beta", true},
        {"quoted and is a phrase", "alpha \"and\" beta", "alpha", true},
        {"NOT word", "NOT error", "all good", true},
        {"NOT word present", "not error", "an error", false},
        {"two NOTs cancel", "NOT NOT error", "an error", true},
        {"lone NOT", "NOT", "anything", true},
        {"dangling AND", "error AND", "an error", false},
        {"leading AND", "AND error", "an error", false},
        {"OR", "alpha OR beta", "only beta", true},
        {"OR neither", "alpha OR beta", "gamma", false},
        {"OR of AND groups", "a OR b AND c", "b", false},
        {"OR of AND groups 2", "x AND y OR z", "z", true},
        {"regex on lower-cased text", "r\"err.r\"", "ERROR", true},
        {"upper-case regex misses", "r\"ERR\"", "ERROR", false},
        {"case-insensitive flag", "r\"(?i)ERR\"", "ERROR", true},
        {"bad regex", "r\"(\"", "(", false},
        {"R is a word", "R\"x\"", "r\"x\"", true},
        {"r at end is a word", "r", "R", true},
        {"word starting with r", "rain", "RAIN", true},
        {"parenthesis is part of word", "(error", "an (error)", true},
        {"parenthesis word missing", "(error", "an error", false},
        {"phrase glued to word", "\"ab\"cd", "xx ab", true},
        {"unclosed phrase runs to end", "\"a b", "xa b", true},
        {"empty phrase", "\"\"", "", true},
        {"unicode white space separates", "alpha\u00a0beta", "alpha", true},
        {"unicode case", "ÉCOLE", "école", true},
        {"operators after incomplete expression ignored", "a b OR c", "c", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(QueryEngine::prepare(c.search).evaluate(c.text), c.expected) << c.search;
    }
}

TEST(PlainTextSearch, TokenisesAsWritten) {
    // A closing quote ends its token even with no blank after it, so d becomes a term of its own.
    // Only a small r opens a regex; R"y" stays a term and keeps its quotes.
    const auto q = QueryEngine::prepare("a \"b c\"d r\"x+\" OR not R\"y\"");
    using K = SearchToken::Kind;
    const std::vector<std::pair<K, std::string>> expected = {
        {K::Term, "a"}, {K::Phrase, "b c"}, {K::Term, "d"},     {K::Regex, "x+"},
        {K::Or, ""},    {K::Not, ""},       {K::Term, "R\"y\""}};
    // Must stop the test on a mismatch, as the loop indexes both lists by the expected size.
    ASSERT_EQ(q.tokens().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(q.tokens()[i].kind, expected[i].first) << i;
        EXPECT_EQ(q.tokens()[i].text, expected[i].second) << i;
    }
}

// The JSON form is searched token by token when it can be; that must agree
// with searching the written-out text.
TEST(PlainTextSearch, JsonSearchAgreesWithWrittenText) {
    // The values hold what makes the written text differ from the stored one: escapes, nested
    // keys, numbers in several notations and letters whose lower case has another length.
    const char* values[] = {
        R"({"message":"Timeout","level":"ERROR","n":12,"f":1.5,"ok":true,"z":null})",
        R"({"tab":"x\tab","quote":"say \"hi\"","nested":{"k":[1,"Two",{"Deep":"V"}]}})",
        R"({"kelvin":"\u212a","dot":"\u0130x","big":1e21,"neg":-3})",
        R"({})",
    };
    const char* searches[] = {"timeout",   "error",
                              "12",        "1.5",
                              "true",      "null",
                              "tab",       "\\t",
                              "hi",        "\"hi",
                              "deep",      "two",
                              "k",         "ix",
                              "1e+21",     "1e21",
                              "-3",        "\"level\":\"error\"",
                              "{",         "}",
                              ":",         "ok\":true",
                              "i̇x",        "xyz",
                              "r\"\\d+\"", "r\"^\\{\"",
                              "NOT error", "error OR nothing"};
    for (const char* v : values) {
        const auto value = boost::json::parse(v);
        const std::string text = json::to_text(value);
        for (const char* s : searches) {
            const auto q = QueryEngine::prepare(s);
            // Compares the two searches with each other and not with a fixed answer, so a row
            // needs no expected value.
            EXPECT_EQ(q.evaluate_json_text(value), q.evaluate(text)) << s << " on " << text;
        }
    }
}

TEST(Lowercase, MapsFullUnicode) {
    // The last sigma becomes the ordinary small one too, not the form used at the end of a word:
    // the mapping looks at one character at a time.
    EXPECT_EQ(to_lower("ABC Ünï ΣΑΣ"), "abc ünï σασ");
    // Two bytes become three here, and the Kelvin sign below shrinks from three to one, so offsets
    // in the lowered text do not hold for the original.
    EXPECT_EQ(to_lower("\u0130"), "i\u0307");
    EXPECT_EQ(to_lower("\u212a"), "k");
    EXPECT_EQ(to_lower("\xff\xfe A"), "\xff\xfe a");  // invalid bytes stay
    EXPECT_EQ(to_lower("\U00010400"), "\U00010428");  // Deseret
}

// The vector searches against a plain reference, at every alignment.
TEST(Lowercase, SubstringSearchesAgreeWithReference) {
    std::string hay;
    for (int i = 0; i < 200; ++i)
        hay += "ab\"c:D,e"[static_cast<std::size_t>(i * 7 % 8)];
    const std::string needles[] = {"a",    "\"c",  "b\"c:d", "e\"",        "xyz",
                                   "d,ea", "\"c:", ":d,e\"", "ab\"c:d,eab"};
    // Moving the start by one byte at a time shifts the view through the alignments. The longest
    // view ends at 39 + 160 = 199, still inside the 200 characters.
    for (std::size_t start = 0; start < 40; ++start) {
        // Includes the empty text, and 17 and 33, which leave one byte over after blocks of 16 or
        // 32.
        for (std::size_t len : {0ul, 5ul, 17ul, 33ul, 160ul}) {
            const std::string_view h = std::string_view(hay).substr(start, len);
            const std::string lower = to_lower(h);
            for (const auto& n : needles) {
                // The needles are already in lower case, so a find in the lowered text is a fair
                // reference.
                EXPECT_EQ(contains_ascii_ci(h, n), lower.find(n) != std::string::npos)
                    << h << " / " << n;
                // This search is exact, so its reference is the view as it stands: a needle with a
                // small d must not match the capital D.
                EXPECT_EQ(contains_bytes(h, n), h.find(n) != std::string::npos) << h << " / " << n;
            }
        }
    }
}
