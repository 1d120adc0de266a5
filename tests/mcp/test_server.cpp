/*
 * Exercises the running server over real sockets: plain JSON-RPC posts, event stream sessions with
 * their message posts, and the REST routes for tabs. On the plain route the answer is the HTTP
 * reply; on a session the post gets a bare 202 and the answer arrives as an event on the stream.
 * Large tool answers are used to fill socket buffers, and short ping intervals to make the server
 * notice departed clients. Expected tool texts come from calling the tools directly on the same
 * tabs, so they follow the data rather than a fixed copy.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <regex>
#include <thread>
#include <vector>

#include "mcp/server.hpp"
#include "mcp/tools.hpp"
#include "mcp_fixture.hpp"
#include "support/http_client.hpp"

using namespace tarnwick;
using namespace std::chrono_literals;
using test_support::http_request;
using test_support::HttpConnection;
namespace bj = boost::json;

namespace {

struct RunningMcp {
    // Declared first and so destroyed last: the server's tasks run on the runtime in here and read
    // its tabs and global store.
    test_support::AgentTabs tabs;
    std::shared_ptr<mcp::server::ClientCounter> counter =
        std::make_shared<mcp::server::ClientCounter>(0);
    mcp::server::RunningServer server;

    // The ping interval decides how soon the server writes to an idle stream. The long default
    // keeps pings out of tests that do not want them; others pass a short one.
    explicit RunningMcp(std::chrono::milliseconds ping = 30s) {
        auto started = mcp::server::start_mcp_server(tabs.runtime, 0, tabs.manager, tabs.global,
                                                     counter, {.ping_interval = ping});
        EXPECT_TRUE(started) << (started ? "" : started.error());
        server = std::move(*started);
    }
    // Stops the accept loop before the members go, while the runtime it runs on still exists.
    ~RunningMcp() { server.task.abort(); }

    std::uint16_t port() const { return server.port; }

    test_support::HttpReply rpc(const std::string& body) {
        return http_request(port(), "POST", "/", body);
    }
};

/// An open event stream with the session id of its endpoint event.
struct SseClient {
    HttpConnection connection;
    std::string session;

    explicit SseClient(std::uint16_t port) : connection(port) {
        connection.send("GET /sse HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
                        "\r\n\r\n");
        // Waits for the blank line that ends the event, not just for the id's key, because the
        // bytes may arrive in pieces and cut the id in half.
        const std::string text = connection.read_until(
            [](const std::string& s) {
                return s.find("sessionId=") != std::string::npos &&
                       s.find("\n\n", s.find("sessionId=")) != std::string::npos;
            },
            10s);
        std::smatch m;
        // Without a match the session stays empty, which is why the tests check for a length of 36
        // before going on.
        if (std::regex_search(text, m, std::regex("data: /message\\?sessionId=([0-9a-f-]{36})\n")))
            session = m[1];
    }

    /// Waits for the next "message" event after what was already read and returns its data.
    std::string next_message(std::size_t& seen) {
        std::string data;
        connection.read_until(
            [&](const std::string& s) {
                // The connection keeps all it has received, so the search starts at seen;
                // otherwise an earlier message would be found again.
                const auto at = s.find("event: message\ndata: ", seen);
                if (at == std::string::npos)
                    return false;
                // 21 is the length of the marker just found: 15 characters for the event line with
                // its newline and 6 for the data prefix.
                const auto start = at + 21;
                const auto end = s.find('\n', start);
                if (end == std::string::npos)
                    return false;
                data = s.substr(start, end - start);
                // Advanced only when the whole line is there, so a message that is still arriving
                // is looked at again on the next read.
                seen = end;
                return true;
            },
            10s);
        // Still empty if nothing arrived within the limit, so a caller's comparison fails instead
        // of hanging.
        return data;
    }
};

// Joins status and body into one string, such as "202" or "404 Session not found", so a single
// comparison covers both.
std::string post_message(std::uint16_t port, const std::string& session, const std::string& body) {
    auto r = http_request(port, "POST", "/message?sessionId=" + session, body);
    return std::to_string(r.status) + (r.body.empty() ? "" : " " + r.body);
}

/// An event stream whose session has answered "initialize" (id 1); `seen`
/// is past that answer.
struct InitializedSession : SseClient {
    // Public because tests pass it on to next_message and continue from where the constructor
    // stopped.
    std::size_t seen = 0;

    explicit InitializedSession(std::uint16_t port) : SseClient(port) {
        EXPECT_EQ(session.size(), 36u);
        EXPECT_EQ(post_message(port, session, R"({"jsonrpc":"2.0","id":1,"method":"initialize"})"),
                  "202");
        EXPECT_NE(next_message(seen).find(R"("id":1,"result")"), std::string::npos);
    }
};

/// Fills tab "big" so that its get_logs answer, returned, is far larger than
/// the kernel's socket buffers hold.
std::string fill_big_tab(RunningMcp& mcp) {
    // 3000 lines of 4000 characters come to 12 million characters before any JSON is added around
    // them.
    mcp.tabs.add_tab("big", "big", std::vector<std::string>(3000, std::string(4000, 'x')));
    const auto answer = mcp::tools::call_tool("get_logs", bj::parse(R"({"tabId":"big"})"),
                                              mcp.tabs.manager, mcp.tabs.global);
    EXPECT_TRUE(answer && answer->size() > 12'000'000u);
    return answer ? *answer : std::string();
}

}  // namespace

// Sends requests that must be turned away, mixed with near misses that must pass, so that each
// limit is seen from both sides.
TEST(McpServer, RefusalsBeforeAnyHandler) {
    RunningMcp mcp;
    const auto port = mcp.port();
    struct Case {
        const char* label;
        std::string method, target, body, content_type, headers;
        int status;
        // Just the start of the body is compared, and an empty prefix therefore checks the status
        // alone.
        const char* body_prefix;
    };
    // 2,097,153 bytes, one more than 2 MiB. The content is blanks, since the size has to be
    // refused before parsing matters.
    const std::string big(2 * 1024 * 1024 + 1, ' ');
    // Text that is not JSON gives 400, while valid JSON of the wrong shape gives 422. The message
    // route without a session id also has a broken body, which shows that the query is checked
    // first. The two filler headers, 7 KiB and 9 KiB, lie on either side of the limit for the
    // head.
    const Case cases[] = {
        {"text content type", "POST", "/", R"({"jsonrpc":"2.0","method":"initialized"})",
         "text/plain", "", 415, "Expected request with `Content-Type: application/json`"},
        {"json with charset", "POST", "/", R"({"jsonrpc":"2.0","method":"initialized","id":2})",
         "application/json; charset=utf-8", "", 200, R"({"jsonrpc":"2.0","id":2,"result":null})"},
        {"+json suffix", "POST", "/", R"({"jsonrpc":"2.0","method":"initialized","id":3})",
         "application/vnd.api+json", "", 200, R"({"jsonrpc":"2.0","id":3,"result":null})"},
        {"not json", "POST", "/", "{", "application/json", "", 400,
         "Failed to parse the request body as JSON: EOF while parsing an object at line 1 column "
         "1"},
        {"array form too long", "POST", "/", R"(["2.0",1,"m",null,5])", "application/json", "", 400,
         "Failed to parse the request body as JSON: trailing characters at line 1 column 19"},
        {"no method", "POST", "/", R"({"jsonrpc":"2.0"})", "application/json", "", 422,
         "Failed to deserialize the JSON body into the target type: missing field `method`"},
        {"too large", "POST", "/", big, "application/json", "", 413,
         "Failed to buffer the request body: length limit exceeded"},
        {"no session id", "POST", "/message", "{", "application/json", "", 400,
         "Failed to deserialize query string: missing field `sessionId`"},
        {"unknown session", "POST", "/message?sessionId=nope",
         R"({"jsonrpc":"2.0","method":"initialize","id":1})", "application/json", "", 404,
         "Session not found"},
        {"wrong method", "GET", "/", "", "", "", 405, ""},
        {"get message", "GET", "/message", "", "", "", 405, ""},
        {"unknown path", "GET", "/nowhere", "", "", "", 404, ""},
        {"foreign origin", "POST", "/", R"({"jsonrpc":"2.0","method":"initialized"})",
         "application/json", "Origin: http://evil.example\r\n", 403, ""},
        {"loopback origin", "POST", "/", R"({"jsonrpc":"2.0","method":"initialized","id":4})",
         "application/json", "Origin: http://localhost:5173\r\n", 200, ""},
        {"head just under its limit", "POST", "/",
         R"({"jsonrpc":"2.0","method":"initialized","id":5})", "application/json",
         "X-Filler: " + std::string(std::size_t{7} * 1024, 'f') + "\r\n", 200, ""},
        {"head over its limit", "POST", "/", R"({"jsonrpc":"2.0","method":"initialized"})",
         "application/json", "X-Filler: " + std::string(std::size_t{9} * 1024, 'f') + "\r\n", 431,
         "Request header fields too large"},
    };
    for (const auto& c : cases) {
        auto r = http_request(port, c.method, c.target, c.body, c.content_type, c.headers);
        EXPECT_EQ(r.status, c.status) << c.label;
        EXPECT_EQ(r.body.substr(0, std::string_view(c.body_prefix).size()), c.body_prefix)
            << c.label;
    }
    // A Host naming another machine is refused (DNS rebinding).
    HttpConnection c(port);
    // Written by hand because the Host header itself is what this case varies. Closing the
    // connection marks the end of the reply for the read below, whose condition is never true.
    c.send(
        "POST / HTTP/1.1\r\nHost: attacker.example:" + std::to_string(port) +
        "\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    EXPECT_EQ(test_support::parse_reply(c.read_until([](auto&) { return false; }, 10s)).status,
              403);
}

TEST(McpServer, ABodyThatDoesNotArriveIsAnswered) {
    // The head announces a body that the client then does not send whole.
    RunningMcp mcp;
    mcp.tabs.add_tab("t1", "one", {});
    const auto port = mcp.port();
    const std::string ended = "the connection ended before the whole body arrived";
    struct Case {
        const char* label;
        std::string target, framing, sent;
        std::string reason;
    };
    // In each row the framing promises more than is sent, or cannot be read. The first announces
    // 100 bytes and sends 10; the cut chunk announces 9 and sends 5. The unknown session still
    // gets the body error, so the body is read before the session is looked up.
    const Case cases[] = {
        {"rpc, body cut short", "/", "Content-Length: 100\r\n", R"({"jsonrpc")", ended},
        {"session message, no body at all", "/message?sessionId=nope", "Content-Length: 40\r\n", "",
         ended},
        {"rest pin, body cut short", "/api/tabs/t1/pins", "Content-Length: 50\r\n", R"({"logId")",
         ended},
        {"rpc, chunk cut short", "/", "Transfer-Encoding: chunked\r\n", "9\r\n{\"jso", ended},
        {"rpc, broken chunk size", "/", "Transfer-Encoding: chunked\r\n", "zz\r\n{}\r\n0\r\n\r\n",
         "bad chunk"},
    };
    for (const auto& c : cases) {
        HttpConnection connection(port);
        connection.send("POST " + c.target +
                        " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nContent-Type: application/json\r\n" + c.framing + "\r\n" + c.sent);
        // Ends the sending side while the reply can still be read, so the server sees the body
        // stop short instead of waiting for more.
        connection.finish_sending();
        const auto reply = test_support::parse_reply(
            connection.read_until([](const std::string&) { return false; }, 20s));
        EXPECT_EQ(reply.status, 400) << c.label;
        EXPECT_NE(reply.headers.find("Content-Type: text/plain; charset=utf-8"), std::string::npos)
            << c.label;
        EXPECT_EQ(reply.body, "Failed to buffer the request body: " + c.reason) << c.label;
    }
    // Nothing was pinned by the broken request.
    EXPECT_EQ(http_request(port, "GET", "/api/tabs/t1/pins").body,
              R"({"tabId":"t1","pinnedIds":[],"count":0})");
}

// Goes through the methods of the plain route, where each request stands alone and its answer
// comes back in the same HTTP reply.
TEST(McpServer, PlainRpcDispatch) {
    RunningMcp mcp;
    mcp.tabs.add_tab("t", "api", {"a"});
    auto init = mcp.rpc(R"({"jsonrpc":"2.0","id":1,"method":"initialize"})");
    EXPECT_EQ(
        init.body,
        R"({"jsonrpc":"2.0","id":1,"result":{"capabilities":{"tools":{"listChanged":false}},)"
        R"("protocolVersion":"2024-11-05","serverInfo":{"name":"viv-overuz-oza","version":"1.0.3"}}})");
    EXPECT_NE(init.headers.find("application/json"), std::string::npos);
    // Method names are matched with their case, so a capital letter makes an unknown method.
    EXPECT_EQ(
        mcp.rpc(R"({"jsonrpc":"2.0","id":2,"method":"Initialize"})").body,
        R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"Method not found: Initialize"}})");
    // The listing takes no parameters, and a params value of the wrong kind does not make it fail.
    const auto list =
        bj::parse(mcp.rpc(R"({"jsonrpc":"2.0","id":3,"method":"tools/list","params":7})").body);
    EXPECT_EQ(list.at("result").at("tools").as_array().size(), 7u);
    // tools/call needs no initialize on the plain route.
    const auto call = bj::parse(
        mcp.rpc(R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"get_tabs"}})")
            .body);
    // A successful call leaves the flag out rather than writing false.
    EXPECT_FALSE(call.at("result").as_object().contains("isError"));
    const auto tabs = bj::parse(call.at("result").at("content").at(0).at("text").as_string());
    EXPECT_EQ(tabs.at("count").as_int64(), 1);
    // Null params count as missing, which gives a different message from params that are present
    // but malformed, as in the next request.
    EXPECT_EQ(mcp.rpc(R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":null})").body,
              R"({"jsonrpc":"2.0","id":5,"error":{"code":-32602,"message":"Missing params"}})");
    EXPECT_EQ(
        mcp.rpc(R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":5}})").body,
        R"({"jsonrpc":"2.0","id":6,"error":{"code":-32602,"message":"Invalid params: invalid type: integer `5`, expected a string"}})");
    // A tool's own failure is a result with isError set, not a JSON-RPC error, so the agent sees
    // the text.
    EXPECT_EQ(
        mcp.rpc(R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"nope"}})").body,
        R"({"jsonrpc":"2.0","id":7,"result":{"content":[{"text":"Error: Unknown tool: nope","type":"text"}],"isError":true}})");
}

TEST(McpServer, NotificationsAreNeverAnsweredAndPingsAreOnBothRoutes) {
    RunningMcp mcp;
    // Requests without an id, known or not, are taken and never answered.
    const char* notifications[] = {
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
        R"({"jsonrpc":"2.0","method":"initialized"})",
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})",
        R"({"jsonrpc":"2.0","method":"tools/list","id":null})",
    };
    // The last row has a known method but a null id; that counts as no id, so not even its listing
    // is sent back.
    for (const char* body : notifications) {
        const auto r = mcp.rpc(body);
        EXPECT_EQ(r.status, 202) << body;
        EXPECT_EQ(r.body, "") << body;
    }
    EXPECT_EQ(mcp.rpc(R"({"jsonrpc":"2.0","id":"p","method":"ping"})").body,
              R"({"jsonrpc":"2.0","id":"p","result":{}})");
    // The same method with an id is a request, and then it must be answered, here with a null
    // result.
    EXPECT_EQ(mcp.rpc(R"({"jsonrpc":"2.0","id":1,"method":"notifications/initialized"})").body,
              R"({"jsonrpc":"2.0","id":1,"result":null})");

    // On a session, nothing goes out on the stream for a notification: the
    // next message is the ping's answer.
    InitializedSession client(mcp.port());
    for (const char* body : notifications)
        EXPECT_EQ(post_message(mcp.port(), client.session, body), "202") << body;
    EXPECT_EQ(
        post_message(mcp.port(), client.session, R"({"jsonrpc":"2.0","id":2,"method":"ping"})"),
        "202");
    // Had any notification been answered on the stream, that answer would come out here in place
    // of the one with id 2.
    EXPECT_EQ(client.next_message(client.seen), R"({"jsonrpc":"2.0","id":2,"result":{}})");
}

TEST(McpServer, ToolAnswersOverHttpAreTheRecordsWrittenOut) {
    // The answer is written into the response where it is sent from; the
    // bytes must be those of the response record holding the answer text.
    RunningMcp mcp;
    // The lines contain what makes escaping hard: quotes, backslashes, a tab, a two-byte
    // character, a byte that is not valid UTF-8 and control characters, in plain and in JSON
    // lines.
    mcp.tabs.add_tab("t", "api",
                     {R"({"level":"error","msg":"say \"hi\" \\ back","n":1})",
                      "plain line with \"quotes\", a tab\t and caf\xC3\xA9",
                      "bad byte \xFF and a bell \x07", R"({"level":"info","msg":"\u0001\n"})"});
    struct Case {
        // JSON text pasted into the request unchanged, so the rows can use a negative number, a
        // fraction or a string with an escaped quote.
        const char* id;
        const char* tool;
        const char* arguments;
    };
    const Case cases[] = {
        {"1", "get_logs", R"({"tabId":"t"})"},
        {"\"x\\\"y\"", "get_logs", R"({"tabId":"t","limit":2})"},
        {"-7", "query_logs", R"({"tabId":"t","query":"level=error"})"},
        {"2.5", "query_logs", R"({"tabName":"api","query":"quotes"})"},
        {"3", "get_tabs", "{}"},
        {"4", "get_logs", R"({"tabId":"missing"})"},
    };
    for (const auto& c : cases) {
        const std::string body = std::string(R"({"jsonrpc":"2.0","id":)") + c.id +
                                 R"(,"method":"tools/call","params":{"name":")" + c.tool +
                                 R"(","arguments":)" + c.arguments + "}}";
        // The same call made directly gives the expected text. No lines are added in between, so
        // both calls see the same tab contents.
        const auto outcome = mcp::tools::call_tool(c.tool, bj::parse(c.arguments), mcp.tabs.manager,
                                                   mcp.tabs.global);
        mcp::protocol::CallToolResult result;
        if (outcome) {
            result.content.emplace_back(mcp::protocol::TextContent{*outcome});
        } else {
            // The server wraps a tool error the same way: the prefix goes into the text and the
            // flag is set.
            result.content.emplace_back(mcp::protocol::TextContent{"Error: " + outcome.error()});
            result.is_error = true;
        }
        const std::string want = json::write_text(mcp::protocol::JsonRpcResponse::success(
            bj::parse(c.id), mcp::protocol::call_result_value(std::move(result))));
        EXPECT_EQ(mcp.rpc(body).body, want) << c.tool << " " << c.arguments;
    }
}

TEST(McpServer, RepliesLargerThanTheSocketTakesArriveWholeWithoutHoldingAWorker) {
    // Two clients ask for replies far larger than the kernel buffers and read
    // nothing; the server's two workers must still answer a third client, and
    // then each large reply arrives whole on its keep-alive connection.
    RunningMcp mcp;
    const std::string answer = fill_big_tab(mcp);
    const std::string page =
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_logs","arguments":{"tabId":"big"}}})";
    const auto request = [&](const std::string& body) {
        return "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(mcp.port()) +
               "\r\nContent-Type: application/json\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    // A reply is whole once the buffer holds the head, its four-byte end and as many bytes as
    // Content-Length says. The 16 skips the header's name, colon and space, and the number ends at
    // the line break. The position check also rejects a header that was not found.
    const auto whole_reply = [](const std::string& s) {
        const auto head_end = s.find("\r\n\r\n");
        const auto length_at = s.find("Content-Length: ");
        return head_end != std::string::npos && length_at < head_end &&
               s.size() >= head_end + 4 + std::stoul(s.substr(length_at + 16));
    };
    HttpConnection first(mcp.port());
    HttpConnection second(mcp.port());
    first.send(request(page));
    second.send(request(page));
    std::this_thread::sleep_for(200ms);  // both replies are being written by now

    // With both workers stuck in a blocking write this request would get no answer, as the runtime
    // has just two.
    const auto tabs = mcp.rpc(
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_tabs","arguments":{}}})");
    EXPECT_EQ(tabs.status, 200);
    EXPECT_NE(tabs.body.find("big"), std::string::npos);

    // The first connection then serves its next request as well.
    bool asked_again = false;
    // The first connection comes up twice: its second turn reads the reply to the request sent at
    // the end of its first turn.
    for (HttpConnection* c : {&first, &second, &first}) {
        // Under the thread sanitizer on a loaded machine a 12 MB reply has
        // taken 74 s to arrive; the limit only ends a run that hangs.
        auto reply = test_support::parse_reply(c->read_until(whole_reply, 240s));
        ASSERT_EQ(reply.status, 200);
        const bj::value rpc = bj::parse(reply.body);
        EXPECT_EQ(rpc.at("result").at("content").at(0).at("text").as_string(), answer);
        // The buffer must be emptied before the connection is used again, or the old reply would
        // at once pass as the new one.
        c->received().clear();
        // The exchange returns false on the first pass alone, so exactly one further request goes
        // out, on the first connection.
        if (!std::exchange(asked_again, true))
            first.send(request(page));
    }
}

// Queues a huge answer and then a small one on a single stream, and checks that the small one
// neither overtakes nor cuts into the large one.
TEST(McpServer, EventsLargerThanTheSocketTakesArriveWholeAndInOrder) {
    RunningMcp mcp;
    const std::string answer = fill_big_tab(mcp);
    SseClient client(mcp.port());
    ASSERT_EQ(client.session.size(), 36u);
    std::size_t seen = 0;
    ASSERT_EQ(post_message(mcp.port(), client.session,
                           R"({"jsonrpc":"2.0","id":1,"method":"initialize"})"),
              "202");
    // Reads past the initialize answer, so that the searches below start at the large event.
    client.next_message(seen);
    // Both answers are queued while the client reads nothing.
    ASSERT_EQ(
        post_message(
            mcp.port(), client.session,
            R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_logs","arguments":{"tabId":"big"}}})"),
        "202");
    ASSERT_EQ(post_message(
                  mcp.port(), client.session,
                  R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"get_tabs"}})"),
              "202");
    std::this_thread::sleep_for(200ms);
    // Events are single chunks, "event: message\ndata: ...\n\n" each.
    const std::string& text = client.connection.read_until(
        [&](const std::string& s) {
            // The cheap size check comes first, and the search covers just the last 4096
            // characters, since scanning over 12 million on each read would be slow. The ending is
            // the event's blank line followed by the line break that closes its chunk.
            return s.size() > seen + answer.size() &&
                   s.find(R"("id":3)", s.size() - std::min<std::size_t>(s.size(), 4096)) !=
                       std::string::npos &&
                   s.ends_with("\n\n\r\n");
        },
        60s);
    const auto first = text.find("event: message\ndata: ", seen);
    ASSERT_NE(first, std::string::npos);
    const auto first_end = text.find('\n', first + 21);
    ASSERT_NE(first_end, std::string::npos);
    // The event's data runs from after the 21-character marker to the next newline. A raw newline
    // cannot occur inside it, because JSON escapes those within strings.
    const bj::value rpc =
        bj::parse(std::string_view(text).substr(first + 21, first_end - first - 21));
    EXPECT_EQ(rpc.at("id"), 2);
    EXPECT_EQ(rpc.at("result").at("content").at(0).at("text").as_string(), answer);
    // Continues from the end of the large event, so the next message found has to be the one
    // queued after it.
    seen = first_end;
    EXPECT_NE(client.next_message(seen).find(R"("id":3,"result")"), std::string::npos);
}

// Uses two sessions side by side to show that initialize opens the tools for its own session and
// not for the other.
TEST(McpServer, SessionsGateToolsUntilInitialize) {
    RunningMcp mcp(200ms);
    SseClient a(mcp.port());
    SseClient b(mcp.port());
    ASSERT_EQ(a.session.size(), 36u);
    ASSERT_NE(a.session, b.session);
    EXPECT_EQ(mcp.counter->load(), 2u);
    std::size_t seen_a = 0;
    std::size_t seen_b = 0;
    const std::string call =
        R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"get_tabs"}})";
    // The post is accepted with 202 even though the call is refused; the refusal travels on the
    // stream.
    EXPECT_EQ(post_message(mcp.port(), a.session, call), "202");
    EXPECT_EQ(
        a.next_message(seen_a),
        R"({"jsonrpc":"2.0","id":9,"error":{"code":-32002,"message":"Server not initialized"}})");
    // This notification does not open the session. Only the initialize request does, so the call
    // after it is still refused.
    EXPECT_EQ(post_message(mcp.port(), a.session, R"({"jsonrpc":"2.0","method":"initialized"})"),
              "202");
    EXPECT_EQ(post_message(mcp.port(), a.session, call), "202");
    EXPECT_NE(a.next_message(seen_a).find("-32002"), std::string::npos);
    EXPECT_EQ(
        post_message(mcp.port(), b.session, R"({"jsonrpc":"2.0","id":1,"method":"initialize"})"),
        "202");
    EXPECT_NE(b.next_message(seen_b).find(R"("id":1,"result":{"capabilities")"), std::string::npos);
    // The other session has been initialized by now, and this one must stay closed regardless.
    EXPECT_EQ(post_message(mcp.port(), a.session, call), "202");
    EXPECT_NE(a.next_message(seen_a).find("-32002"), std::string::npos);
    EXPECT_EQ(post_message(mcp.port(), b.session, call), "202");
    EXPECT_NE(b.next_message(seen_b).find(R"("content":[{"text":)"), std::string::npos);
    // Pings arrive on the open stream.
    const auto text = a.connection.read_until(
        [](const std::string& s) {
            return s.find("event: ping\ndata: keepalive\n\n") != std::string::npos;
        },
        10s);
    EXPECT_NE(text.find("event: ping\ndata: keepalive\n\n"), std::string::npos);
}

// Closes a stream and posts to its session at the same moment, over 30 rounds of four posts, to
// hit the narrow window between the two.
TEST(McpServer, APostRacingItsStreamsCloseIsAnsweredAtOnce) {
    // A send queued while the stream's end cancels its receive was never
    // completed: the POST stayed unanswered for good.
    RunningMcp mcp(1500ms);
    const std::string init = R"({"jsonrpc":"2.0","id":1,"method":"initialize"})";
    for (int round = 0; round < 30; ++round) {
        auto client = std::make_unique<SseClient>(mcp.port());
        // Copied out first, because the client object is gone by the time the posts use it.
        const std::string session = client->session;
        ASSERT_EQ(session.size(), 36u);
        std::vector<std::string> answers(4);
        std::vector<std::thread> posts;
        client.reset();
        // Each thread writes its own element, and the vector keeps its size, so no locking is
        // needed; joining below makes the answers readable.
        for (std::size_t i = 0; i < answers.size(); ++i)
            posts.emplace_back([&, i] { answers[i] = post_message(mcp.port(), session, init); });
        for (auto& post : posts)
            post.join();
        // All three are valid, depending on timing: queued before the close was noticed, refused
        // while closing, or sent after the session was removed. What matters is that each post
        // returns.
        for (const auto& answer : answers)
            EXPECT_TRUE(answer == "202" || answer == "410 Session disconnected" ||
                        answer == "404 Session not found")
                << "round " << round << ": " << answer;
    }
}

TEST(McpServer, APostWaitingOnAFullStreamIsAnsweredWhenTheClientLeaves) {
    // The client reads nothing: a large answer fills the socket, then the
    // session's queue fills with small ones, and the next POST waits for
    // room. When the client then goes, that POST must be answered.
    RunningMcp mcp(600s);
    fill_big_tab(mcp);
    auto client = std::make_unique<InitializedSession>(mcp.port());
    const std::string session = client->session;
    ASSERT_EQ(
        post_message(
            mcp.port(), session,
            R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_logs","arguments":{"tabId":"big"}}})"),
        "202");
    // The large answer is being written to a client that does not read, so nothing more leaves the
    // queue. These pings then fill it to its capacity, and each is still accepted.
    for (std::size_t i = 0; i < mcp::EventChannel::kCapacity; ++i)
        ASSERT_EQ(post_message(mcp.port(), session, R"({"jsonrpc":"2.0","id":3,"method":"ping"})"),
                  "202")
            << "ping " << i;
    const std::string ping = R"({"jsonrpc":"2.0","id":4,"method":"ping"})";
    // Sent over a bare connection because this post is meant to stay unanswered for a while, and
    // the test must go on meanwhile.
    HttpConnection waiting(mcp.port());
    waiting.send("POST /message?sessionId=" + session +
                 " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(mcp.port()) +
                 "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: " +
                 std::to_string(ping.size()) + "\r\n\r\n" + ping);
    waiting.read_until([](const std::string& s) { return !s.empty(); }, 300ms);
    // Silence for 300 ms shows that the post is waiting for room; an early reply would mean the
    // test never reached the state it is about.
    ASSERT_EQ(waiting.received(), "") << "the queue was not full";

    // Dropping the client closes its stream, which has to wake the waiting post with a 410.
    client.reset();
    const auto reply = test_support::parse_reply(
        waiting.read_until([](const std::string&) { return false; }, 20s));
    EXPECT_EQ(std::to_string(reply.status) + " " + reply.body, "410 Session disconnected");
}

// The server learns that a client has gone when it writes to the stream, so an idle session lasts
// until the next ping.
TEST(McpServer, DepartedClientIsRemovedAtItsNextPing) {
    RunningMcp mcp(1500ms);
    auto client = std::make_unique<SseClient>(mcp.port());
    const std::string session = client->session;
    ASSERT_EQ(session.size(), 36u);
    client.reset();  // the agent closes its stream
    const std::string init = R"({"jsonrpc":"2.0","id":1,"method":"initialize"})";
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // As long as the departure is unnoticed, posts are still queued and get 202. The loop ends
    // with the first refusal or at the deadline.
    do {
        answer = post_message(mcp.port(), session, init);
    } while (answer == "202" && std::chrono::steady_clock::now() < deadline);
    EXPECT_TRUE(answer == "410 Session disconnected" || answer == "404 Session not found")
        << answer;
    // The counter may drop a little after the first refusal, so it is polled under the same
    // deadline. After that the answer must settle on 404.
    while (mcp.counter->load() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(mcp.counter->load(), 0u);
    EXPECT_EQ(post_message(mcp.port(), session, init), "404 Session not found");
}

// Aborting the server's task ends the accepting of connections, not the streams already open.
TEST(McpServer, StopClosesTheListenerButOpenStreamsLive) {
    RunningMcp mcp(200ms);
    SseClient open(mcp.port());
    ASSERT_EQ(open.session.size(), 36u);
    mcp.server.task.abort();
    HttpConnection refused(mcp.port());
    EXPECT_FALSE(refused.connected());
    // Marks what had arrived before, so that a ping received earlier cannot count as proof that
    // the stream is still alive.
    std::size_t before = open.connection.received().size();
    const auto text = open.connection.read_until(
        [&](const std::string& s) { return s.find("event: ping", before) != std::string::npos; },
        10s);
    EXPECT_NE(text.find("event: ping", before), std::string::npos);
    // A new start on the same port binds at once.
    const auto port = mcp.port();
    auto again = mcp::server::start_mcp_server(mcp.tabs.runtime, port, mcp.tabs.manager,
                                               mcp.tabs.global, mcp.counter);
    ASSERT_TRUE(again) << again.error();
    // The old stream is still open and shares this counter, yet it reads 0: a start begins
    // counting afresh.
    EXPECT_EQ(mcp.counter->load(), 0u);
    again->task.abort();
}

TEST(McpServer, StartOnAPortInUseFails) {
    RunningMcp first;
    auto second = mcp::server::start_mcp_server(
        first.tabs.runtime, first.port(), first.tabs.manager, first.tabs.global, first.counter);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Address already in use");
}

// Follows the REST routes on one tab, with each step building on the pins and markers left by
// earlier ones, so the order of the requests matters.
TEST(McpRest, TabsLogsSearchPinsAndMarkers) {
    RunningMcp mcp;
    mcp.tabs.add_tab("t1", "api", {"L1", "L2", "L3"});
    mcp.tabs.add_tab("t2", "web", {});
    const auto ids = mcp.tabs.ids("t1");
    const auto port = mcp.port();
    auto get = [&](const std::string& target) { return http_request(port, "GET", target); };

    EXPECT_EQ(bj::parse(get("/api/tabs").body).at("count").as_int64(), 2);
    // The index wins over the id in the path, so "whatever" is not looked up, and the unknown
    // colour parameter is ignored. One of three entries is returned, hence hasMore.
    auto logs = get("/api/tabs/whatever/logs?tabIndex=0&limit=1&colour=red");
    EXPECT_EQ(logs.status, 200);
    EXPECT_EQ(logs.body.substr(0, 62),
              R"({"tabId":"t1","totalCount":3,"returnedCount":1,"hasMore":true,)");
    EXPECT_EQ(get("/api/tabs/zz/logs").body, R"({"error":"Tab not found: zz","code":"NOT_FOUND"})");
    // An empty name still counts as given and is looked up, instead of falling back to the id in
    // the path.
    EXPECT_EQ(get("/api/tabs/t1/logs?tabName=").body,
              R"({"error":"Tab with name '' not found","code":"NOT_FOUND"})");
    // Indexes start at 0, so with two tabs the valid ones are 0 and 1.
    EXPECT_EQ(get("/api/tabs/t1/logs?tabIndex=5").body,
              R"x({"error":"Tab index 5 out of range (total tabs: 2)","code":"NOT_FOUND"})x");
    // Not a number, negative, empty and given twice: each must be refused rather than replaced by
    // a default.
    for (const char* bad : {"limit=x", "limit=-1", "limit=", "limit=1&limit=2"}) {
        auto r = get(std::string("/api/tabs/t1/logs?") + bad);
        EXPECT_EQ(r.status, 400) << bad;
        EXPECT_EQ(r.body.rfind("Failed to deserialize query string: ", 0), 0u) << bad;
    }
    // From the first id to the third spans three entries, but two come back: one end of the range
    // is left out.
    auto from = bj::parse(get("/api/tabs/t1/logs?fromId=" + ids[0] + "&toId=" + ids[2]).body);
    EXPECT_EQ(from.at("returnedCount").as_int64(), 2);
    // The query decodes to L2 with blanks around it and is trimmed before use. Filters that are
    // not JSON do not make the request fail.
    auto search = bj::parse(get("/api/tabs/t1/logs/search?q=%20%20L2%20&filters=notjson").body);
    EXPECT_EQ(search.at("query"), "L2");
    EXPECT_EQ(search.at("matchedCount").as_int64(), 1);

    auto post = [&](const std::string& target, const std::string& body,
                    const std::string& type = "application/json") {
        auto r = http_request(port, "POST", target, body, type);
        return std::to_string(r.status) + " " + r.body;
    };
    // Text after the closing brace of the body is ignored here and does not spoil the request.
    EXPECT_EQ(post("/api/tabs/t1/pins", R"({"logId":")" + ids[1] + R"("} trailing)"),
              "201 {\"logId\":\"" + ids[1] + "\",\"pinned\":true}");
    // The array form of the body is accepted too, and the id need not belong to a stored entry to
    // be pinned.
    EXPECT_EQ(post("/api/tabs/t1/pins", R"(["x"])"), R"(201 {"logId":"x","pinned":true})");
    EXPECT_EQ(post("/api/tabs/t1/pins", "{}").substr(0, 4), "422 ");
    EXPECT_EQ(post("/api/tabs/t1/pins", "abc").substr(0, 4), "400 ");
    EXPECT_EQ(post("/api/tabs/t1/pins", R"({"logId":1})"),
              "422 Failed to deserialize the JSON body into the target type: logId: invalid type: "
              "integer `1`, expected a string at line 1 column 10");
    EXPECT_EQ(post("/api/tabs/zz/pins", R"({"logId":"x"})"),
              R"(404 {"error":"Tab not found: zz","code":"NOT_FOUND"})");
    EXPECT_EQ(bj::parse(get("/api/tabs/t1/pins").body).at("count").as_int64(), 2);
    EXPECT_EQ(http_request(port, "DELETE", "/api/tabs/t1/pins/x").body, R"({"success":true})");
    // Removing a pin that is no longer there succeeds as well, unlike removing a marker further
    // down.
    EXPECT_EQ(http_request(port, "DELETE", "/api/tabs/t1/pins/x").body, R"({"success":true})");
    EXPECT_EQ(bj::parse(get("/api/tabs/t1/pins").body).at("count").as_int64(), 1);

    EXPECT_EQ(post("/api/tabs/t1/markers", R"({"logId":"x","position":"Above"})"),
              R"(400 {"error":"Position must be 'above' or 'below'","code":"BAD_REQUEST"})");
    // Unlike the pin route, this one does not take the array form.
    EXPECT_EQ(post("/api/tabs/t1/markers", R"(["x","below"])").substr(0, 4), "422 ");
    // Above the second entry is the same place as after the first, and that is how the marker is
    // reported below, with the first entry's id.
    auto created =
        post("/api/tabs/t1/markers", R"({"logId":")" + ids[1] + R"(","position":"above"})");
    ASSERT_EQ(created.substr(0, 4), "201 ");
    // Skips the status and the blank that the post helper puts in front of the body.
    const auto marker_id = std::string(bj::parse(created.substr(4)).at("markerId").as_string());
    const auto markers = get("/api/tabs/t1/markers").body;
    EXPECT_NE(markers.find(R"("label":"Marker",)"), std::string::npos);
    EXPECT_NE(markers.find("\"insertedAfterLogId\":\"" + ids[0] + "\""), std::string::npos);
    EXPECT_EQ(http_request(port, "DELETE", "/api/tabs/t1/markers/" + marker_id).body,
              R"({"success":true})");
    EXPECT_EQ(http_request(port, "DELETE", "/api/tabs/t1/markers/" + marker_id).body,
              "{\"error\":\"Marker " + marker_id + " not found\",\"code\":\"INTERNAL_ERROR\"}");
    // A known path with the wrong method gives 405, while a path that does not exist gives 404.
    EXPECT_EQ(http_request(port, "DELETE", "/api/tabs").status, 405);
    EXPECT_EQ(get("/api/nothing").status, 404);
}
