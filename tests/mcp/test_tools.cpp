/*
 * Checks the tool layer an agent calls by name with JSON arguments: how a tab is chosen, how
 * stored logs become answer records, and what each tool returns or refuses. Tests that need tabs
 * build their own AgentTabs, whose manager holds the per-tab logs, pins and markers and whose
 * global store holds the server-wide logs and pins. Requests mostly go through call_tool, which
 * yields either a JSON text, parsed back before single fields are read, or an error string
 * compared word for word. Ids come from the fixture after the tabs are filled, so the logs must be
 * added before ids() is read.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "mcp/tools.hpp"
#include "mcp_fixture.hpp"

using namespace tarnwick;
using namespace tarnwick::mcp::tools;
namespace bj = boost::json;

// The keys are tried in the order tabId, tabName, tabIndex, and the first one of a usable type
// decides. A string tabId is returned without a lookup, so "zz" and even "" come back as they are,
// while the number 5 counts as absent and lets tabName answer. A name that matches no tab is an
// error and does not fall through to the index: "API" fails against "api" although tabIndex 0
// would have resolved. An index of -1 or 1.0 counts as not given, whereas 2 is a valid index that
// is out of range for two tabs.
TEST(McpTools, TabResolutionOrderAndMessages) {
    test_support::AgentTabs t;
    t.add_tab("t1", "api", {});
    t.add_tab("t2", "web", {});
    struct Case {
        const char* args;
        const char* outcome;
    };
    const Case cases[] = {
        {R"({"tabId":""})", ""},
        {R"({"tabId":"zz","tabName":"web"})", "zz"},
        {R"({"tabId":5,"tabName":"web"})", "t2"},
        {R"({"tabName":"API","tabIndex":0})", "Tab with name 'API' not found"},
        {R"({"tabIndex":1})", "t2"},
        {R"({"tabIndex":2})", "Tab index 2 out of range (total tabs: 2)"},
        {R"({"tabIndex":-1})", "Either 'tabId', 'tabName', or 'tabIndex' parameter is required"},
        {R"({"tabIndex":1.0})", "Either 'tabId', 'tabName', or 'tabIndex' parameter is required"},
        {R"({})", "Either 'tabId', 'tabName', or 'tabIndex' parameter is required"},
        {R"("t1")", "Either 'tabId', 'tabName', or 'tabIndex' parameter is required"},
    };
    for (const auto& c : cases) {
        auto r = resolve_tab_id(bj::parse(c.args), t.manager);
        // The resolved id and the error text go through one comparison, so the outcome column
        // holds whichever of the two the call is expected to give.
        EXPECT_EQ(r ? *r : r.error(), c.outcome) << c.args;
    }
}

// The fields come from the variant's payload, and the timestamp from those fields first, then from
// _received_at. A timestamp that is present but not a string ends the search among the fields:
// with {"timestamp":5,"time":"T1"} the result is "R", not "T1". Multiline entries that are not
// strings are dropped before joining, so ["a",3,"b"] gives "a\nb". A value of no recognised shape
// is kept whole as the fields.
TEST(McpTools, LogFieldExtraction) {
    struct Case {
        const char* label;
        const char* stored;
        const char* timestamp;  // null: none
        const char* fields;
    };
    const Case cases[] = {
        {"json with time",
         R"({"Json":{"raw":"r","value":{"level":"info","time":"T1"}},"_received_at":"R"})", "T1",
         R"({"level":"info","time":"T1"})"},
        {"numeric timestamp falls back",
         R"({"Json":{"raw":"r","value":{"timestamp":5,"time":"T1"}},"_received_at":"R"})", "R",
         R"({"time":"T1","timestamp":5})"},
        {"bare number", R"({"Json":{"raw":"5","value":5},"_received_at":"R"})", "R", "5"},
        {"plain", R"({"Plain":"hello","_received_at":"R"})", "R", R"({"message":"hello"})"},
        {"structured", R"({"Structured":{"raw":"r","format":"f","fields":{"timestamp":"T2"}}})",
         "T2", R"({"timestamp":"T2"})"},
        {"multiline", R"({"Multiline":{"lines":["a",3,"b"]},"_received_at":"R"})", "R",
         R"({"message":"a\nb"})"},
        {"empty multiline", R"({"Multiline":{"lines":[]}})", nullptr, R"({"message":""})"},
        {"raw keeps everything", R"({"Raw":"x","_received_at":"R","id":"log-1"})", "R",
         R"({"Raw":"x","_received_at":"R","id":"log-1"})"},
        {"not an object", "7", nullptr, "7"},
    };
    for (const auto& c : cases) {
        const LogFields f = extract_log_fields(bj::parse(c.stored));
        // Both sides turn a missing timestamp into the same marker text, which keeps the null
        // pointer in the table out of the string comparison.
        EXPECT_EQ(f.timestamp.value_or("<none>"), c.timestamp ? c.timestamp : "<none>") << c.label;
        EXPECT_EQ(json::to_text(f.fields), c.fields) << c.label;
    }
    // An id that is not a string becomes the empty string, and that empty string is what gets
    // looked up in the pinned set. The set passed here holds just "", so the record counts as
    // pinned, and with no _received_at the timestamp is an explicit null.
    EXPECT_EQ(json::to_text(to_log_item(bj::parse(R"({"id":5,"Plain":"x"})"), {""})),
              R"({"fields":{"message":"x"},"id":"","isPinned":true,"timestamp":null})");
}

// The order of the names is part of the contract here: the checks below, and the example test
// further down, pick tools by position, such as tools[2] for query_logs. Moving an entry means
// changing those indexes too.
TEST(McpTools, CatalogueHasSevenToolsWithSortedSchemas) {
    const auto tools = get_available_tools();
    std::vector<std::string> names;
    for (const auto& t : tools)
        names.push_back(t.name);
    EXPECT_EQ(names, (std::vector<std::string>{"get_tabs", "get_logs", "query_logs", "add_pin",
                                               "add_marker", "get_pins", "get_markers"}));
    EXPECT_EQ(json::to_text(tools[0].input_schema),
              R"({"properties":{},"required":[],"type":"object"})");
    const auto get_logs = json::to_text(tools[1].input_schema);
    // Comparing offsets in the serialized text shows the order in which the keys are written,
    // which a lookup by key would not reveal.
    EXPECT_LT(get_logs.find("fromId"), get_logs.find("limit"));
    EXPECT_LT(get_logs.find("tabName"), get_logs.find("toId"));
    const auto& position = tools[4].input_schema.at("properties").at("position");
    EXPECT_EQ(json::to_text(position),
              R"({"description":"Position of the marker relative to the log: 'above' or 'below'",)"
              R"("enum":["above","below"],"type":"string"})");
    const auto& query = tools[2].input_schema.at("properties").at("query").at("description");
    // The exact byte length is pinned, so rewording the description needs this number updated
    // along with it.
    EXPECT_EQ(query.as_string().size(), 250u);
    EXPECT_EQ(json::to_text(tools[3].input_schema.at("required")), R"(["logId"])");
    // A second call has to produce the same schema text, so the catalogue does not vary between
    // requests.
    EXPECT_EQ(json::to_text(get_available_tools()[2].input_schema),
              json::to_text(tools[2].input_schema));
}

// fromId is exclusive and toId inclusive, so a caller can page by passing the last id it saw as
// the next fromId. The limit is applied after the start is found and keeps the earliest logs of
// the range.
TEST(McpTools, GetLogsRanges) {
    test_support::AgentTabs t;
    t.add_tab("t", "t", {"L1", "L2", "L3", "L4", "L5"});
    const auto id = t.ids("t");
    // An ASSERT leaves the test at once, which keeps the indexing of id below within bounds.
    ASSERT_EQ(id.size(), 5u);
    // Adds the tab to the arguments, runs get_logs and joins the messages, each followed by a
    // space, so that one string shows both content and order. totalCount must be 5 on every call,
    // because it counts the tab's logs and not the selected range.
    auto run = [&](bj::object args) {
        args["tabId"] = "t";
        auto text = call_tool("get_logs", bj::value(args), t.manager, t.global);
        EXPECT_TRUE(text) << (text ? "" : text.error());
        const auto v = bj::parse(*text);
        EXPECT_EQ(v.at("totalCount").as_int64(), 5);
        std::string got;
        for (const auto& log : v.at("logs").as_array())
            got += std::string(log.at("fields").at("message").as_string()) + " ";
        return got;
    };
    EXPECT_EQ(run({{"fromId", id[1]}}), "L3 L4 L5 ");
    EXPECT_EQ(run({{"toId", id[3]}}), "L1 L2 L3 L4 ");
    EXPECT_EQ(run({{"fromId", id[1]}, {"toId", id[3]}}), "L3 L4 ");
    // An end that lies before the start does not cut anything: after L4 the range begins at L5,
    // the bound L2 is already behind it, and the rest of the tab is returned.
    EXPECT_EQ(run({{"fromId", id[3]}, {"toId", id[1]}}), "L5 ");
    EXPECT_EQ(run({{"fromId", id[1]}, {"limit", 2}}), "L3 L4 ");
    // An unknown fromId and an unknown toId behave differently: without a known start nothing is
    // returned, while an end that is not found leaves the range open.
    EXPECT_EQ(run({{"fromId", "nope"}}), "");
    EXPECT_EQ(run({{"fromId", id[2]}, {"toId", "nope"}}), "L4 L5 ");
    EXPECT_EQ(run({{"limit", 0}}), "");
    // Only a non-negative integer acts as a limit. -1 and 2.5 are treated as if no limit had been
    // given, just as the numeric fromId below is, while 0 really asks for no logs.
    EXPECT_EQ(run({{"limit", -1}}), "L1 L2 L3 L4 L5 ");
    EXPECT_EQ(run({{"limit", 2.5}}), "L1 L2 L3 L4 L5 ");
    EXPECT_EQ(run({{"fromId", 5}}), "L1 L2 L3 L4 L5 ");
}

TEST(McpTools, ErrorsOfTheTools) {
    test_support::AgentTabs t;
    t.add_tab("t", "t", {"L1"});
    // A null args pointer becomes an absent optional, which is a different input from an empty
    // JSON object. Success is reduced to "ok", since only the error texts matter here.
    auto err = [&](std::string_view name, const char* args) {
        std::optional<bj::value> a;
        if (args)
            a = bj::parse(args);
        auto r = call_tool(name, a, t.manager, t.global);
        return r ? std::string("ok") : r.error();
    };
    EXPECT_EQ(err("Get_Tabs", nullptr), "Unknown tool: Get_Tabs");
    // get_tabs takes no parameters and accepts arguments that are not even an object.
    EXPECT_EQ(err("get_tabs", R"("anything")"), "ok");
    EXPECT_EQ(err("get_logs", nullptr),
              "Either 'tabId', 'tabName', or 'tabIndex' parameter is required");
    EXPECT_EQ(err("get_logs", R"({"tabId":"zz"})"), "Tab not found: zz");
    EXPECT_EQ(err("add_pin", nullptr), "Missing arguments");
    // A parameter of the wrong type is reported as missing, not as mistyped.
    EXPECT_EQ(err("add_pin", R"({"logId":42})"), "Missing 'logId' parameter");
    EXPECT_EQ(err("add_marker", R"({"logId":"x","position":"below"})"),
              "Either 'tabId', 'tabName', or 'tabIndex' parameter is required");
    EXPECT_EQ(err("add_marker", R"({"tabId":"t","logId":"x"})"), "Missing 'position' parameter");
    EXPECT_EQ(err("add_marker", R"({"tabId":"t","logId":"x","position":"Below"})"),
              "Invalid position: Below. Use 'above' or 'below'");
    // add_marker words an unknown tab differently from the reading tools, which say "Tab not
    // found: zz". Both forms are pinned, so merging them would change what callers see.
    EXPECT_EQ(err("add_marker", R"({"tabId":"zz","logId":"x","position":"below"})"),
              "Tab zz not found");
    EXPECT_EQ(err("get_pins", R"({"tabId":"zz"})"), "Tab not found: zz");
    EXPECT_EQ(err("get_markers", R"({"tabId":"zz"})"), "Tab not found: zz");
}

TEST(McpTools, PinsAndMarkers) {
    test_support::AgentTabs t;
    t.add_tab("t", "t", {"L1", "L2", "L3"});
    const auto id = t.ids("t");
    auto call = [&](std::string_view name, const std::string& args) {
        auto r = call_tool(name, bj::parse(args), t.manager, t.global);
        EXPECT_TRUE(r) << (r ? "" : r.error());
        return bj::parse(*r);
    };
    // No log with the id "g1" is added in this test, yet pinning it succeeds: the pin is recorded
    // by id, and a second add_pin leaves it set instead of toggling it off.
    EXPECT_EQ(json::to_text(call("add_pin", R"({"logId":"g1"})")),
              R"({"logId":"g1","pinned":true,"wasAlreadyPinned":false})");
    EXPECT_EQ(json::to_text(call("add_pin", R"({"logId":"g1"})")),
              R"({"logId":"g1","pinned":true,"wasAlreadyPinned":true})");
    EXPECT_TRUE(t.global.get_pinned_ids().contains("g1"));
    // A pin of the server-wide store is not a pin of the tab.
    call("add_pin", R"({"logId":")" + id[0] + R"("})");
    EXPECT_EQ(call("get_pins", R"({"tabId":"t"})").at("count").as_int64(), 0);

    // Places a marker and returns the id it was put after, or "null" for the start of the tab. The
    // ids are pasted into the JSON text unescaped, so they must not contain quotes or backslashes.
    auto after = [&](const std::string& log_id, const char* position) {
        const auto v = call("add_marker", R"({"tabId":"t","logId":")" + log_id +
                                              R"(","position":")" + position + R"("})");
        return v.at("insertedAfterLogId").is_null()
                   ? std::string("null")
                   : std::string(v.at("insertedAfterLogId").as_string());
    };
    // "above" is stored as "after the previous log", so above L2 means after L1 and above the
    // first log means after nothing. For an id the tab does not hold, "above" falls back to the
    // last log, L3, while "below" keeps the given id unchanged.
    EXPECT_EQ(after(id[1], "above"), id[0]);
    EXPECT_EQ(after(id[0], "above"), "null");
    EXPECT_EQ(after("elsewhere", "above"), id[2]);
    EXPECT_EQ(after("elsewhere", "below"), "elsewhere");
    const auto marker =
        call("add_marker", R"({"tabId":"t","logId":"x","position":"below","label":""})");
    // An empty label is kept as an empty string, whereas a colour that was left out is reported as
    // null.
    EXPECT_EQ(marker.at("label"), "");
    EXPECT_TRUE(marker.at("color").is_null());
    const auto markers = call("get_markers", R"({"tabIndex":0})");
    // The four calls through after() and the labelled marker add up to five, so markers on ids
    // unknown to the tab are stored as well.
    EXPECT_EQ(markers.at("count").as_int64(), 5);
    EXPECT_EQ(markers.at("tabId"), "t");
}

// Every text between single quotes in the catalogue, tool and property
// descriptions alike, in the order found.
std::vector<std::string> quoted_examples() {
    std::vector<std::string> out;
    const auto collect = [&](std::string_view text) {
        // Quotes are paired from left to right, so "'above' or 'below'" yields above and below. An
        // apostrophe in a description would be taken as an opening quote and shift the pairs after
        // it; an unpaired last quote is ignored.
        for (std::size_t open = text.find('\''); open != std::string_view::npos;) {
            const std::size_t close = text.find('\'', open + 1);
            if (close == std::string_view::npos)
                break;
            out.emplace_back(text.substr(open + 1, close - open - 1));
            open = text.find('\'', close + 1);
        }
    };
    // The lambda calls itself, which needs a named std::function, as a variable declared with auto
    // cannot be used in its own initializer.
    const std::function<void(const bj::value&)> walk = [&](const bj::value& v) {
        if (v.is_object()) {
            for (const auto& [key, member] : v.as_object()) {
                // The string test matters: a schema property that is itself named "description"
                // has an object as its value, and that object is walked like any other member.
                if (key == "description" && member.is_string())
                    collect(member.as_string());
                else
                    walk(member);
            }
        } else if (v.is_array()) {
            for (const auto& element : v.as_array())
                walk(element);
        }
    };
    for (const auto& tool : get_available_tools()) {
        collect(tool.description);
        walk(tool.input_schema);
    }
    return out;
}

// An agent follows the descriptions' examples as they stand: every one of
// them runs here against a small tab and does what its text says, and an
// example added to a description without a row here fails the test.
TEST(McpTools, EveryExampleOfTheCatalogueDoesWhatItsTextSays) {
    test_support::AgentTabs t;
    t.add_tab("t", "t",
              {R"({"level":"error","service":"api","status":500,"message":"connection failed"})",
               R"({"level":"info","service":"web","status":200,"message":"ok"})",
               R"({"level":"error","service":"api","status":503,"message":"timeout"})"});
    const auto id = t.ids("t");
    ASSERT_EQ(id.size(), 3u);
    // Returns a null value when the call fails, so the missing answer is never dereferenced and
    // the failure is reported with the tool's name.
    auto call = [&](std::string_view name, bj::object args) {
        args["tabId"] = "t";
        auto r = call_tool(name, bj::value(std::move(args)), t.manager, t.global);
        EXPECT_TRUE(r) << name << ": " << (r ? "" : r.error());
        return r ? bj::parse(*r) : bj::value();
    };
    auto matched = [&](bj::object args) {
        const auto v = call("query_logs", std::move(args));
        std::string out;
        for (const auto& log : v.at("logs").as_array())
            out += std::string(log.at("fields").at("message").as_string()) + ";";
        return out;
    };
    // The closure runs later, from the row table, so text is captured by copy: the parameter is
    // gone by then. matched is held by reference and lives until the end of the test.
    auto query = [&](const char* text) { return [&, text] { return matched({{"query", text}}); }; };
    auto filter = [&](const char* field, const char* value) {
        return [&, field, value] {
            // The nested braces build an array with a single filter object, whose values member is
            // itself an array of one string.
            return matched(
                {{"filters", bj::array{{{"field", field}, {"values", bj::array{value}}}}}});
        };
    };
    // Targets the second log, so "above" must land after the first log and "below" after the
    // second. The lambda is mutable because it writes logId into its own copy of the arguments.
    auto marker = [&](bj::object args) {
        return [&, args]() mutable {
            args["logId"] = id[1];
            const auto v = call("add_marker", args);
            const auto& after = v.at("insertedAfterLogId");
            std::string where = after.is_null()              ? "at the start"
                                : after.as_string() == id[0] ? "after the first"
                                : after.as_string() == id[1] ? "after the second"
                                                             : "elsewhere";
            // The space is added even without a colour, which is why the expected texts for above
            // and below end in one.
            return where + " " +
                   (v.at("color").is_null() ? "" : std::string(v.at("color").as_string()));
        };
    };
    struct Row {
        const char* example;  // as the description quotes it
        std::function<std::string()> run;
        const char* result;
    };
    // Free text also searches field values: "error" finds the first and third logs through their
    // level, as neither message contains the word. Filter values are strings even for numeric
    // fields, so "503" has to match the stored number 503.
    const Row rows[] = {
        // query_logs' query: free text, phrases, fields, operators, negation.
        {"error", query("error"), "connection failed;timeout;"},
        {"\"connection failed\"", query("\"connection failed\""), "connection failed;"},
        {"level:\"error\" AND status=500", query("level:\"error\" AND status=500"),
         "connection failed;"},
        {"error AND NOT timeout", query("error AND NOT timeout"), "connection failed;"},
        // The filters' field names.
        {"level", filter("level", "info"), "ok;"},
        {"service", filter("service", "api"), "connection failed;timeout;"},
        {"status", filter("status", "503"), "timeout;"},
        // add_marker's colours and positions.
        {"red", marker({{"position", "below"}, {"color", "red"}}), "after the second red"},
        {"#ff0000", marker({{"position", "below"}, {"color", "#ff0000"}}),
         "after the second #ff0000"},
        {"above", marker({{"position", "above"}}), "after the first "},
        {"below", marker({{"position", "below"}}), "after the second "},
    };
    std::set<std::string> covered;
    for (const Row& row : rows) {
        EXPECT_EQ(row.run(), row.result) << row.example;
        covered.insert(row.example);
    }
    // A newly quoted text in any description needs a row above, even when it is not meant as an
    // example, because the quotes are all that marks one.
    for (const auto& example : quoted_examples())
        EXPECT_TRUE(covered.contains(example)) << "no row runs the example '" << example << "'";

    // The examples in parentheses, and the operators the text names.
    const std::string description(get_available_tools()[2]
                                      .input_schema.at("properties")
                                      .at("query")
                                      .at("description")
                                      .as_string());
    // These phrases are not in single quotes, so quoted_examples does not collect them. Each is
    // first looked up in the description and then a query of that form is run, which ties the
    // wording to the behaviour.
    EXPECT_NE(description.find("field queries (level:\"error\")"), std::string::npos);
    EXPECT_EQ(matched({{"query", "level:\"error\""}}), "connection failed;timeout;");
    EXPECT_NE(description.find("AND/OR operators"), std::string::npos);
    EXPECT_EQ(matched({{"query", "ok OR timeout"}}), "ok;timeout;");
    EXPECT_NE(description.find("negation (NOT term)"), std::string::npos);
    EXPECT_EQ(matched({{"query", "NOT error"}}), "ok;");
    // What the query language does not have is not promised.
    EXPECT_EQ(description.find("-term"), std::string::npos);
    // If the minus sign meant negation, this would return "connection failed;" just as "error AND
    // NOT timeout" does. The empty result shows that it does not.
    EXPECT_EQ(matched({{"query", "error -timeout"}}), "");

    // "Pinned logs are preserved when clearing logs": add_pin pins in the
    // server-wide store, whose clearing keeps its pins.
    const auto [kept, truncated] = t.global.add_log(bj::parse(R"({"message":"keep me"})"));
    (void)truncated;
    (void)t.global.add_log(bj::parse(R"({"message":"drop me"})"));
    auto pinned = call_tool("add_pin", bj::object{{"logId", kept}}, t.manager, t.global);
    // Without the pin the clearing below would have nothing to keep, so the test stops here if
    // pinning failed.
    ASSERT_TRUE(pinned);
    (void)t.global.clear_logs_with_mode(log_store::KeepPinned::Yes);
    const auto left = t.global.get_all_logs();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].at("id"), bj::value(kept));
}

TEST(McpTools, QueryLogsLimitsQuotesAndFilters) {
    test_support::AgentTabs t;
    std::vector<std::string> lines;
    // Every third line is an error, which gives 100 errors and 200 infos. The two counts differ so
    // that the filter checks below can tell which level was matched.
    for (int i = 0; i < 300; ++i)
        lines.push_back(R"({"level":")" + std::string(i % 3 == 0 ? "error" : "info") +
                        R"(","message":"connection failed )" + std::to_string(i) + R"("})");
    t.add_tab("t", "t", lines);
    auto call = [&](const std::string& args) {
        auto r = call_tool("query_logs", bj::parse(args), t.manager, t.global);
        EXPECT_TRUE(r) << (r ? "" : r.error());
        return bj::parse(*r);
    };
    auto all = call(R"({"tabId":"t"})");
    // With no limit given at most 100 logs are returned, but matchedCount still covers all 300. A
    // limit of 0 therefore works as a pure count, as the next query shows.
    EXPECT_EQ(all.at("returnedCount").as_int64(), 100);
    EXPECT_EQ(all.at("matchedCount").as_int64(), 300);
    EXPECT_EQ(all.at("query"), "");
    auto errors = call(R"({"tabId":"t","query":"  level=error  ","limit":0})");
    // The answer echoes the query with its outer blanks trimmed.
    EXPECT_EQ(errors.at("query"), "level=error");
    EXPECT_EQ(errors.at("matchedCount").as_int64(), 100);
    EXPECT_EQ(errors.at("returnedCount").as_int64(), 0);
    // The literal is split after \x9C because a hex escape takes in every hex digit that follows,
    // and the "fa" of "failed" would become part of it.
    auto curly = call(
        "{\"tabId\":\"t\",\"query\":\"\xE2\x80\x9C"
        "failed 12\xE2\x80\x9D\"}");
    auto plain = call(R"({"tabId":"t","query":"\"failed 12\""})");
    // Typographic quotes must delimit a phrase just as straight ones do, while the echoed query
    // keeps the characters the caller sent.
    EXPECT_EQ(curly.at("matchedCount"), plain.at("matchedCount"));
    EXPECT_EQ(curly.at("query"),
              "\xE2\x80\x9C"
              "failed 12\xE2\x80\x9D");
    // A filter with no values places no restriction, instead of matching nothing.
    EXPECT_EQ(call(R"({"tabId":"t","filters":[{"field":"level","values":[]}]})")
                  .at("matchedCount")
                  .as_int64(),
              300);
    // The 5 is skipped because it is not a string, leaving "error" as the one value to match.
    EXPECT_EQ(call(R"({"tabId":"t","filters":[{"field":"level","values":["error",5]}]})")
                  .at("matchedCount")
                  .as_int64(),
              100);
    // A later filter on the same field replaces the earlier one: 200 is the number of info logs.
    // Requiring both would give 0, and accepting either would give 300.
    EXPECT_EQ(
        call(
            R"({"tabId":"t","filters":[{"field":"level","values":["error"]},{"field":"level","values":["info"]}]})")
            .at("matchedCount")
            .as_int64(),
        200);
}

// The log tools write their answers straight from the stored texts; each must
// be the pretty text of its result object built from the values read back.
TEST(McpTools, LogAnswersAreThePrettyTextOfTheirResultObjects) {
    // The logs are chosen to exercise the writer: nested values with unsorted keys and an escaped
    // quote, plain text, a numeric timestamp, and an array at the top level.
    test_support::AgentTabs t;
    t.add_tab("t", "t",
              {R"({"level":"error","time":"T1","nested":{"b":[1,{}],"a":"x\"y"}})", "plain text",
               R"({"level":"info","timestamp":7,"time":"T2"})", R"([1,2])", "error: disk full"});
    const auto ids = t.ids("t");
    ASSERT_EQ(ids.size(), 5u);
    // The pin is set before the values and the pinned set are read, so the expected records
    // include one with isPinned true.
    ASSERT_TRUE(t.manager.toggle_pin("t", ids[2]));
    const auto values = *t.manager.get_logs("t");
    const auto pinned = *pinned_set(t.manager, "t");
    // Builds the expected records for the half-open index range from begin up to but not including
    // end. For fromId ids[0] and limit 3 that is records(1, 4), the logs at indexes 1, 2 and 3.
    auto records = [&](std::size_t begin, std::size_t end) {
        bj::array out;
        for (std::size_t i = begin; i < end; ++i)
            out.push_back(to_log_item(values[i], pinned));
        return out;
    };
    struct Case {
        const char* tool;
        std::string args;
        bj::object expected;
    };
    const Case cases[] = {
        {"get_logs",
         R"({"tabId":"t","fromId":")" + ids[0] + R"(","limit":3})",
         {{"logs", records(1, 4)}, {"returnedCount", 3}, {"tabId", "t"}, {"totalCount", 5}}},
        {"get_logs",
         R"({"tabId":"t","limit":0})",
         {{"logs", bj::array{}}, {"returnedCount", 0}, {"tabId", "t"}, {"totalCount", 5}}},
        {"query_logs",
         R"({"tabId":"t","limit":2})",
         {{"logs", records(0, 2)},
          {"matchedCount", 5},
          {"query", ""},
          {"returnedCount", 2},
          {"tabId", "t"},
          {"totalCount", 5}}},
        {"query_logs",
         R"({"tabId":"t","query":" error "})",
         {{"logs",
           [&] {
               // The matches are not adjacent: index 0 has the level "error" and index 4 has the
               // word in its text, so the second record is appended separately.
               bj::array a = records(0, 1);
               a.push_back(to_log_item(values[4], pinned));
               return a;
           }()},
          {"matchedCount", 2},
          {"query", "error"},
          {"returnedCount", 2},
          {"tabId", "t"},
          {"totalCount", 5}}},
    };
    for (const auto& c : cases) {
        auto text = call_tool(c.tool, bj::parse(c.args), t.manager, t.global);
        ASSERT_TRUE(text) << text.error();
        // The whole text is compared, not the parsed value, so differences in key order,
        // indentation or escaping fail as well.
        EXPECT_EQ(*text, json::to_text(c.expected, json::Style::Pretty)) << c.tool << " " << c.args;
    }
}

// The catalogue and the calls come from one table: every listed name runs its
// own tool, once, and a name it does not hold exactly is refused.
TEST(McpTools, EveryListedToolRunsByItsNameAndNoOtherNameDoes) {
    test_support::AgentTabs t;
    t.add_tab("t", "t", {"L1"});
    std::set<std::string> seen;
    for (const auto& tool : get_available_tools()) {
        EXPECT_TRUE(seen.insert(tool.name).second) << tool.name;
        // Only tabId is supplied, so a tool that needs more, such as add_pin with its logId, may
        // refuse the call. Any outcome will do except the unknown-tool error.
        auto r = call_tool(tool.name, bj::object{{"tabId", "t"}}, t.manager, t.global);
        EXPECT_NE(r ? std::string() : r.error(), "Unknown tool: " + tool.name);
        // Names are neither trimmed nor matched by prefix: "get_logs " and "get_logss" are both
        // refused, and the error repeats the name exactly as it was sent.
        for (const std::string& near : {tool.name + " ", " " + tool.name, tool.name + "s"}) {
            auto refused = call_tool(near, bj::object{{"tabId", "t"}}, t.manager, t.global);
            ASSERT_FALSE(refused) << near;
            EXPECT_EQ(refused.error(), "Unknown tool: " + near);
        }
    }
    EXPECT_EQ(seen.size(), 7u);
    EXPECT_EQ(call_tool("", std::nullopt, t.manager, t.global).error(), "Unknown tool: ");
}
