/*
 * Decides which log entries a query and a set of field filters let through, and checks that the
 * quicker ways of deciding agree with the full one. The first tests run small lists of
 * hand-written entries through the filter and compare the ids that remain. Others look at the
 * pieces beneath it: finding values by path and reading filter parameters from JSON. The last test
 * crosses many odd entries, queries and filter maps, and compares the answer for a parsed value
 * with the answer for a stored record and its signature.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "log_store.hpp"
#include "member_signature.hpp"
#include "query_engine/log_filter.hpp"
#include "util/json_writer.hpp"

using namespace tarnwick;
using namespace tarnwick::query_engine;
using boost::json::value;

namespace {

std::vector<value> entries(std::initializer_list<const char*> texts) {
    std::vector<value> out;
    for (const char* t : texts)
        out.push_back(boost::json::parse(t));
    return out;
}

// The order is kept, so comparing ids also checks that filtering leaves entries in their input
// order. An entry without a text id cannot be used here.
std::vector<std::string> ids(const std::vector<value>& vs) {
    std::vector<std::string> out;
    for (const auto& v : vs)
        out.emplace_back(v.at("id").as_string());
    return out;
}

FieldFilterMap filters(std::vector<FieldFilterParam> params) {
    return build_field_filter_map(params);
}

}  // namespace

// Free text such as error ignores case and looks in values, not key names, so k with its errorCode
// is missed. The Multiline and Raw entries, m and w, pass only the blank query: even NOT
// level=error leaves them out, though it keeps p, which has no level either.
TEST(LogFilter, QueriesOverStoredEntries) {
    const auto all = entries({
        R"({"id":"p","Plain":"An ERROR occurred"})",
        R"({"id":"j","Json":{"raw":"{}","value":{"level":"error","message":"Disk Timeout"}}})",
        R"({"id":"k","Json":{"raw":"{}","value":{"level":"info","message":"ok","errorCode":1}}})",
        R"({"id":"s","Structured":{"raw":"lvl=error x","format":"logfmt","fields":{"lvl":"error"}}})",
        R"({"id":"r","Structured":{"raw":"raw error line","format":"f"}})",
        R"({"id":"m","Multiline":{"lines":["error a","error b"]}})",
        R"({"id":"w","Raw":"error raw"})",
        R"({"id":"t","Json":{"raw":"\"error\"","value":"error text"}})",
    });
    const struct {
        const char* label;
        // A query that does not parse is searched as plain words, still split at AND and OR, with
        // the bracket kept as part of its word. So "(disk OR timeout" finds j by its second word,
        // while "(timeout" finds nothing.
        const char* query;
        std::vector<std::string> expected;
    } cases[] = {
        {"blank query keeps all", "   ", {"p", "j", "k", "s", "r", "m", "w", "t"}},
        {"field query", "level=error", {"j"}},
        {"structured fields", "lvl=error", {"s"}},
        {"free text over values and raw", "error", {"p", "j", "s", "r", "t"}},
        {"NOT field: plain and structured raw pass", "NOT level=error", {"p", "k", "s", "r", "t"}},
        {"unparsable falls back to plain text", "ERROR", {"p", "j", "k", "s", "r"}},
        {"plain text: message field first", "(timeout", {}},
        {"plain text: key names count", "errorCode AND (", {}},
        {"plain text searches json keys", "(errorcode OR zzz", {}},
        {"plain text key via compact json", "(x OR errorcode", {"k"}},
        {"trailing AND matches nothing", "error AND", {}},
        {"unclosed group", "(error", {}},
        {"unclosed group, plain words", "(disk OR timeout", {"j"}},
        {"structured: plain search reads raw", "lvl=error OR (", {"s"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ids(filter_logs_from_values(all, c.query, "message", nullptr)), c.expected)
            << c.query;
    }
}

// Entries without parsed fields, here plain and stnofields, pass every filter, since there is
// nothing to compare. A parsed value that lacks the field fails, and so does one that is a bare
// text or an empty object. Values are compared as text, so 200 and "200" agree but 200.0 differs.
TEST(LogFilter, FieldFilters) {
    const auto all = entries({
        R"({"id":"n200","Json":{"raw":"","value":{"status":200}}})",
        R"({"id":"s200","Json":{"raw":"","value":{"status":"200"}}})",
        R"({"id":"f200","Json":{"raw":"","value":{"status":200.0}}})",
        R"({"id":"plain","Plain":"status 200"})",
        R"({"id":"text","Json":{"raw":"","value":"status"}})",
        R"({"id":"empty","Json":{"raw":"","value":{}}})",
        R"({"id":"ann","Json":{"raw":"","value":{"user":{"name":"ann"},"tags":["a","b"],"items":[{"id":7},{"id":8}]}}})",
        R"({"id":"dotted","Json":{"raw":"","value":{"user.name":"ann","tags":"a","items[0]":{"id":7}}}})",
        R"({"id":"notags","Json":{"raw":"","value":{"tags":[],"level":"warn"}}})",
        R"({"id":"st","Structured":{"raw":"","format":"f","fields":{"level":"info"}}})",
        R"({"id":"stnofields","Structured":{"raw":"x","format":"f"}})",
    });
    const struct {
        const char* label;
        // A path is split at its dots, and only [*] steps into an array. So user.name misses the
        // entry with a literal "user.name" key, and items[0].id finds the one whose key is spelled
        // "items[0]", not the first element of a real array.
        std::vector<FieldFilterParam> params;
        std::vector<std::string> expected;
    } cases[] = {
        {"number and text 200, not 200.0",
         {{"status", {"200"}}},
         {"n200", "s200", "plain", "stnofields"}},
        {"path", {{"user.name", {"ann"}}}, {"plain", "ann", "stnofields"}},
        {"array elements", {{"tags[*]", {"a"}}}, {"plain", "ann", "stnofields"}},
        {"array of objects", {{"items[*].id", {"7"}}}, {"plain", "ann", "stnofields"}},
        {"index is an ordinary key", {{"items[0].id", {"7"}}}, {"plain", "dotted", "stnofields"}},
        {"later filter replaces earlier",
         {{"level", {"info"}}, {"level", {"warn"}}},
         {"plain", "notags", "stnofields"}},
        {"empty values hide parsed entries", {{"level", {}}}, {"plain", "stnofields"}},
        {"structured fields", {{"level", {"info"}}}, {"plain", "st", "stnofields"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto map = filters(c.params);
        EXPECT_EQ(ids(filter_logs_from_values(all, "", "message", &map)), c.expected);
    }
}

// Both conditions must hold: the query leaves a and b, the filter would leave a and c, so a alone
// remains.
TEST(LogFilter, QueryRunsBeforeFilters) {
    const auto all = entries({
        R"({"id":"a","Json":{"raw":"","value":{"level":"error","svc":"api"}}})",
        R"({"id":"b","Json":{"raw":"","value":{"level":"error","svc":"db"}}})",
        R"({"id":"c","Json":{"raw":"","value":{"level":"info","svc":"api"}}})",
    });
    const auto map = filters({{"svc", {"api"}}});
    EXPECT_EQ(ids(filter_logs_from_values(all, "level=error", "message", &map)),
              std::vector<std::string>{"a"});
    // An empty map acts like a null one and hides nothing, unlike a filter with an empty list of
    // values.
    const FieldFilterMap empty;
    EXPECT_EQ(filter_logs_from_values(all, " ", "message", &empty).size(), 3u);
}

// The dangling OR and bracket force the plain-word search, which finds "hello" in the configured
// field whatever its case.
TEST(LogFilter, MessageFieldIsConfigurable) {
    const auto all = entries({R"({"id":"a","Json":{"raw":"","value":{"text":"Hello there"}}})"});
    EXPECT_EQ(filter_logs_from_values(all, "hello OR (", "text", nullptr).size(), 1u);
}

// Texts are collected bare, while objects and arrays are collected as compact JSON. [*] opens one
// level only, so arr[*] gives 1 and [2]. A missing key, or a step below a scalar such as a.o.k.z,
// gives an empty result rather than an error.
TEST(LogFilter, CollectsNestedValues) {
    // The empty key is there for the path .e, whose part before the dot is empty and has to match
    // it.
    const auto v = boost::json::parse(
        R"({"a":{"b":[{"c":1},{"c":"x"}],"o":{"k":true}},"":{"e":2},"arr":[1,[2]]})");
    const struct {
        const char* path;
        std::vector<std::string> expected;
    } cases[] = {
        {"a.b[*].c", {"1", "x"}},
        {"a.o", {"{\"k\":true}"}},
        {"a.b", {"[{\"c\":1},{\"c\":\"x\"}]"}},
        {".e", {"2"}},
        {"arr[*]", {"1", "[2]"}},
        {"a.missing", {}},
        {"a.o.k.z", {}},
        {"arr[0]", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> out;
        collect_nested_values(v, c.path, out);
        EXPECT_EQ(out, c.expected) << c.path;
    }
}

// A parameter may be an object, whose unknown members are ignored, or a pair of field and values.
// Leaving out the values fails in both forms.
TEST(LogFilter, ReadsFilterParamsFromObjectsAndPairs) {
    auto a = json::read_text<std::vector<FieldFilterParam>>(
        R"([{"field":"level","values":["info","info"],"extra":1},["svc",["api"]]])");
    ASSERT_TRUE(a) << a.error().message();
    const auto map = build_field_filter_map(*a);
    // The values form a set, so the repeated info counts once.
    EXPECT_EQ(map.at("level").size(), 1u);
    EXPECT_TRUE(map.at("svc").contains("api"));
    EXPECT_FALSE(json::read_text<FieldFilterParam>(R"(["svc"])"));
    EXPECT_FALSE(json::read_text<FieldFilterParam>(R"({"field":"x"})"));
}

// The shortcuts (member signature, searchable text) may only reject entries
// that the full evaluation rejects, and testing with the text must never
// change the answer.
TEST(LogFilter, StoredTextShortcutAgreesWithFullEvaluation) {
    // One character more than a signature takes in, so the signature alone cannot settle a
    // comparison with this value and must let the entry through.
    const std::string long_text(log_store::kSignatureMaxText + 1, 'x');
    std::string many = R"({"id":"many","Json":{"raw":"","value":{)";
    for (int i = 0; i < 60; ++i)
        many += (i ? "," : "") + ("\"k" + std::to_string(i) + "\":\"v\"");
    many += "}}}";
    const std::string with_long =
        R"({"id":"long","Json":{"raw":"","value":{"note":")" + long_text + R"("}}})";
    // Covers shapes that could lead a reader of the stored text astray: two kinds in one entry, a
    // Plain that is a number, a Json that is a text, and a raw line that imitates a value member.
    // The end of the test picks entries by index, so new ones belong after those.
    const auto all = entries({
        R"({"id":"p","Plain":"An ERROR occurred\tnow"})",
        R"({"id":"j","Json":{"raw":"{}","value":{"level":"error","message":"Disk \"Timeout\"","n":200}}})",
        R"({"id":"k","Json":{"raw":"{}","value":{"level":"info","message":"ok","errorCode":1,"tab":"a\tb"}}})",
        R"({"id":"s","Structured":{"raw":"lvl=error x","format":"logfmt","fields":{"lvl":"error","q":"say \"hi\""}}})",
        R"({"id":"r","Structured":{"raw":"raw \u212a error line","format":"f"}})",
        R"({"id":"u","Json":{"raw":"","value":{"city":"\u0130stanbul","m":"\u00e9t\u00e9"}}})",
        R"({"id":"pj","Plain":"x","Json":{"raw":"","value":{"level":"error"}}})",
        R"({"id":"pn","Plain":1,"Json":{"raw":"","value":{"level":"error"}}})",
        R"({"id":"jn","Json":{"raw":""}})",
        R"({"id":"js","Json":"level","Structured":{"raw":"","format":"f","fields":{"level":"error"}}})",
        R"({"id":"nest","Json":{"raw":"level=error","value":{"user":{"region":"eu"},"items":[{"id":"x"},"y",["z"]]}}})",
        R"({"id":"rawv","Json":{"raw":"\",\"value\":{\"level\":\"error\"} timeout \\","value":{"level":"info"}}})",
        R"({"id":"esc","Json":{"raw":"","value":{"we\"ird":"a\\b","level":"error\n"}}})",
        R"({"id":"jx","Json":{"raw":"","schema":1,"value":{"level":"error"}}})",
        R"({"id":"e"})",
        R"([1])",
        R"({})",
    });
    auto cases = all;
    cases.push_back(boost::json::parse(many));
    cases.push_back(boost::json::parse(with_long));
    // Both strings need names because the array below keeps only their c_str pointers, which would
    // dangle after a temporary.
    const std::string long_query = "note=" + long_text;
    const std::string many_query = "k59=v AND k0=v";
    const char* queries[] = {
        "level=error",
        "level=\"error\"",
        "level=err*",
        "lvl=error AND q:\"hi\"",
        "q:\"\\\"hi\\\"\"",
        "q=\"say \\\"hi\\\"\"",
        "error",
        "ERROR OR",
        "timeout",
        "\"a\tb\"",
        "tab:\"a\"",
        "k",
        "n=200",
        "200",
        "NOT level=error",
        "level=error OR lvl=error",
        "i̇stanbul",
        "ÉTÉ",
        "city=\"İstanbul\"",
        "error AND now",
        "(error",
        "(timeout AND disk",
        "disk OR (",
        "NOT x AND (",
        "\"\"",
        "message:\"Disk\"",
        "missing=x",
        "ok!=x",
        "m:\"t\u00e9\"",
        "level!=error",
        "level>1",
        "lvl:\"err\"",
        "a.b=1",
        "user.region=eu",
        "items[*].id=x",
        "items[0].id=x",
        "items[1]=y",
        "we\\\"ird=\"a\\\\b\"",
        "level=\"error\\n\"",
        long_query.c_str(),
        many_query.c_str(),
    };
    // The first map stands for no filters and is passed as null below; the second is used again by
    // index at the end. The user filter compares a whole object, so its value is spelled as
    // compact JSON.
    const FieldFilterMap maps[] = {
        {},
        filters({{"level", {"error"}}}),
        filters({{"level", {"error", "info"}}, {"n", {"200"}}}),
        filters({{"user.region", {"eu"}}}),
        filters({{"items[*].id", {"x"}}}),
        filters({{"user", {R"({"region":"eu"})"}}}),
        filters({{"errorCode", {"1", "true"}}}),
        filters({{"note", {long_text}}}),
    };
    for (const auto& m : maps) {
        const FieldFilterMap* map = m.empty() ? nullptr : &m;
        for (const char* q : queries) {
            const LogFilter filter(q, "message", map);
            for (const auto& e : cases) {
                const std::string text = json::to_text(e);
                const bool full = filter(e);
                const auto record = log_store::LogStore::make_record("id", e);
                // Read in place, a stored entry passes exactly when its value does.
                EXPECT_EQ(filter(*record), full) << q << " on " << text;
                if (full) {
                    // Checked in one direction only: the signature may let through an entry that
                    // the full filter rejects, but it must not turn away one that passes.
                    EXPECT_TRUE(filter.may_match_signature(record->signature()))
                        << q << " on " << text;
                }
            }
        }
    }
    // The shortcuts do reject: a JSON entry's raw line is not searched, and
    // a comparison with a text the fields lack fails by the signature.
    const auto raw_only = log_store::LogStore::make_record("r", all[11]);
    EXPECT_FALSE(LogFilter("timeout", "message", nullptr)(*raw_only));
    const auto info = log_store::LogStore::make_record("i", all[2]);
    EXPECT_FALSE(
        LogFilter("level=error", "message", nullptr).may_match_signature(info->signature()));
    // With an empty query the decision falls to the filter map alone, which asks for level error
    // where this entry has info.
    EXPECT_FALSE(LogFilter("", "message", &maps[1])(*info));
}
