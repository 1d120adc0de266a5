#pragma once
// The MCP server: plain JSON-RPC on POST "/", event-stream sessions on
// GET "/sse" with their requests on POST "/message", and the REST API under
// "/api", all on one loopback listener.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>

#include "log_store.hpp"
#include "mcp/event_channel.hpp"
#include "mcp/http_server.hpp"
#include "mcp/protocol.hpp"
#include "runtime/task_handle.hpp"
#include "tabs/manager.hpp"
#include "util/result.hpp"

namespace tarnwick::mcp::server {

using ClientCounter = std::atomic<std::uint64_t>;

struct SseSession {
    std::shared_ptr<EventChannel> sender;
    bool initialized = false;
};

/// The session map. Its lock is only ever held for a lookup or a change,
/// never while an event is queued.
struct Sessions {
    std::shared_mutex mutex;
    std::map<std::string, SseSession> by_id;
};

struct ServerOptions {
    /// Between the pings of an event-stream session.
    std::chrono::milliseconds ping_interval{30'000};
};

/// The state every route shares; only shared handles.
struct McpServerState {
    tabs::TabManager tab_manager;
    log_store::LogStore log_store;
    std::shared_ptr<ClientCounter> client_count;
    std::shared_ptr<Sessions> sessions;
    ServerOptions options;
    runtime::Runtime* runtime = nullptr;
};

/// The router with the MCP routes and the REST API over a new state with an
/// empty session map.
http::Router create_router(runtime::Runtime& runtime, tabs::TabManager tab_manager,
                           log_store::LogStore log_store,
                           std::shared_ptr<ClientCounter> client_count, ServerOptions options = {});

protocol::JsonRpcResponse handle_list_tools(const protocol::JsonRpcRequest& request);
/// The text of the response to a "tools/call" request.
runtime::Task<std::string> handle_call_tool_impl(const protocol::JsonRpcRequest& request,
                                                 tabs::TabManager tab_manager,
                                                 log_store::LogStore log_store);

/// A running server: the serve task's handle and the port it listens on.
struct RunningServer {
    runtime::TaskHandle task;
    std::uint16_t port = 0;
};

/// Resets the counter, binds 127.0.0.1:PORT and spawns the serve task.
/// The error is the system's bind error text.
Result<RunningServer> start_mcp_server(runtime::Runtime& runtime, std::uint16_t port,
                                       tabs::TabManager tab_manager, log_store::LogStore log_store,
                                       const std::shared_ptr<ClientCounter>& client_count,
                                       ServerOptions options = {});

}  // namespace tarnwick::mcp::server
