#pragma once
// The front end's switch for the MCP server: start on a port, stop, status.

#include <atomic>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>

#include "log_store.hpp"
#include "runtime/task_handle.hpp"
#include "tabs/guarded.hpp"
#include "tabs/manager.hpp"
#include "util/result.hpp"

namespace tarnwick::runtime {
class Runtime;
}

namespace tarnwick::commands::llm {

/// The run state of the MCP server, as the shared application state keeps it.
struct McpServerHandles {
    tabs::Shared<bool> running = tabs::make_shared_guarded<bool>(false);
    tabs::Shared<std::optional<runtime::TaskHandle>> task =
        tabs::make_shared_guarded<std::optional<runtime::TaskHandle>>();
    std::shared_ptr<std::atomic<std::uint64_t>> client_count =
        std::make_shared<std::atomic<std::uint64_t>>(0);
};

using TabManagerSlot = tabs::Shared<std::optional<tabs::TabManager>>;

Result<boost::json::value> start_mcp_server(runtime::Runtime& runtime,
                                            const McpServerHandles& handles,
                                            const TabManagerSlot& tab_manager,
                                            const log_store::LogStore& global_store,
                                            std::uint16_t port);
Result<boost::json::value> stop_mcp_server(const McpServerHandles& handles);
/// {"client_count", "running"} in that order.
boost::json::value get_mcp_server_status(const McpServerHandles& handles);

}  // namespace tarnwick::commands::llm
