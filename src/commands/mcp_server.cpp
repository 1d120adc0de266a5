#include "commands/mcp_server.hpp"

#include <spdlog/spdlog.h>

#include <mutex>

#include "mcp/server.hpp"

namespace tarnwick::commands::llm {

namespace {

// Start and stop are serialised, so two overlapping starts cannot both pass
// the running test and leave a server that no stop can reach.
std::mutex control_mutex;

/// Whether the server was started and still accepts: an accept loop that
/// ended (on an error it cannot wait out) is no running server.
bool serving(const McpServerHandles& handles) {
    if (!handles.running->copy())
        return false;
    std::lock_guard lock(handles.task->mutex);
    return handles.task->value && !handles.task->value->is_finished();
}

}  // namespace

Result<boost::json::value> start_mcp_server(runtime::Runtime& runtime,
                                            const McpServerHandles& handles,
                                            const TabManagerSlot& tab_manager,
                                            const log_store::LogStore& global_store,
                                            std::uint16_t port) {
    std::lock_guard serial(control_mutex);
    spdlog::info("[MCP] Starting MCP server on port {}", port);
    if (serving(handles))
        return Err{"MCP server is already running"};
    std::optional<tabs::TabManager> manager = tab_manager->copy();
    if (!manager)
        return Err{"TabManager not initialized"};
    auto started = mcp::server::start_mcp_server(runtime, port, std::move(*manager), global_store,
                                                 handles.client_count);
    if (!started)
        return Err{"Failed to start MCP server: " + started.error()};
    handles.task->set(std::move(started->task));
    handles.running->set(true);
    spdlog::info("[MCP] MCP server started on port {}", port);
    return boost::json::value(nullptr);
}

Result<boost::json::value> stop_mcp_server(const McpServerHandles& handles) {
    std::lock_guard serial(control_mutex);
    spdlog::info("[MCP] Stopping MCP server");
    if (!handles.running->copy())
        return Err{"MCP server is not running"};
    std::optional<runtime::TaskHandle> task;
    {
        std::lock_guard lock(handles.task->mutex);
        task.swap(handles.task->value);
    }
    if (task)
        task->abort();
    handles.running->set(false);
    spdlog::info("[MCP] MCP server stopped");
    return boost::json::value(nullptr);
}

boost::json::value get_mcp_server_status(const McpServerHandles& handles) {
    boost::json::object status;
    status["client_count"] = handles.client_count->load();
    status["running"] = serving(handles);
    return status;
}

}  // namespace tarnwick::commands::llm
