/*
 * Pins down how often each field value is counted across log entries: in one pass over parsed
 * values, over a whole store, and in an aggregation that lives on while its store grows, shrinks
 * and is cleared. The early tests write the expected counts out by hand. The later ones use
 * generated lines and take a fresh count over the same entries as the yardstick. Two helpers turn
 * results into comparable text, one compact and one that keeps whole value objects.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <functional>
#include <map>

#include "../../bench/lines/varied_lines.hpp"
#include "query_engine/field_aggregation.hpp"
#include "query_engine/result_window.hpp"
#include "server/log_entry.hpp"
#include "util/json_writer.hpp"

using namespace tarnwick;
using namespace tarnwick::query_engine;
using boost::json::value;

namespace {

// The text is pasted in unescaped, so it has to be a complete JSON value by itself; a malformed
// one makes parse throw inside the test.
value json_entry(const char* fields) {
    return boost::json::parse(std::string(R"({"Json":{"raw":"","value":)") + fields + "}}");
}

// "path=value:count,value:count;path=..." with paths sorted.
std::string summary(const FieldAggregation& agg) {
    // Only the paths are sorted. Values stay in the order the aggregation gave them, so each
    // expected text also pins which value comes first. A logged number has to arrive as text.
    std::vector<std::string> fields;
    for (const auto& [path, values] : agg) {
        std::string f = path + "=";
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i)
                f += ',';
            f += std::string(values[i].at("value").as_string()) + ":" +
                 std::to_string(values[i].at("count").as_uint64());
        }
        fields.push_back(f);
    }
    std::sort(fields.begin(), fields.end());
    std::string out;
    for (const auto& f : fields)
        out += (out.empty() ? "" : ";") + f;
    return out;
}

}  // namespace

// A field stays only while its distinct values are few for the number of entries: two values in
// two entries drop it, two in three or four keep it. One value in one entry stays, which is what
// lets the single-entry cases show anything.
TEST(FieldAggregation, CountsFieldValues) {
    const struct {
        const char* label;
        std::vector<const char*> fields;  // one Json entry each; "plain" for a plain entry
        // A name hides one exact path or all that lies under a top-level key: user removes both of
        // its nested paths, user.address.city leaves user.name counted.
        std::vector<std::string> hidden;
        // This field is left out of the counts. With message given, msg is left out too; with text
        // given, message is counted like other fields.
        const char* message_field;
        const char* expected;
    } cases[] = {
        {"no entries", {}, {}, "message", ""},
        {"one value", {R"({"level":"info"})"}, {}, "message", "level=info:1"},
        {"two distinct of two: dropped",
         {R"({"level":"info"})", R"({"level":"warn"})"},
         {},
         "message",
         ""},
        {"bound two of three",
         {R"({"level":"info"})", R"({"level":"warn"})", R"({"level":"info"})"},
         {},
         "message",
         "level=info:2,warn:1"},
        {"message and msg skipped", {R"({"message":"m","msg":"x","a":1})"}, {}, "message", "a=1:1"},
        {"other message field", {R"({"message":"m","text":"t"})"}, {}, "text", "message=m:1"},
        {"number and text count together",
         {R"({"s":200})", R"({"s":"200"})", R"({"s":200})"},
         {},
         "message",
         "s=200:3"},
        {"nested paths",
         {R"({"user":{"address":{"city":"Oslo"},"name":"ann"}})"},
         {},
         "message",
         "user.address.city=Oslo:1;user.name=ann:1"},
        {"array of texts",
         {R"({"tags":["a","b","a"]})", R"({"tags":["a"]})", "plain"},
         {},
         "message",
         "tags[*]=a:3,b:1"},
        {"array of objects: first only",
         {R"({"items":[{"id":7},{"id":8,"x":1}]})"},
         {},
         "message",
         "items[*].id=7:1"},
        {"scalar at fourth key counted",
         {R"({"a":{"b":{"c":{"d":1}}}})"},
         {},
         "message",
         "a.b.c.d=1:1"},
        {"object at fourth key not", {R"({"a":{"b":{"c":{"d":{"e":1}}}}})"}, {}, "message", ""},
        {"hide top-level key",
         {R"({"user":{"address":{"city":"Oslo"},"name":"ann"},"z":1})"},
         {"user"},
         "message",
         "z=1:1"},
        {"hide a path",
         {R"({"user":{"address":{"city":"Oslo"},"name":"ann"}})"},
         {"user.address.city"},
         "message",
         "user.name=ann:1"},
        {"plain entries count towards N",
         {R"({"level":"info"})", R"({"level":"warn"})", "plain", "plain"},
         {},
         "message",
         "level=info:1,warn:1"},
        {"null and booleans", {R"({"a":null,"b":true})"}, {}, "message", "a=null:1;b=true:1"},
        {"empty object contributes nothing", {R"({})"}, {}, "message", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<value> es;
        // The string_view compares characters, where two const char pointers would compare
        // addresses. A plain entry adds no field but raises the entry count, so info and warn
        // survive among four entries.
        for (const char* f : c.fields)
            es.push_back(std::string_view(f) == "plain" ? boost::json::parse(R"({"Plain":"x"})")
                                                        : json_entry(f));
        const TextSet hidden(c.hidden.begin(), c.hidden.end());
        EXPECT_EQ(summary(perform_field_aggregation(es, hidden, c.message_field)), c.expected);
    }
}

// The ceiling of 100 is inclusive. Over 1000 entries i % 150 yields 150 users, which is too many,
// while i % 100 yields exactly 100 levels, which stay.
TEST(FieldAggregation, DropsFieldsWithMoreThanAHundredValues) {
    std::vector<value> es;
    for (int i = 0; i < 1000; ++i)
        es.push_back(json_entry(("{\"user\":\"u" + std::to_string(i % 150) + "\",\"lvl\":\"l" +
                                 std::to_string(i % 100) + "\"}")
                                    .c_str()));
    const auto agg = perform_field_aggregation(es, {}, "message");
    EXPECT_FALSE(agg.contains("user"));
    ASSERT_TRUE(agg.contains("lvl"));
    EXPECT_EQ(agg.at("lvl").size(), 100u);
}

// A Structured entry is read from its fields and a Json entry from its value. The second entry
// lacks a value and simply adds nothing.
TEST(FieldAggregation, StructuredFieldsAndFlattening) {
    const auto es = std::vector<value>{
        boost::json::parse(R"({"Structured":{"raw":"r","format":"f","fields":{"k":"v"}}})"),
        boost::json::parse(R"({"Json":{"raw":"r"}})"),
    };
    EXPECT_EQ(summary(perform_field_aggregation(es, {}, "message")), "k=v:1");

    // Scalars of an array share the path b[*] and come out in array order. The object between them
    // gives no leaf, and neither does the empty array.
    const auto v = boost::json::parse(R"({"b":[1,{"x":1},2],"a":{"c":[]}})");
    std::string flat;
    for (const auto& [path, leaf] : flatten_json_value(v, "", 0))
        flat += path + "=" + json::to_text(*leaf) + " ";
    EXPECT_EQ(flat, "b[*]=1 b[*]=2 ");
    EXPECT_TRUE(flatten_json_value(boost::json::value(1), "", 0).empty());
    EXPECT_EQ(flatten_json_value(boost::json::value(1), "p", 0).size(), 1u);
}

// Entries are filtered before they are counted: level=info leaves three of the six, so svc=api
// counts 3. Values are listed by falling count, as in 3, 2, 1.
TEST(FieldAggregation, AggregatesAStoreUnderAQuery) {
    log_store::LogStore store(100);
    for (const char* level : {"info", "info", "warn", "info", "warn", "error"})
        store.add_log(
            json_entry((std::string(R"({"level":")") + level + R"(","svc":"api"})").c_str()));
    const TextSet hidden{"svc"};
    EXPECT_EQ(summary(aggregate_store(store, hidden, "message", "", nullptr)),
              "level=info:3,warn:2,error:1");
    EXPECT_EQ(summary(aggregate_store(store, {}, "message", "level=info", nullptr)),
              "level=info:3;svc=api:3");
    const auto map = build_field_filter_map({{"level", {"warn"}}});
    EXPECT_EQ(summary(aggregate_store(store, hidden, "message", " ", &map)), "level=warn:2");
}

// A large store is filtered and counted in parts side by side: what comes
// out is what one pass over the same entries in order gives, the order of
// equal counts included, and the matches are the same entries in the same
// order.
TEST(FieldAggregation, AStoreCountedInPartsIsCountedAsInOnePass) {
    log_store::LogStore store(100000);
    const bench::VariedLines lines(11);
    for (std::uint64_t n = 0; n < 70000; ++n)
        store.add_log(server::log_entry::LogEntry::parse(lines.json(n)).into_object());
    const auto all = store.snapshot();
    const TextSet hidden{"trace_id"};
    // The empty query takes the route without a filter, and the open bracket in the fourth makes a
    // query that does not parse.
    for (const char* query : {"", R"(level="error")", "timeout", "timeout (", "status>=500"}) {
        const LogFilter filter(query, "message", nullptr);
        FieldAggregator one(hidden, "message");
        std::vector<std::string> want;
        for (const auto& r : all) {
            if (filter.keeps_everything() || filter(*r)) {
                one.add(*r);
                want.push_back(r->id());
            }
        }
        const auto records = store.snapshot_records();
        const auto parts = aggregate_records(records, hidden, "message",
                                             filter.keeps_everything() ? nullptr : &filter);
        // finish is called again in the loop below, so it must not use up the counts. This
        // comparison also catches a path found only in parts, which a loop over the single pass's
        // fields would miss.
        EXPECT_EQ(summary(parts), summary(one.finish())) << query;
        // Value orders within each field, ties included, are those of one pass.
        for (const auto& [path, values] : one.finish())
            EXPECT_EQ(
                json::to_text(boost::json::value(boost::json::array(values.begin(), values.end()))),
                json::to_text(boost::json::value(
                    boost::json::array(parts.at(path).begin(), parts.at(path).end()))))
                << query << " " << path;
        if (filter.keeps_everything())
            continue;
        std::vector<std::string> got;
        for (const auto& r : filter_records(records, filter))
            got.push_back(r->id());
        EXPECT_EQ(got, want) << query;
    }
}

namespace {

// Each field's values as text, ties in their order: equal only when every
// count and every order is the same.
std::map<std::string, std::string> exact(const FieldAggregation& agg) {
    std::map<std::string, std::string> out;
    for (const auto& [path, values] : agg)
        out[path] =
            json::to_text(boost::json::value(boost::json::array(values.begin(), values.end())));
    return out;
}

}  // namespace

// A tab's aggregation counts only what was stored since its last run while
// the entries counted then still lead the store in order, and anything else
// counts afresh; either way the summary is the one pass over the whole store
// gives, orders of equal counts and fields dropped for their many values
// (or for their few entries so far) included.
TEST(FieldAggregation, AGrowingStoreCountsOnlyItsNewEntriesAndMatchesOnePass) {
    const bench::VariedLines lines(5);
    log_store::LogStore store(100000);
    // Runs on through all steps, even past a clear, so no line number repeats: the first step
    // takes 0 to 19999, the next 20000 to 28999.
    std::uint64_t next = 0;
    const auto add_varied = [&](std::uint64_t n) {
        for (std::uint64_t end = next + n; next < end; ++next)
            store.add_log(server::log_entry::LogEntry::parse(lines.json(next)).into_object());
    };
    // "spread" takes a new value with each entry: past 100 of them it is
    // dropped, before that it shows only while its values are few enough.
    std::uint64_t spread = 0;
    // The counter outlives each call, so no value repeats: 3 and 60 entries make 63 values, and
    // the next 60 make 123, past the ceiling.
    const auto add_spread = [&](std::uint64_t n) {
        for (std::uint64_t i = 0; i < n; ++i, ++spread)
            store.add_log(json_entry(
                (R"({"spread":"v)" + std::to_string(spread) + R"(","level":"info"})").c_str()));
    };
    TextSet hidden{"trace_id"};
    struct Step {
        const char* what;
        std::function<void()> change;
        std::size_t counted;  // npos: every entry
    };
    // npos cannot be mistaken for a real count; the loop swaps it for the size of that step's
    // snapshot.
    constexpr std::size_t kAll = std::string::npos;
    // The order matters, as each step starts from the store and the counts the one before left. By
    // the time the limit falls to 25000, 29124 entries have been added, so the oldest go and the
    // kept counts no longer fit.
    const std::vector<Step> steps = {
        {"first run", [&] { add_varied(20000); }, kAll},
        {"nothing new", [] {}, 0},
        {"grown", [&] { add_varied(9000); }, 9000},
        {"grown by one", [&] { add_varied(1); }, 1},
        {"a field of few values so far", [&] { add_spread(3); }, 3},
        {"its values grow", [&] { add_spread(60); }, 60},
        {"and pass a hundred", [&] { add_spread(60); }, 60},
        {"other hidden fields", [&] { hidden = {"level"}; }, kAll},
        {"the oldest dropped", [&] { store.set_limit(25000); }, kAll},
        {"grown at the limit's edge",
         [&] {
             // Raised before adding, so nothing is pushed out: the entries already counted still
             // lead the store and just the 500 new ones are counted.
             store.set_limit(100000);
             add_varied(500);
         },
         500},
        {"cleared and refilled",
         [&] {
             store.clear_logs_with_mode(log_store::KeepPinned::No);
             add_varied(700);
         },
         kAll},
        // Counts of ever new names are let go, not kept beside the store.
        {"names never seen again",
         [&] {
             // The <= makes one name more than may be kept. This run still counts only the new
             // entries; the next, with nothing added, has to start over because the counts were
             // let go.
             for (std::size_t i = 0; i <= GrowingAggregation::kMaxKeptPaths; ++i)
                 store.add_log(json_entry((R"({"name_)" + std::to_string(i) + R"(":1})").c_str()));
         },
         GrowingAggregation::kMaxKeptPaths + 1},
        {"so counted afresh", [] {}, kAll},
        {"and kept again once they are gone",
         [&] {
             store.clear_logs_with_mode(log_store::KeepPinned::No);
             add_varied(10);
         },
         kAll},
        {"grown after that", [&] { add_varied(5); }, 5},
    };
    GrowingAggregation growing;
    for (const auto& step : steps) {
        step.change();
        const auto records = store.snapshot_records();
        const auto got = growing.update(records, hidden, "message");
        // Checks the work done rather than the result: counting everything on each run would
        // satisfy the comparison below but fail here.
        EXPECT_EQ(growing.last_counted(), step.counted == kAll ? records.size() : step.counted)
            << step.what;
        EXPECT_EQ(exact(got), exact(aggregate_records(records, hidden, "message", nullptr)))
            << step.what;
    }
}
