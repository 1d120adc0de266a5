/*
 * Pins down how protocol records are written to and read from JSON: key order, absent members,
 * accepted spellings and the wording of errors. Reading is tried both from text, where errors
 * carry a line and column, and from parsed values, where they do not. The last two tests hold the
 * faster ways of producing a tool result against the general one, so that a change in either shows
 * up as a difference.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "mcp/protocol.hpp"

using namespace tarnwick;
using namespace tarnwick::mcp::protocol;

TEST(McpProtocol, ResponsesCarryTheRequestIdAndExactlyOneOutcome) {
    struct Case {
        const char* label;
        // An empty optional leaves the id key out altogether, while a present id is echoed with
        // its type and structure unchanged.
        std::optional<boost::json::value> id;
        const char* success;
        const char* error;
    };
    const Case cases[] = {
        {"number id", boost::json::value(7), R"({"jsonrpc":"2.0","id":7,"result":null})",
         R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"m"}})"},
        {"text id", boost::json::value("abc"), R"({"jsonrpc":"2.0","id":"abc","result":null})",
         R"({"jsonrpc":"2.0","id":"abc","error":{"code":-32601,"message":"m"}})"},
        {"object id", boost::json::parse(R"({"k":1})"),
         R"({"jsonrpc":"2.0","id":{"k":1},"result":null})",
         R"({"jsonrpc":"2.0","id":{"k":1},"error":{"code":-32601,"message":"m"}})"},
        {"no id", std::nullopt, R"({"jsonrpc":"2.0","result":null})",
         R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"m"}})"},
    };
    for (const auto& c : cases) {
        // A null result is still written as a result member, so a success can be told from an
        // error even when it carries nothing.
        EXPECT_EQ(json::write_text(JsonRpcResponse::success(c.id, nullptr)), c.success) << c.label;
        EXPECT_EQ(json::write_text(JsonRpcResponse::error_response(c.id, kMethodNotFound, "m")),
                  c.error)
            << c.label;
    }
}

TEST(McpProtocol, InitializeAnswerAsAValueHasSortedKeys) {
    // Going through a value sorts the keys by name, which puts capabilities before protocolVersion
    // whatever order the record itself has.
    EXPECT_EQ(json::to_text(json::to_value(initialize_answer())),
              R"({"capabilities":{"tools":{"listChanged":false}},"protocolVersion":"2024-11-05",)"
              R"("serverInfo":{"name":"viv-overuz-oza","version":"1.0.3"}})");
}

TEST(McpProtocol, RequestReadingFromText) {
    struct Case {
        const char* label;
        const char* text;
        const char* outcome;  // "method|id|params" or the error with its path
    };
    // Columns count from 1 and point at the character where reading stopped. The text with only
    // jsonrpc is 17 characters long, so the missing method is reported at its closing brace,
    // column 17; a repeated method is reported at column 38, the closing quote of the second key.
    const Case cases[] = {
        {"minimal", R"({"jsonrpc":"2.0","method":"tools/list"})", "tools/list|-|-"},
        {"any jsonrpc text", R"({"jsonrpc":"1.0","method":"m","id":1})", "m|1|-"},
        {"null id and params are absent",
         R"({"jsonrpc":"2.0","method":"m","id":null,"params":null})", "m|-|-"},
        {"unknown key skipped", R"({"jsonrpc":"2.0","method":"m","extra":[1,{"a":2}]})", "m|-|-"},
        {"array form", R"(["2.0", 1, "tools/list", null])", "tools/list|1|-"},
        {"empty object", "{}", "missing field `jsonrpc` at line 1 column 2"},
        {"no method", R"({"jsonrpc":"2.0"})", "missing field `method` at line 1 column 17"},
        {"jsonrpc number", R"({"jsonrpc":2,"method":"m"})",
         "jsonrpc: invalid type: integer `2`, expected a string at line 1 column 12"},
        {"method twice", R"({"jsonrpc":"2.0","method":"a","method":"b"})",
         "duplicate field `method` at line 1 column 38"},
    };
    for (const auto& c : cases) {
        auto r = json::read_text<JsonRpcRequest>(c.text);
        std::string outcome;
        if (r) {
            // A dash stands for an absent member, which makes a null id and a missing id come out
            // the same, as the rows expect.
            outcome = r->method + "|" + (r->id ? json::to_text(*r->id) : "-") + "|" +
                      (r->params ? json::to_text(*r->params) : "-");
        } else {
            // The path names the member being read, as in the row with the numeric jsonrpc; errors
            // about the object itself have no such prefix.
            outcome = r.error().text_with_path();
        }
        EXPECT_EQ(outcome, c.outcome) << c.label;
    }
}

TEST(McpProtocol, ReplyRecordReadingFromValues) {
    struct Case {
        const char* label;
        const char* json;
        const char* error;  // empty: reads
    };
    // This helper and the two after it reduce a read to its error text, with an empty string
    // meaning that the record was accepted.
    auto result = [](const char* text) {
        auto r = json::read_value<CallToolResult>(boost::json::parse(text));
        return r ? std::string() : r.error().text();
    };
    auto init = [](const char* text) {
        auto r = json::read_value<InitializeResult>(boost::json::parse(text));
        return r ? std::string() : r.error().text();
    };
    auto tools = [](const char* text) {
        auto r = json::read_value<ListToolsResult>(boost::json::parse(text));
        return r ? std::string() : r.error().text();
    };
    EXPECT_EQ(result(R"({"content":[]})"), "");
    // Unknown keys are skipped and a null isError is taken as absent.
    EXPECT_EQ(result(R"({"content":[{"type":"text","text":"x","extra":1}],"isError":null})"), "");
    EXPECT_EQ(result(R"({"content":[{"type":"image","text":"x"}]})"),
              "unknown variant `image`, expected one of `text`");
    EXPECT_EQ(result(R"({"content":[{"text":"x"}]})"), "missing field `type`");
    EXPECT_EQ(
        init(
            R"({"protocolVersion":"x","capabilities":{},"serverInfo":{"name":"n","version":"v"}})"),
        "");
    // A missing member and a null one are told apart: this gives a missing field error, the next
    // case a type error.
    EXPECT_EQ(init(R"({"protocolVersion":"x","serverInfo":{"name":"n","version":"v"}})"),
              "missing field `capabilities`");
    EXPECT_EQ(
        init(
            R"({"protocolVersion":"x","capabilities":null,"serverInfo":{"name":"n","version":"v"}})"),
        "invalid type: null, expected struct ServerCapabilities");
    // Here null is a valid schema, but the key must be present, as the next case shows.
    EXPECT_EQ(tools(R"({"tools":[{"name":"a","description":"d","inputSchema":null}]})"), "");
    EXPECT_EQ(tools(R"({"tools":[{"name":"a","description":"d"}]})"),
              "missing field `inputSchema`");
    EXPECT_EQ(tools(R"({"tools":{}})"), "invalid type: map, expected a sequence");

    auto params = json::read_value<CallToolParams>(
        boost::json::parse(R"({"name":"get_tabs","arguments":null,"x":1})"));
    ASSERT_TRUE(params);
    // Null arguments read as no arguments, the same as leaving the key out.
    EXPECT_FALSE(params->arguments);
    auto no_name = json::read_value<CallToolParams>(boost::json::parse("{}"));
    ASSERT_FALSE(no_name);
    EXPECT_EQ(no_name.error().text(), "missing field `name`");
    // The code is 2 to the power of 32, too large for a 32-bit integer; it must be refused rather
    // than cut down to fit.
    auto code =
        json::read_value<JsonRpcError>(boost::json::parse(R"({"code":4294967296,"message":"m"})"));
    EXPECT_FALSE(code);
}

TEST(McpProtocol, ToolResultValueIsTheRecordsValue) {
    // Covers the flag absent, true and false as well as an empty content list, because an absent
    // flag and a false one are different records.
    const CallToolResult results[] = {
        {{TextContent{"{\n  \"a\": \"q\\\"\"\n}"}}, std::nullopt},
        {{TextContent{"Error: x"}}, true},
        {{TextContent{"one"}, TextContent{"two"}}, false},
        {{}, std::nullopt},
    };
    for (const auto& r : results)
        EXPECT_EQ(json::to_text(call_result_value(r)), json::to_text(json::to_value(r)));
}

// Building the response in one buffer avoids a separate escaped copy, but must give the same bytes
// as writing the full record. Eight ids, four texts and both outcomes make 64 combinations.
TEST(McpProtocol, ToolResultWrittenInPlaceIsTheResponseOfItsValue) {
    // Includes the largest unsigned 64-bit number, which would not survive a detour through a
    // signed integer, and both a null id and an absent one.
    const std::optional<boost::json::value> ids[] = {
        boost::json::value(7),
        boost::json::value(-3),
        boost::json::value(18446744073709551615ULL),
        boost::json::value(1.5),
        boost::json::value("a\"b\\c"),
        boost::json::value(nullptr),
        boost::json::parse(R"({"z":1,"a":[true]})"),
        std::nullopt,
    };
    // Control characters, bytes that are not valid UTF-8, a sequence cut short at the end, and
    // long runs of quotes and backslashes that grow when escaped.
    const std::string texts[] = {
        "",
        "{\n  \"a\": \"q\\\"\"\n}",
        "Error: Tab not found: \x01\t\xC3\xA9\xFF\xE2\x82",
        std::string(100, '"') + std::string(33, '\\') + "\n\r\b\f\x7f\xF0\x9F\x98\x80",
    };
    for (const auto& id : ids) {
        for (const auto& text : texts) {
            for (bool is_error : {false, true}) {
                CallToolResult result{{TextContent{text}}, std::nullopt};
                // On success the flag stays absent instead of false, since that is the form a
                // successful answer takes.
                if (is_error)
                    result.is_error = true;
                const std::string want = json::write_text(
                    JsonRpcResponse::success(id, call_result_value(std::move(result))));
                // The three steps have a fixed order: write the head, append the raw text, then
                // finish. The text's start must be noted before appending, because finishing uses
                // it to know which part of the buffer still needs escaping.
                std::string got = call_result_head(id);
                const std::size_t text_at = got.size();
                got += text;
                finish_call_result(got, text_at, is_error);
                EXPECT_EQ(got, want);
            }
        }
    }
}
