/*
 * Serves JSON-RPC over HTTP in two ways and mounts the REST handler beside them. POST "/" answers
 * in its own response, while GET "/sse" opens an event stream and POST "/message" sends its
 * answers over that stream. Both POST routes share read_request and dispatch, which leads tool
 * calls to handle_call_tool_impl. Sessions live in a map guarded by a mutex: sse_handler adds an
 * entry, dispatch marks it initialized, and session_task removes it once a send of its own fails.
 * On a session, "initialize" has to come before "tools/call".
 */
#include "mcp/server.hpp"

#include <spdlog/spdlog.h>

#include <mutex>

#include "mcp/rest.hpp"
#include "mcp/tools.hpp"
#include "runtime/spawn.hpp"
#include "util/uuid.hpp"

namespace tarnwick::mcp::server {

using protocol::JsonRpcRequest;
using protocol::JsonRpcResponse;

namespace {

std::string response_text(const JsonRpcResponse& response) {
    return json::write_text(response);
}

/// The request in a POST body, or the plain-text refusal.
Result<JsonRpcRequest, http::Response> read_request(const http::Request& req) {
    if (!http::is_json_content_type(req.content_type))
        return Err{
            http::Response::text(415, "Expected request with `Content-Type: application/json`")};
    auto node = json::parse_node(req.body);
    if (!node)
        return Err{http::Response::text(
            400, "Failed to parse the request body as JSON: " +
                     json::ReadError(node.error().message, node.error().position).text())};
    // In the array form a streaming reader expects the array to end after the
    // fourth member, so a fifth is a syntax fault.
    constexpr std::size_t kRequestMembers = 4;
    // The fifth item, items[4], is reported as the place of the fault. This test must come before
    // json::read, whose failures are answered with 422 rather than 400.
    if (node->is_array() && node->items.size() > kRequestMembers)
        return Err{http::Response::text(
            400, "Failed to parse the request body as JSON: " +
                     json::ReadError("trailing characters", node->items[kRequestMembers].position)
                         .text())};
    auto parsed = json::read<JsonRpcRequest>(*node);
    if (parsed)
        return std::move(*parsed);
    return Err{
        http::Response::text(422, "Failed to deserialize the JSON body into the target type: " +
                                      parsed.error().text_with_path())};
}

/// The "sessionId" of a form-encoded query, or the plain-text refusal.
Result<std::string, http::Response> read_session_id(std::string_view query) {
    std::optional<std::string> id;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (pair.empty())
            continue;
        const auto eq = pair.find('=');
        const std::string key = http::form_decode(pair.substr(0, eq));
        if (key != "sessionId")
            continue;
        // The optional tells a key not yet seen from one seen with an empty value, so a second
        // sessionId is refused whatever the first one held.
        if (id)
            return Err{http::Response::text(
                400, "Failed to deserialize query string: duplicate field `sessionId`")};
        // "sessionId" without '=' counts as given with an empty value, so it is not reported as
        // missing.
        id = eq == std::string_view::npos ? std::string{} : http::form_decode(pair.substr(eq + 1));
    }
    if (!id)
        return Err{http::Response::text(
            400, "Failed to deserialize query string: missing field `sessionId`")};
    return std::move(*id);
}

JsonRpcResponse initialize_response(const JsonRpcRequest& request) {
    spdlog::info("[MCP] Handling initialize");
    return JsonRpcResponse::success(request.id, json::to_value(protocol::initialize_answer()));
}

// A shared lock is enough because nothing is changed. A session that has already been removed
// counts as not initialized.
bool session_initialized(Sessions& sessions, const std::string& id) {
    std::shared_lock lock(sessions.mutex);
    auto it = sessions.by_id.find(id);
    return it != sessions.by_id.end() && it->second.initialized;
}

/// Counts down without wrapping: sessions of an earlier start may end after
/// a new start has reset the counter.
std::uint64_t count_down(ClientCounter& counter) {
    std::uint64_t current = counter.load();
    // On failure compare_exchange_weak loads the present value into current, so the zero test is
    // repeated on fresh data. On success current still holds the old value: from 3 the counter
    // becomes 2 and 2 is returned, while from 0 nothing is stored and 0 is returned.
    while (current > 0 && !counter.compare_exchange_weak(current, current - 1)) {
    }
    return current > 0 ? current - 1 : 0;
}

// Runs for the whole life of one session and is what ends it. The arguments are taken by value, so
// they stay valid across the suspensions however long the stream lasts.
runtime::Task<void> session_task(std::string id, std::shared_ptr<EventChannel> sender,
                                 std::shared_ptr<ClientCounter> counter,
                                 std::shared_ptr<Sessions> sessions,
                                 std::chrono::milliseconds ping_interval) {
    const std::string endpoint = "/message?sessionId=" + id;
    spdlog::info("[MCP SSE] Sending endpoint event: {}", endpoint);
    // The endpoint event goes out before any ping, since it tells the client where to post its
    // messages.
    if (!co_await sender->send("endpoint", endpoint)) {
        spdlog::warn("[MCP SSE] Failed to send endpoint event");
    } else {
        // A failed send is the only sign this loop has that the client is gone, so the session
        // stays in the map at least until the next ping.
        for (;;) {
            co_await runtime::sleep_for(ping_interval);
            if (!co_await sender->send("ping", "keepalive"))
                break;
        }
    }
    // Reached after a failed endpoint event as well as after a failed ping, so the count added by
    // sse_handler is taken back on either path. The mutex is taken last, with no co_await under
    // it.
    const std::uint64_t total = count_down(*counter);
    spdlog::info("[MCP SSE] Session {} disconnected (total clients: {})", id, total);
    std::unique_lock lock(sessions->mutex);
    sessions->by_id.erase(id);
}

/// A request without an id: it is carried out, and never answered.
bool is_notification(const JsonRpcRequest& request) {
    return !request.id.has_value();
}

enum class Route { Plain, Session };

/// The JSON-RPC dispatch shared by both POST routes: the response text.
/// `session_id` is set on the session route, where tools wait for "initialize".
runtime::Task<std::string> dispatch(const JsonRpcRequest& request, McpServerState& state,
                                    Route route, const std::string& session_id) {
    if (request.method == "initialize") {
        JsonRpcResponse response = initialize_response(request);
        if (route == Route::Session) {
            // The session is looked up again because it may have ended since message_handler found
            // it. The flag is set before the answer is sent, so a client that calls a tool on
            // reading that answer finds it set.
            std::unique_lock lock(state.sessions->mutex);
            if (auto it = state.sessions->by_id.find(session_id); it != state.sessions->by_id.end())
                it->second.initialized = true;
        }
        co_return response_text(response);
    }
    // Clients of the current protocol name it as a notification.
    if (request.method == "initialized" || request.method == "notifications/initialized") {
        if (route == Route::Plain)
            spdlog::info("[MCP] Client initialized");
        co_return response_text(JsonRpcResponse::success(request.id, nullptr));
    }
    // Every party answers a ping, which clients use to keep a session alive.
    if (request.method == "ping")
        co_return response_text(JsonRpcResponse::success(request.id, boost::json::object()));
    if (request.method == "tools/list")
        co_return response_text(handle_list_tools(request));
    if (request.method == "tools/call") {
        // A plain POST has no session that could remember an earlier "initialize", so only the
        // session route is tested.
        if (route == Route::Session && !session_initialized(*state.sessions, session_id))
            co_return response_text(JsonRpcResponse::error_response(
                request.id, protocol::kServerNotInitialized, "Server not initialized"));
        co_return co_await handle_call_tool_impl(request, state.tab_manager, state.log_store);
    }
    co_return response_text(JsonRpcResponse::error_response(request.id, protocol::kMethodNotFound,
                                                            "Method not found: " + request.method));
}

runtime::Task<http::Reply> rpc_handler(std::shared_ptr<McpServerState> state, http::Request req) {
    auto request = read_request(req);
    if (!request)
        co_return std::move(request).error();
    spdlog::info("[MCP] Received request: method={}", request->method);
    // The response text is built even for a notification, because dispatch is what carries the
    // request out; the text is then dropped.
    std::string response = co_await dispatch(*request, *state, Route::Plain, {});
    if (is_notification(*request))
        co_return http::Response::empty(202);
    co_return http::Response::json(std::move(response));
}

runtime::Task<http::Reply> message_handler(std::shared_ptr<McpServerState> state,
                                           http::Request req) {
    auto id = read_session_id(req.query);
    if (!id)
        co_return std::move(id).error();
    auto request = read_request(req);
    if (!request)
        co_return std::move(request).error();
    spdlog::info("[MCP SSE] Received message for session {}: method={}", *id, request->method);
    std::shared_ptr<EventChannel> sender;
    {
        // The channel pointer is copied out and the lock released before the awaits below, because
        // a mutex must be unlocked by the thread that locked it and a coroutine may resume on
        // another. The copy also keeps the channel alive if session_task erases the entry
        // meanwhile.
        std::shared_lock lock(state->sessions->mutex);
        if (auto it = state->sessions->by_id.find(*id); it != state->sessions->by_id.end())
            sender = it->second.sender;
    }
    // This comes before dispatch, so a request for an unknown session is not carried out.
    if (!sender) {
        spdlog::warn("[MCP SSE] Session not found: {}", *id);
        co_return http::Response::text(404, "Session not found");
    }
    const std::string response = co_await dispatch(*request, *state, Route::Session, *id);
    if (is_notification(*request))
        co_return http::Response::empty(202);
    // The answer travels over the event stream and the POST itself gets an empty 202. By now the
    // request has been carried out, so 410 means only that its answer could not be delivered.
    if (!co_await sender->send("message", response)) {
        spdlog::warn("[MCP SSE] Failed to send response to session {}", *id);
        co_return http::Response::text(410, "Session disconnected");
    }
    co_return http::Response::empty(202);
}

runtime::Task<http::Reply> sse_handler(std::shared_ptr<McpServerState> state, http::Request) {
    auto channel = std::make_shared<EventChannel>();
    const std::string id = Uuid::random_v4().to_string();
    {
        std::unique_lock lock(state->sessions->mutex);
        // The entry is made before the task is spawned, so the id in the endpoint event can
        // already be found when the client posts to it. It starts as not initialized.
        state->sessions->by_id.insert_or_assign(id, SseSession{channel, false});
    }
    // fetch_add gives the value before the addition, so 1 is added for the total: the first client
    // moves the counter from 0 to 1 and is logged as 1.
    const std::uint64_t total = state->client_count->fetch_add(1) + 1;
    spdlog::info("[MCP SSE] New session created: {} (total clients: {})", id, total);
    // The task gets the counter and the session map, not the whole state, so a lingering session
    // does not by itself keep the state alive.
    runtime::spawn(*state->runtime, "mcp sse session",
                   [id, channel, counter = state->client_count, sessions = state->sessions,
                    interval = state->options.ping_interval]() {
                       return session_task(id, channel, counter, sessions, interval);
                   });
    // The reply holds the same channel that session_task and message_handler send into.
    co_return http::EventStream{channel};
}

}  // namespace

http::Router create_router(runtime::Runtime& runtime, tabs::TabManager tab_manager,
                           log_store::LogStore log_store,
                           std::shared_ptr<ClientCounter> client_count, ServerOptions options) {
    // The handlers all share this one state, and the session map is new for each router. The
    // runtime is held as a plain pointer, so it has to outlive the handlers that spawn on it.
    auto state = std::make_shared<McpServerState>(
        McpServerState{std::move(tab_manager), std::move(log_store), std::move(client_count),
                       std::make_shared<Sessions>(), options, &runtime});

    http::Router router;
    router.add("GET", "/sse",
               [state](http::Request r) { return sse_handler(state, std::move(r)); });
    router.add("POST", "/message",
               [state](http::Request r) { return message_handler(state, std::move(r)); });
    router.add("POST", "/", [state](http::Request r) { return rpc_handler(state, std::move(r)); });
    router.nest("/api", rest::create_api_router(state));
    return router;
}

JsonRpcResponse handle_list_tools(const JsonRpcRequest& request) {
    spdlog::info("[MCP] Listing tools");
    protocol::ListToolsResult result{tools::get_available_tools()};
    return JsonRpcResponse::success(request.id, json::to_value(result));
}

runtime::Task<std::string> handle_call_tool_impl(const JsonRpcRequest& request,
                                                 tabs::TabManager tab_manager,
                                                 log_store::LogStore log_store) {
    if (!request.params)
        co_return response_text(JsonRpcResponse::error_response(
            request.id, protocol::kInvalidParams, "Missing params"));
    auto params = json::read_value<protocol::CallToolParams>(*request.params);
    if (!params)
        co_return response_text(JsonRpcResponse::error_response(
            request.id, protocol::kInvalidParams, "Invalid params: " + params.error().text()));
    spdlog::info("[MCP] Calling tool: {}", params->name);
    // The answer is written into the response after its head and quoted
    // where it lies: a page of logs is written once.
    std::string head = protocol::call_result_head(request.id);
    // Marks where the tool's text starts, for finish_call_result. With a head of 60 bytes the text
    // begins at offset 60.
    const std::size_t text_at = head.size();
    auto outcome =
        tools::call_tool(params->name, params->arguments, tab_manager, log_store, std::move(head));
    std::string response;
    if (outcome) {
        response = std::move(*outcome);
    } else {
        // The first head was moved into call_tool, so it is built again from the same id, and
        // text_at still marks its end.
        response = protocol::call_result_head(request.id);
        response += "Error: ";
        response += outcome.error();
    }
    // A tool that fails is still answered as a call result, with the last argument true, while
    // missing or malformed params get a JSON-RPC error.
    protocol::finish_call_result(response, text_at, !outcome);
    co_return response;
}

Result<RunningServer> start_mcp_server(runtime::Runtime& runtime, std::uint16_t port,
                                       tabs::TabManager tab_manager, log_store::LogStore log_store,
                                       std::shared_ptr<ClientCounter> client_count,
                                       ServerOptions options) {
    // Reset before the server is bound, so that no session of this start is counted and then
    // wiped.
    client_count->store(0);
    http::Router router =
        create_router(runtime, std::move(tab_manager), std::move(log_store), client_count, options);
    const std::string address = "127.0.0.1:" + std::to_string(port);
    // Logged before the bind, so these lines appear even when the bind fails and its error is
    // returned.
    spdlog::info("[MCP] Starting MCP server on {}", address);
    spdlog::info("[MCP] HTTP endpoint: http://{}/", address);
    spdlog::info("[MCP] SSE endpoint: http://{}/sse", address);
    TARNWICK_TRY_ASSIGN(auto server, http::Server::bind(runtime, port, std::move(router)));
    RunningServer running;
    // Taken from the bound server and not from the argument, which matters when port 0 asks the
    // system to choose one.
    running.port = server->port();
    running.task = server->serve();
    return running;
}

}  // namespace tarnwick::mcp::server
