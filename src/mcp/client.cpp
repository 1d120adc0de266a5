/*
 * Talks JSON-RPC to an MCP server on this machine, one HTTP POST for each request. A connect runs
 * the handshake, fetches the tool list and then publishes the result in a status record guarded by
 * a shared mutex; tool calls are refused until that has happened. The manager keeps at most one
 * connected client in a slot with its own lock, which is taken before the client's lock. Failures
 * come back as texts whose prefix tells the step that failed.
 */
#include "mcp/client.hpp"

#include <spdlog/spdlog.h>

#include <boost/beast/http/status.hpp>
#include <mutex>

#include "http/http_client.hpp"

namespace tarnwick::mcp::client {

namespace bj = boost::json;
using protocol::JsonRpcRequest;
using protocol::JsonRpcResponse;

namespace {

/// One POST of a JSON body; the error is the HTTP client's own text.
Result<http::Response> post_json(const std::string& url, const std::string& body) {
    http::Request request;
    request.url = url;
    request.headers = {"Content-Type: application/json",
                       "Accept: application/json, text/event-stream"};
    request.body = body;
    request.limits.total = McpHttpClient::kRequestTimeout;
    // The test client only ever talks to the local machine.
    request.protocols = http::Protocols::HttpOnly;
    request.proxy = http::Proxy::None;
    auto answer = http::perform(request);
    // A request can fail outright or break off while its body arrives; both become a plain error
    // text. An HTTP error status still counts as an answer here, which is why `connect` looks at
    // the handshake's status itself.
    if (!answer)
        return Err{std::move(answer).error().description};
    if (answer->body_failure)
        return Err{std::move(answer->body_failure->description)};
    return std::move(*answer);
}

// The callers pass fixed ids, 1 to 4. Every reply arrives as the response to its own POST, so the
// ids are not needed to pair replies with requests.
std::string request_text(int id, std::string_view method, bj::value params) {
    return json::write_text(
        JsonRpcRequest{"2.0", bj::value(id), std::string(method), std::move(params)});
}

/// The result of a reply, read as `T`; a JSON-RPC error becomes
/// `prefix` + message + " (code: N)".
template <class T>
Result<T> read_reply(const std::string& body, std::string_view prefix) {
    auto response = json::read_text<JsonRpcResponse>(body);
    if (!response)
        return Err{response.error().text()};
    // The error member is looked at before the result. With the prefix "Tool call failed: ", a
    // message "Method not found" and code -32601 give "Tool call failed: Method not found (code:
    // -32601)".
    if (response->error)
        return Err{std::string(prefix) + response->error->message +
                   " (code: " + std::to_string(response->error->code) + ")"};
    // A reply with neither error nor result is read as null, so the record type `T` decides
    // whether that is acceptable.
    auto result = json::read_value<T>(response->result.value_or(nullptr));
    if (!result)
        return Err{result.error().text()};
    return std::move(*result);
}

}  // namespace

McpHttpClient::McpHttpClient(std::uint16_t port)
    : base_url_("http://localhost:" + std::to_string(port)) {
    status_.server_url = base_url_;
}

// Makes three requests in order: initialize, initialized, tools/list. The status is written after
// the last one has succeeded, so a connect that fails halfway leaves the previous status
// untouched.
Result<void> McpHttpClient::connect() {
    spdlog::info("[MCP Test Client] Connecting to {}", base_url_);
    bj::object client_info{{"name", "zed-izavav-avar-idodiz"}, {"version", "1.0.3"}};
    bj::object params{{"capabilities", bj::object{}},
                      {"clientInfo", std::move(client_info)},
                      {"protocolVersion", "2024-11-05"}};
    auto handshake = post_json(base_url_ + "/", request_text(1, "initialize", std::move(params)));
    if (!handshake)
        return Err{"Failed to connect: " + handshake.error()};
    // Checked before the body is parsed, because an error page is seldom JSON-RPC. A 404 gives
    // "Server returned error: 404 Not Found".
    if (handshake->status < 200 || handshake->status > 299) {
        const auto reason = boost::beast::http::obsolete_reason(
            static_cast<boost::beast::http::status>(handshake->status));
        return Err{"Server returned error: " + std::to_string(handshake->status) + " " +
                   std::string(reason)};
    }
    TARNWICK_TRY_ASSIGN(auto init, read_reply<protocol::InitializeResult>(
                                       handshake->body, "Initialization failed: "));
    // The body of this reply is not read; a POST that fails still ends the connect.
    TARNWICK_TRY(post_json(base_url_ + "/", request_text(2, "initialized", bj::object{})));
    TARNWICK_TRY_ASSIGN(auto tools, list_tools_internal());
    // Locked after the network work, so that `status` never waits for a slow server.
    std::unique_lock lock(status_mutex_);
    status_.connected = true;
    status_.server_info = std::move(init.server_info);
    status_.tools = std::move(tools);
    spdlog::info("[MCP Test Client] Connected successfully, found {} tools", status_.tools.size());
    return ok;
}

Result<std::vector<McpToolInfo>> McpHttpClient::list_tools_internal() {
    TARNWICK_TRY_ASSIGN(auto answer,
                        post_json(base_url_ + "/", request_text(3, "tools/list", bj::object{})));
    TARNWICK_TRY_ASSIGN(
        auto list, read_reply<protocol::ListToolsResult>(answer.body, "Failed to list tools: "));
    std::vector<McpToolInfo> tools;
    tools.reserve(list.tools.size());
    for (auto& t : list.tools)
        tools.push_back({std::move(t.name), std::move(t.description), std::move(t.input_schema)});
    return tools;
}

Result<protocol::CallToolResult> McpHttpClient::call_tool(const std::string& name,
                                                          std::optional<bj::value> arguments) {
    {
        // The lock covers the check alone and is gone before the POST. A disconnect of this client
        // during the call therefore does not interrupt it.
        std::shared_lock lock(status_mutex_);
        if (!status_.connected)
            return Err{"Not connected to MCP server"};
    }
    spdlog::info("[MCP Test Client] Calling tool: {}", name);
    // Missing arguments are sent as an empty object rather than null.
    bj::object params{{"arguments", arguments ? std::move(*arguments) : bj::value(bj::object{})},
                      {"name", name}};
    TARNWICK_TRY_ASSIGN(
        auto answer, post_json(base_url_ + "/", request_text(4, "tools/call", std::move(params))));
    return read_reply<protocol::CallToolResult>(answer.body, "Tool call failed: ");
}

void McpHttpClient::disconnect() {
    // The server URL stays, as it was fixed at construction.
    std::unique_lock lock(status_mutex_);
    status_.connected = false;
    status_.server_info.reset();
    status_.tools.clear();
    spdlog::info("[MCP Test Client] Disconnected");
}

McpTestClientStatus McpHttpClient::status() const {
    std::shared_lock lock(status_mutex_);
    return status_;
}

Result<void> McpTestClientManager::connect(std::uint16_t port) {
    // The new client connects before the slot is locked. If it fails, the client already in the
    // slot stays in use; if it succeeds, it takes that client's place.
    auto client = std::make_shared<McpHttpClient>(port);
    auto connected = client->connect();
    if (!connected)
        return connected;
    std::unique_lock lock(slot_mutex_);
    client_ = std::move(client);
    return ok;
}

Result<protocol::CallToolResult> McpTestClientManager::call_tool(
    const std::string& name, std::optional<bj::value> arguments) {
    // Held shared for the whole call: several calls can run side by side, but a disconnect, or a
    // connect about to fill the slot, waits until they end. The request timeout bounds that wait.
    std::shared_lock lock(slot_mutex_);
    if (!client_)
        return Err{"Not connected"};
    return client_->call_tool(name, std::move(arguments));
}

void McpTestClientManager::disconnect() {
    std::unique_lock lock(slot_mutex_);
    // Moving out of the shared pointer leaves the slot null, so later calls report "Not connected"
    // and a second disconnect does nothing.
    if (auto client = std::move(client_))
        client->disconnect();
}

Result<McpTestClientStatus> McpTestClientManager::get_status() const {
    std::shared_lock lock(slot_mutex_);
    if (!client_)
        return Err{"Not connected"};
    return client_->status();
}

}  // namespace tarnwick::mcp::client
