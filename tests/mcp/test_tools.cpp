#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <set>

#include "mcp/tools.hpp"
#include "mcp_fixture.hpp"

using namespace tarnwick;
using namespace tarnwick::mcp::tools;
namespace bj = boost::json;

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
        EXPECT_EQ(r ? *r : r.error(), c.outcome) << c.args;
    }
}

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
        EXPECT_EQ(f.timestamp.value_or("<none>"), c.timestamp ? c.timestamp : "<none>") << c.label;
        EXPECT_EQ(json::to_text(f.fields), c.fields) << c.label;
    }
    EXPECT_EQ(json::to_text(to_log_item(bj::parse(R"({"id":5,"Plain":"x"})"), {""})),
              R"({"fields":{"message":"x"},"id":"","isPinned":true,"timestamp":null})");
}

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
    EXPECT_LT(get_logs.find("fromId"), get_logs.find("limit"));
    EXPECT_LT(get_logs.find("tabName"), get_logs.find("toId"));
    const auto& position = tools[4].input_schema.at("properties").at("position");
    EXPECT_EQ(json::to_text(position),
              R"({"description":"Position of the marker relative to the log: 'above' or 'below'",)"
              R"("enum":["above","below"],"type":"string"})");
    const auto& query = tools[2].input_schema.at("properties").at("query").at("description");
    EXPECT_EQ(query.as_string().size(), 252u);
    EXPECT_EQ(json::to_text(tools[3].input_schema.at("required")), R"(["logId"])");
    EXPECT_EQ(json::to_text(get_available_tools()[2].input_schema),
              json::to_text(tools[2].input_schema));
}

TEST(McpTools, GetLogsRanges) {
    test_support::AgentTabs t;
    t.add_tab("t", "t", {"L1", "L2", "L3", "L4", "L5"});
    const auto id = t.ids("t");
    ASSERT_EQ(id.size(), 5u);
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
    EXPECT_EQ(run({{"fromId", id[3]}, {"toId", id[1]}}), "L5 ");
    EXPECT_EQ(run({{"fromId", id[1]}, {"limit", 2}}), "L3 L4 ");
    EXPECT_EQ(run({{"fromId", "nope"}}), "");
    EXPECT_EQ(run({{"fromId", id[2]}, {"toId", "nope"}}), "L4 L5 ");
    EXPECT_EQ(run({{"limit", 0}}), "");
    EXPECT_EQ(run({{"limit", -1}}), "L1 L2 L3 L4 L5 ");
    EXPECT_EQ(run({{"limit", 2.5}}), "L1 L2 L3 L4 L5 ");
    EXPECT_EQ(run({{"fromId", 5}}), "L1 L2 L3 L4 L5 ");
}

TEST(McpTools, ErrorsOfTheTools) {
    test_support::AgentTabs t;
    t.add_tab("t", "t", {"L1"});
    auto err = [&](std::string_view name, const char* args) {
        std::optional<bj::value> a;
        if (args)
            a = bj::parse(args);
        auto r = call_tool(name, a, t.manager, t.global);
        return r ? std::string("ok") : r.error();
    };
    EXPECT_EQ(err("Get_Tabs", nullptr), "Unknown tool: Get_Tabs");
    EXPECT_EQ(err("get_tabs", R"("anything")"), "ok");
    EXPECT_EQ(err("get_logs", nullptr),
              "Either 'tabId', 'tabName', or 'tabIndex' parameter is required");
    EXPECT_EQ(err("get_logs", R"({"tabId":"zz"})"), "Tab not found: zz");
    EXPECT_EQ(err("add_pin", nullptr), "Missing arguments");
    EXPECT_EQ(err("add_pin", R"({"logId":42})"), "Missing 'logId' parameter");
    EXPECT_EQ(err("add_marker", R"({"logId":"x","position":"below"})"),
              "Either 'tabId', 'tabName', or 'tabIndex' parameter is required");
    EXPECT_EQ(err("add_marker", R"({"tabId":"t","logId":"x"})"), "Missing 'position' parameter");
    EXPECT_EQ(err("add_marker", R"({"tabId":"t","logId":"x","position":"Below"})"),
              "Invalid position: Below. Use 'above' or 'below'");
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
    EXPECT_EQ(json::to_text(call("add_pin", R"({"logId":"g1"})")),
              R"({"logId":"g1","pinned":true,"wasAlreadyPinned":false})");
    EXPECT_EQ(json::to_text(call("add_pin", R"({"logId":"g1"})")),
              R"({"logId":"g1","pinned":true,"wasAlreadyPinned":true})");
    EXPECT_TRUE(t.global.get_pinned_ids().contains("g1"));
    // A pin of the server-wide store is not a pin of the tab.
    call("add_pin", R"({"logId":")" + id[0] + R"("})");
    EXPECT_EQ(call("get_pins", R"({"tabId":"t"})").at("count").as_int64(), 0);

    auto after = [&](const std::string& log_id, const char* position) {
        const auto v = call("add_marker", R"({"tabId":"t","logId":")" + log_id +
                                              R"(","position":")" + position + R"("})");
        return v.at("insertedAfterLogId").is_null()
                   ? std::string("null")
                   : std::string(v.at("insertedAfterLogId").as_string());
    };
    EXPECT_EQ(after(id[1], "above"), id[0]);
    EXPECT_EQ(after(id[0], "above"), "null");
    EXPECT_EQ(after("elsewhere", "above"), id[2]);
    EXPECT_EQ(after("elsewhere", "below"), "elsewhere");
    const auto marker =
        call("add_marker", R"({"tabId":"t","logId":"x","position":"below","label":""})");
    EXPECT_EQ(marker.at("label"), "");
    EXPECT_TRUE(marker.at("color").is_null());
    const auto markers = call("get_markers", R"({"tabIndex":0})");
    EXPECT_EQ(markers.at("count").as_int64(), 5);
    EXPECT_EQ(markers.at("tabId"), "t");
}

// An agent follows the description's examples as they stand: each must find
// the logs it describes.
TEST(McpTools, QueryExamplesOfTheDescriptionFindTheirLogs) {
    test_support::AgentTabs t;
    t.add_tab("t", "t",
              {R"({"level":"error","status":500,"message":"connection failed"})",
               R"({"level":"info","status":200,"message":"ok"})",
               R"({"level":"error","status":503,"message":"timeout"})"});
    const std::string description(get_available_tools()[2]
                                      .input_schema.at("properties")
                                      .at("query")
                                      .at("description")
                                      .as_string());
    struct Case {
        const char* example;
        const char* written_as;  // how the description quotes it
        std::int64_t matches;
    };
    const Case cases[] = {
        {R"(level:"error")", R"(field queries (level:"error"))", 2},
        {"error", "'error'", 2},
        {R"("connection failed")", R"('"connection failed"')", 1},
        {R"(level:"error" AND status=500)", R"('level:"error" AND status=500')", 1},
    };
    for (const auto& c : cases) {
        EXPECT_NE(description.find(c.written_as), std::string::npos) << c.written_as;
        auto r = call_tool("query_logs", bj::object{{"tabId", "t"}, {"query", c.example}},
                           t.manager, t.global);
        ASSERT_TRUE(r) << c.example;
        EXPECT_EQ(bj::parse(*r).at("matchedCount").as_int64(), c.matches) << c.example;
    }
}

TEST(McpTools, QueryLogsLimitsQuotesAndFilters) {
    test_support::AgentTabs t;
    std::vector<std::string> lines;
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
    EXPECT_EQ(all.at("returnedCount").as_int64(), 100);
    EXPECT_EQ(all.at("matchedCount").as_int64(), 300);
    EXPECT_EQ(all.at("query"), "");
    auto errors = call(R"({"tabId":"t","query":"  level=error  ","limit":0})");
    EXPECT_EQ(errors.at("query"), "level=error");
    EXPECT_EQ(errors.at("matchedCount").as_int64(), 100);
    EXPECT_EQ(errors.at("returnedCount").as_int64(), 0);
    auto curly = call(
        "{\"tabId\":\"t\",\"query\":\"\xE2\x80\x9C"
        "failed 12\xE2\x80\x9D\"}");
    auto plain = call(R"({"tabId":"t","query":"\"failed 12\""})");
    EXPECT_EQ(curly.at("matchedCount"), plain.at("matchedCount"));
    EXPECT_EQ(curly.at("query"),
              "\xE2\x80\x9C"
              "failed 12\xE2\x80\x9D");
    EXPECT_EQ(call(R"({"tabId":"t","filters":[{"field":"level","values":[]}]})")
                  .at("matchedCount")
                  .as_int64(),
              300);
    EXPECT_EQ(call(R"({"tabId":"t","filters":[{"field":"level","values":["error",5]}]})")
                  .at("matchedCount")
                  .as_int64(),
              100);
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
    test_support::AgentTabs t;
    t.add_tab("t", "t",
              {R"({"level":"error","time":"T1","nested":{"b":[1,{}],"a":"x\"y"}})", "plain text",
               R"({"level":"info","timestamp":7,"time":"T2"})", R"([1,2])", "error: disk full"});
    const auto ids = t.ids("t");
    ASSERT_EQ(ids.size(), 5u);
    ASSERT_TRUE(t.manager.toggle_pin("t", ids[2]));
    const auto values = *t.manager.get_logs("t");
    const auto pinned = *pinned_set(t.manager, "t");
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
        auto r = call_tool(tool.name, bj::object{{"tabId", "t"}}, t.manager, t.global);
        EXPECT_NE(r ? std::string() : r.error(), "Unknown tool: " + tool.name);
        for (const std::string& near : {tool.name + " ", " " + tool.name, tool.name + "s"}) {
            auto refused = call_tool(near, bj::object{{"tabId", "t"}}, t.manager, t.global);
            ASSERT_FALSE(refused) << near;
            EXPECT_EQ(refused.error(), "Unknown tool: " + near);
        }
    }
    EXPECT_EQ(seen.size(), 7u);
    EXPECT_EQ(call_tool("", std::nullopt, t.manager, t.global).error(), "Unknown tool: ");
}
