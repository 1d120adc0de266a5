/*
 * Feeds query texts through parsing and evaluation against small JSON entries or plain texts, and
 * compares each yes/no answer with tables of expected results. JSON rows go through eval_json,
 * which parses the query, builds a CompiledQuery from it and evaluates the parsed entry;
 * plain-text rows hand the parsed query to evaluate_text. Rows share no state of their own, so
 * they can be added or reordered freely. The remaining tests call the value matcher and the
 * free-text search without a parser, and evaluate one parsed query from several threads at once.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <thread>

#include "query_engine/query_evaluator.hpp"
#include "query_parser/query_parser.hpp"
#include "search/regex_cache.hpp"

using namespace tarnwick;
using namespace tarnwick::query_engine;

namespace {

// The pointers refer to string literals, so a row owns nothing and can be copied cheaply.
struct EvalCase {
    const char* label;
    const char* query;
    // Must be well-formed, because boost::json::parse throws on bad input and that would end the
    // whole table at this row. In raw literals an escape such as \n reaches the JSON parser as two
    // characters and is decoded there.
    const char* entry;  // JSON value
    bool expected;
};

// A query that does not parse is reported here and then answered with false, so a row that expects
// false cannot pass by accident through a typing error in its query. EXPECT_TRUE is needed since
// the ASSERT macros only work in functions returning void.
bool eval_json(const char* query, const char* entry) {
    auto q = query_parser::parse_query(query);
    EXPECT_TRUE(q) << query;
    if (!q)
        return false;
    // The compiled query is a temporary used within this one expression, while q stays alive in
    // the enclosing scope, so nothing compiled from it is used after q is gone.
    return CompiledQuery(*q).evaluate_json(boost::json::parse(entry));
}

}  // namespace

// The kind of a value decides before its content does: status=200 accepts 200 and 200.0 but not
// "200". A colon means substring, and only for a quoted string, so level:"err" finds "an error"
// while the bare level:error matches nothing. A path that yields no value fails both = and !=, yet
// NOT missing=x is true because NOT flips the finished result. With [*] one fitting element is
// enough, so tags[*]!=a holds for ["a","b"] thanks to "b".
TEST(QueryEvaluator, MatchesJsonValues) {
    // Free text ignores case in strings and looks at scalars by their printed form, so 500 is
    // found inside 1500. Booleans are stricter: TRUE finds the string "true" but not the boolean.
    // Member names and nulls are not searched, which is why an empty quoted text matches {"a":1}
    // but not an entry holding just a null and an empty array. The row code:200abc parses as a
    // number comparison AND the word abc; the word is found, but a colon on a number is false, so
    // the whole is false.
    const EvalCase cases[] = {
        {"exact word", "level=error", R"({"level":"error"})", true},
        {"case matters", "level=error", R"({"level":"ERROR"})", false},
        {"whole value", "level=error", R"({"level":"error1"})", false},
        {"star", "level=err*", R"({"level":"error"})", true},
        {"star does not cross a line feed", "level=err*", R"({"level":"err\nor"})", false},
        {"star in the middle", "level=e*r", R"({"level":"error"})", true},
        {"question mark", "level=e?ror", R"({"level":"error"})", true},
        {"dot is any character", "name=a.b", R"({"name":"axb"})", true},
        {"dot matches itself", "name=a.b", R"({"name":"a.b"})", true},
        {"question mark is one character", "name=a?c", R"({"name":"aéc"})", true},
        {"wildcard on a number", "n=5*", R"({"n":55})", false},
        {"colon with bare word", "level:error", R"({"level":"error"})", false},
        {"colon with string", "level:\"err\"", R"({"level":"an error"})", true},
        {"colon is case-sensitive", "level:\"Err\"", R"({"level":"error"})", false},
        {"colon with empty string", "level:\"\"", R"({"level":"x"})", true},
        {"number equals integer", "status=200", R"({"status":200})", true},
        {"number equals float", "status=200", R"({"status":200.0})", true},
        {"number never equals string", "status=200", R"({"status":"200"})", false},
        {"colon never matches number", "status:200", R"({"status":200})", false},
        {"gte integer", "status>=500", R"({"status":500})", true},
        {"gte float", "status>=500", R"({"status":503.5})", true},
        {"gte string", "status>=500", R"({"status":"503"})", false},
        {"gt", "status>500", R"({"status":500})", false},
        {"lt", "status<500", R"({"status":499})", true},
        {"lte unsigned", "n<=18446744073709551615", R"({"n":18446744073709551615})", true},
        {"gt with word", "status>abc", R"({"status":"abd"})", false},
        {"number then text: no match", "code:200abc", R"({"code":200,"x":"abc"})", false},
        {"small numbers compare with tolerance", "x=0.1", R"({"x":0.1000000000000000055})", true},
        {"boolean true", "ok=true", R"({"ok":true})", true},
        {"boolean false is not true", "ok=true", R"({"ok":false})", false},
        {"string true is not boolean", "ok=true", R"({"ok":"true"})", false},
        {"not equal boolean", "ok!=true", R"({"ok":false})", true},
        {"not equal string", "ok!=true", R"({"ok":"true"})", true},
        {"not equal number", "ok!=true", R"({"ok":1})", true},
        {"not equal null", "ok!=true", R"({"ok":null})", true},
        {"not equal same", "ok!=true", R"({"ok":true})", false},
        {"any array element", "tags[*]=a", R"({"tags":["b","a"]})", true},
        {"one element differs", "tags[*]!=a", R"({"tags":["a","b"]})", true},
        {"wildcard over object", "tags[*]=a", R"({"tags":{"x":"a"}})", true},
        {"wildcard over scalar", "tags[*]=a", R"({"tags":"a"})", false},
        {"missing field equal", "missing=x", R"({"a":1})", false},
        {"missing field not equal", "missing!=x", R"({"a":1})", false},
        {"NOT missing field", "NOT missing=x", R"({"a":1})", true},
        {"key never looks into arrays", "a.b=1", R"({"a":[{"b":1}]})", false},
        {"wildcard then key", "a[*].b=1", R"({"a":[{"b":1}]})", true},
        {"index then key", "a[0].b=1", R"({"a":[{"b":1}]})", true},
        {"index out of range", "a[5]=1", R"({"a":[1,2]})", false},
        {"index on object", "a[0]=1", R"({"a":{"0":1}})", false},
        {"nested wildcards", "a[*][*]=3", R"({"a":[[1],[2,3]]})", true},
        {"anchored regex", "msg=~~\"^err\"", R"({"msg":"error"})", true},
        {"anchored regex misses", "msg=~~\"^err\"", R"({"msg":"an error"})", false},
        {"unanchored regex", "msg=~~\"err\"", R"({"msg":"an error"})", true},
        {"=~ with quoted string", "msg=~\"err\"", R"({"msg":"error"})", false},
        {"bad regex", "msg=~~\"(\"", R"({"msg":"("})", false},
        {"regex never equal", "msg!=~\"x\"", R"({"msg":"x"})", true},
        {"regex on number", "n=~~\"5\"", R"({"n":5})", false},
        {"regex named group", "msg=~~\"(?<w>err)\"", R"({"msg":"error"})", true},
        {"free text any case", "TIMEOUT", R"({"m":"a Timeout here"})", true},
        {"free text TRUE vs boolean", "TRUE", R"({"ok":true})", false},
        {"free text TRUE vs string", "TRUE", R"({"ok":"true"})", true},
        {"free text number", "500", R"({"n":500})", true},
        {"free text inside number", "500", R"({"n":1500})", true},
        {"free text number in string", "500", R"({"m":"HTTP 500"})", true},
        {"free text float", "2.5", R"({"n":2.5})", true},
        {"free text float printed with .0", "1.0", R"({"n":1.0})", true},
        {"member names not searched", "level", R"({"level":"x"})", false},
        {"null never matches", "null", R"({"a":null})", false},
        {"empty quoted text", "\"\"", R"({"a":1})", true},
        {"empty quoted text, no scalar", "\"\"", R"({"a":null,"b":[]})", false},
        {"free text deep", "deep", R"({"a":{"b":[{"c":"DEEP"}]}})", true},
        {"unicode lower-casing", "straße", R"({"a":"STRAßE"})", true},
        {"kelvin sign lowers to k", "k", R"({"a":"\u212a"})", true},
        {"and", "a=1 b=2", R"({"a":1,"b":2})", true},
        {"and misses", "a=1 AND b=3", R"({"a":1,"b":2})", false},
        {"or", "a=9 OR b=2", R"({"a":1,"b":2})", true},
        {"top-level non-object", "a=1", R"([1])", false},
        {"text on top-level string", "hello", R"("Hello")", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // EXPECT rather than ASSERT lets the loop go on, so one run reports all the rows that
        // differ.
        EXPECT_EQ(eval_json(c.query, c.entry), c.expected) << c.query << " on " << c.entry;
    }
}

// A range takes effect when both bounds are of one kind and the value is of that kind too. Mixed
// bounds match nothing, so != with mixed bounds is true for a value that exists, while a missing
// field still fails both = and !=.
TEST(QueryEvaluator, RangesTakeNumbersOrTextsWithTheirBoundsIncluded) {
    // Text bounds compare by code point: "da" lies past "d" because it is longer with the same
    // start, and é (U+00E9) falls between z (U+007A) and ÿ (U+00FF) but after a range ending in z.
    // Reversed bounds are not swapped: for [5 TO 1] the value 3 fails the low bound. The value
    // 18446744073709551615 exceeds the signed 64-bit range, so Boost.JSON stores it as unsigned
    // and the row exercises that number kind.
    const EvalCase cases[] = {
        {"number inside", "n=[1 TO 5]", R"({"n":3})", true},
        {"low bound included", "n=[1 TO 5]", R"({"n":1})", true},
        {"high bound included", "n=[1 TO 5]", R"({"n":5.0})", true},
        {"number below", "n=[1 TO 5]", R"({"n":0.5})", false},
        {"number above", "n=[1 TO 5]", R"({"n":5.5})", false},
        {"negative and fractional bounds", "n=[-2.5 TO 0]", R"({"n":-1})", true},
        {"unsigned value", "n=[0 TO 18446744073709551615]", R"({"n":18446744073709551615})", true},
        {"bounds the wrong way round", "n=[5 TO 1]", R"({"n":3})", false},
        {"number bounds, text value", "n=[1 TO 5]", R"({"n":"3"})", false},
        {"text inside", R"(name=["b" TO "d"])", R"({"name":"carol"})", true},
        {"text low bound included", R"(name=["b" TO "d"])", R"({"name":"b"})", true},
        {"text high bound included", R"(name=["b" TO "d"])", R"({"name":"d"})", true},
        {"text just past the high bound", R"(name=["b" TO "d"])", R"({"name":"da"})", false},
        {"texts are case-sensitive", R"(name=["b" TO "d"])", R"({"name":"Carol"})", false},
        {"beyond ASCII sorts after it", R"(name=["a" TO "z"])", R"({"name":"é"})", false},
        {"code-point order beyond ASCII", R"(name=["z" TO "ÿ"])", R"({"name":"é"})", true},
        {"text bounds, number value", R"(n=["1" TO "5"])", R"({"n":3})", false},
        {"mixed bounds match nothing", R"(n=[1 TO "5"])", R"({"n":3})", false},
        {"mixed bounds, text value", R"(n=["1" TO 5])", R"({"n":"3"})", false},
        {"missing field", "n=[1 TO 5]", R"({"m":3})", false},
        {"through a wildcard path", "a[*]=[10 TO 20]", R"({"a":[1,15]})", true},
        {"!= outside", "n!=[1 TO 5]", R"({"n":9})", true},
        {"!= inside", "n!=[1 TO 5]", R"({"n":3})", false},
        {"!= other kind", "n!=[1 TO 5]", R"({"n":"3"})", true},
        {"!= mixed bounds: every value differs", R"(n!=[1 TO "5"])", R"({"n":3})", true},
        {"!= missing field", "n!=[1 TO 5]", R"({"m":3})", false},
        {"NOT of a missing field", "NOT n=[1 TO 5]", R"({"m":3})", true},
        {"other operators take no range", "n>[1 TO 5]", R"({"n":3})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(eval_json(c.query, c.entry), c.expected) << c.query << " on " << c.entry;
    }
}

// Plain text has no fields, so a field term is false even when the text literally reads
// level=error, and its NOT is true for the same reason. Unlike a JSON entry without scalars, an
// empty text does contain the empty quoted string.
TEST(QueryEvaluator, MatchesPlainTexts) {
    const struct {
        const char* label;
        const char* query;
        const char* text;
        bool expected;
    } cases[] = {
        {"word any case", "error", "An ERROR occurred", true},
        {"field never matches text", "level=error", "level=error", false},
        {"NOT field matches every text", "NOT level=error", "anything", true},
        {"two words", "an occurred", "An ERROR occurred", true},
        {"missing word", "an missing", "An ERROR occurred", false},
        {"or", "missing OR error", "An ERROR occurred", true},
        {"empty quoted", "\"\"", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto q = query_parser::parse_query(c.query);
        // Stops before q is dereferenced below; a failed parse therefore skips the remaining rows
        // as well.
        ASSERT_TRUE(q);
        EXPECT_EQ(evaluate_text(*q, c.text), c.expected);
    }
}

TEST(QueryEvaluator, MatchValueAndSearchInJsonStandAlone) {
    using query_parser::QueryOperator;
    using query_parser::QueryValue;
    // The pattern has to arrive as a Wildcard, the type the parser gives a bare word.
    EXPECT_TRUE(match_value(boost::json::value("error"), QueryOperator::Eq,
                            QueryValue{query_parser::value::Wildcard{"e*"}}));
    // Contains does not turn numbers into text, so 1 does not contain "1", although free-text
    // search would find it.
    EXPECT_FALSE(match_value(boost::json::value(1), QueryOperator::Contains,
                             QueryValue{query_parser::value::String{"1"}}));
    // The boolean is searched as the text true, of which "tru" is a part. The same term in
    // capitals misses, so letter case matters here.
    EXPECT_TRUE(search_in_json(boost::json::parse(R"({"a":[1,true]})"), "tru"));
    EXPECT_FALSE(search_in_json(boost::json::parse(R"({"a":[1,true]})"), "TRU"));
}

// Evaluates through evaluate_json on the parsed query instead of a CompiledQuery, so the threads
// share no compiled object that the test itself made.
TEST(QueryEvaluator, SharesOneCompiledPatternAcrossThreads) {
    // The group must repeat to cover "abab", and the entry has text on both sides, so only an
    // unanchored search succeeds.
    const std::string pattern = "shared-(a|b)+-pattern";
    auto q = query_parser::parse_query("msg=~~\"" + pattern + "\"");
    ASSERT_TRUE(q);
    const auto entry = boost::json::parse(R"({"msg":"x shared-abab-pattern y"})");
    std::vector<std::thread> threads;
    // Atomic because four threads increment it; a plain int would be a data race.
    std::atomic<int> matches{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // No gtest assertion is made inside the threads; a miss just leaves the counter short.
            for (int i = 0; i < 50; ++i)
                if (evaluate_json(*q, entry))
                    ++matches;
        });
    // The lambdas hold q, entry and matches by reference, so all threads must end before these go
    // out of scope, and before the counter is read.
    for (auto& t : threads)
        t.join();
    // 4 threads times 50 evaluations, each of which must match.
    EXPECT_EQ(matches.load(), 200);
    EXPECT_EQ(search::cached_regex(pattern), search::cached_regex(pattern));
}
