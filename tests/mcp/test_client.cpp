/*
 * Runs the test client manager against a real in-process server and against stubs that return one
 * fixed answer, then drives the start, stop and status commands. The client cases go from nothing
 * connected, through connect, status and tool calls, to disconnect, and read the outcome from the
 * returned value or its error text. The command cases share one handles object and one tab manager
 * slot, so each call sees the state the call before it left behind. Servers bind port 0, so the
 * system picks a free port and test runs do not collide.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <thread>

#include "commands/mcp_server.hpp"
#include "mcp/client.hpp"
#include "mcp/http_server.hpp"
#include "mcp/server.hpp"
#include "mcp_fixture.hpp"

using namespace tarnwick;
using namespace std::chrono_literals;
namespace bj = boost::json;

namespace {

/// A server whose every POST "/" gets `answer`.
struct FakeServer {
    std::shared_ptr<mcp::http::Server> server;
    runtime::TaskHandle task;

    // The handler keeps its own copy of the answer and hands another to reply, so each request
    // gets the same response however often the client asks.
    FakeServer(runtime::Runtime& rt, mcp::http::Response answer) {
        mcp::http::Router router;
        router.add("POST", "/", [answer](mcp::http::Request) -> runtime::Task<mcp::http::Reply> {
            return reply(answer);
        });
        server = *mcp::http::Server::bind(rt, 0, std::move(router));
        task = server->serve();
    }
    ~FakeServer() { task.abort(); }
    // A coroutine of its own, taking the response by value: its frame then owns the response until
    // the reply has been produced.
    static runtime::Task<mcp::http::Reply> reply(mcp::http::Response r) { co_return r; }
};

}  // namespace

// Walks one manager through its whole life; the order matters, because the later checks rely on
// the connection made in the middle.
TEST(McpTestClient, ConnectsListsAndCallsOurOwnServer) {
    test_support::AgentTabs t;
    t.add_tab("t", "api", {"hello"});
    auto counter = std::make_shared<mcp::server::ClientCounter>(0);
    auto running = mcp::server::start_mcp_server(t.runtime, 0, t.manager, t.global, counter);
    ASSERT_TRUE(running);
    mcp::client::McpTestClientManager manager;
    EXPECT_EQ(manager.get_status().error(), "Not connected");
    EXPECT_EQ(manager.call_tool("get_tabs", std::nullopt).error(), "Not connected");
    manager.disconnect();  // nothing held: no error

    ASSERT_TRUE(manager.connect(running->port));
    const auto status = *manager.get_status();
    const std::string text = json::write_text(status);
    // The port changes from run to run, so the comparison stops after 49 characters, at the colon
    // just before it.
    EXPECT_EQ(text.substr(0, 49), R"({"connected":true,"server_url":"http://localhost:)");
    EXPECT_NE(
        text.find(
            R"("server_info":{"name":"viv-overuz-oza","version":"1.0.3"},"tools":[{"name":"get_tabs")"),
        std::string::npos);
    EXPECT_NE(text.find(R"("input_schema":{"properties":{},"required":[],"type":"object"})"),
              std::string::npos);

    // The tool's answer is itself JSON, carried as a string inside a text content item, so it has
    // to be parsed separately to reach the count.
    auto tabs = manager.call_tool("get_tabs", std::nullopt);
    ASSERT_TRUE(tabs) << tabs.error();
    const auto& item = std::get<mcp::protocol::TextContent>(tabs->content.at(0));
    EXPECT_EQ(bj::parse(item.text).at("count").as_int64(), 1);
    // An unknown tool still counts as a completed call: the manager returns a value, and the
    // failure shows in isError and the text.
    auto failed = manager.call_tool("nope", bj::array{1});
    ASSERT_TRUE(failed);
    EXPECT_EQ(json::write_text(*failed),
              R"({"content":[{"type":"text","text":"Error: Unknown tool: nope"}],"isError":true})");

    // A failed connect keeps the earlier client.
    auto bad = manager.connect(1);
    ASSERT_FALSE(bad);
    // Finding the prefix at position 0 is a starts-with test; the rest of the message depends on
    // the system.
    EXPECT_EQ(bad.error().rfind("Failed to connect: ", 0), 0u) << bad.error();
    EXPECT_TRUE(manager.get_status()->connected);

    manager.disconnect();
    EXPECT_EQ(manager.get_status().error(), "Not connected");
    running->task.abort();
}

// Each stub sends the same answer to whatever is posted, so connect already fails on its first
// exchange.
TEST(McpTestClient, ServerFaultsBecomeConnectErrors) {
    runtime::Runtime rt{{.worker_threads = 2}};
    struct Case {
        const char* label;
        mcp::http::Response answer;
        const char* error_prefix;
    };
    // The rows cover an HTTP status, a JSON-RPC error, an incomplete result and a reply with
    // neither outcome. In the last row the absent result is read as null, hence the wording of
    // that error.
    const Case cases[] = {
        {"status 404", mcp::http::Response::text(404, "no"),
         "Server returned error: 404 Not Found"},
        {"json-rpc error",
         mcp::http::Response::json(
             R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"down"}})"),
         "Initialization failed: down (code: -32000)"},
        {"no serverInfo",
         mcp::http::Response::json(
             R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"x","capabilities":{}}})"),
         "missing field `serverInfo`"},
        {"neither result nor error", mcp::http::Response::json(R"({"jsonrpc":"2.0","id":1})"),
         "invalid type: null, expected struct InitializeResult"},
    };
    for (const auto& c : cases) {
        FakeServer fake(rt, c.answer);
        mcp::client::McpTestClientManager manager;
        auto r = manager.connect(fake.server->port());
        ASSERT_FALSE(r) << c.label;
        // The whole error text is compared here, not just its beginning, so a changed ending fails
        // the case too.
        EXPECT_EQ(r.error(), c.error_prefix) << c.label;
        EXPECT_EQ(manager.get_status().error(), "Not connected") << c.label;
    }
}

TEST(McpServerCommands, StartStopStatus) {
    test_support::AgentTabs t;
    commands::llm::McpServerHandles handles;
    // The slot starts out empty, which is the state the first start must refuse; it is filled a
    // few lines below.
    auto slot = tabs::make_shared_guarded<std::optional<tabs::TabManager>>();
    EXPECT_EQ(commands::llm::start_mcp_server(t.runtime, handles, slot, t.global, 0).error(),
              "TabManager not initialized");
    slot->set(t.manager);
    EXPECT_EQ(commands::llm::stop_mcp_server(handles).error(), "MCP server is not running");
    ASSERT_TRUE(commands::llm::start_mcp_server(t.runtime, handles, slot, t.global, 0));
    EXPECT_EQ(json::to_text(commands::llm::get_mcp_server_status(handles)),
              R"({"client_count":0,"running":true})");
    EXPECT_EQ(commands::llm::start_mcp_server(t.runtime, handles, slot, t.global, 0).error(),
              "MCP server is already running");
    EXPECT_TRUE(commands::llm::stop_mcp_server(handles));
    EXPECT_EQ(json::to_text(commands::llm::get_mcp_server_status(handles)),
              R"({"client_count":0,"running":false})");

    // A port another program listens on.
    mcp::http::Router empty;
    // Binding is enough to occupy the port; serve is not called, and the variable keeps the
    // listener alive during the start attempt.
    auto other = *mcp::http::Server::bind(t.runtime, 0, std::move(empty));
    EXPECT_EQ(
        commands::llm::start_mcp_server(t.runtime, handles, slot, t.global, other->port()).error(),
        "Failed to start MCP server: Address already in use");
    // A failed start must not leave the handles marked as running.
    EXPECT_FALSE(handles.running->copy());
}

TEST(McpServerCommands, AServerWhoseAcceptLoopEndedIsNotRunning) {
    test_support::AgentTabs t;
    commands::llm::McpServerHandles handles;
    auto slot = tabs::make_shared_guarded<std::optional<tabs::TabManager>>(t.manager);
    ASSERT_TRUE(commands::llm::start_mcp_server(t.runtime, handles, slot, t.global, 0));
    // The loop ends as it does on an error it cannot wait out.
    runtime::TaskHandle task = *handles.task->copy();
    // Aborting through this copy ends the server's own loop, while the handles are not told
    // through stop. The status must therefore notice the ended task by itself.
    task.abort();
    // Aborting does not wait for the task, so this polls for up to 200 times 10 ms, about two
    // seconds.
    for (int i = 0; i < 200 && !task.is_finished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(task.is_finished());
    EXPECT_EQ(json::to_text(commands::llm::get_mcp_server_status(handles)),
              R"({"client_count":0,"running":false})");
    // So it can be started again.
    EXPECT_TRUE(commands::llm::start_mcp_server(t.runtime, handles, slot, t.global, 0));
    EXPECT_TRUE(commands::llm::stop_mcp_server(handles));
}
