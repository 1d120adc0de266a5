#pragma once
// The shared runtime state that commands, the setup hook and the global log
// consumer work on. Each field is its own shared handle, so a task keeps
// just the handles it needs; a locked field sits behind its own mutex, and
// code takes those locks one at a time (`last_aggregation` before
// `aggregation_interval` where both are held).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "command_api/command_services.hpp"
#include "event/payloads.hpp"
#include "log_store.hpp"
#include "log_writer.hpp"
#include "mcp/client.hpp"
#include "runtime/task_handle.hpp"
#include "server/listeners.hpp"
#include "server/server.hpp"
#include "source_manager.hpp"
#include "tabs/guarded.hpp"
#include "tabs/manager.hpp"
#include "tabs/tab_state.hpp"
#include "util/clock.hpp"

namespace tarnwick::command_api {

template <class T>
using Locked = tabs::Shared<T>;

inline constexpr std::uint16_t kGlobalTcpPort = 9000;
inline constexpr std::uint16_t kGlobalUdpPort = 9001;
inline constexpr std::uint64_t kGlobalLogLimit = 5000;
inline constexpr std::chrono::seconds kInitialAggregationInterval{5};

struct ServerState {
    Locked<std::optional<server::LogSender>> sender;
    Locked<std::uint16_t> tcp_port;
    Locked<std::uint16_t> udp_port;
    Locked<std::optional<std::string>> log_file;
    Locked<log_writer::LogWriter> log_writer;
    log_store::LogStore log_store{kGlobalLogLimit};
    Locked<std::optional<server::FileSourceHandle>> file_source;
    Locked<std::optional<server::ListenerHandles>> listeners;
    Locked<event::AggregatedFields> aggregated_fields;
    Locked<util::SteadyTime> last_aggregation;
    std::shared_ptr<tabs::AggregationInterval> aggregation_interval;
    std::optional<source_manager::SourceManager> source_manager;
    /// Empty until the setup hook has created the tab registry.
    TabManagerSlot tab_manager;
    Locked<std::optional<runtime::TaskHandle>> mcp_server_task;
    Locked<bool> mcp_running;
    std::shared_ptr<std::atomic<std::uint64_t>> mcp_client_count;
    /// The one test client of the application; it locks inside itself.
    std::shared_ptr<mcp::client::McpTestClientManager> mcp_test_client;

    /// The state right after start-up: ports 9000 and 9001, an empty global
    /// store of 5000 entries, an interval of 5 seconds, nothing running.
    static ServerState initial(runtime::Runtime& runtime, server::LogSender sender,
                               util::SteadyTime now);
};

inline ServerState ServerState::initial(runtime::Runtime& runtime, server::LogSender sender,
                                        util::SteadyTime now) {
    ServerState s;
    s.sender = tabs::make_shared_guarded<std::optional<server::LogSender>>(std::move(sender));
    s.tcp_port = tabs::make_shared_guarded<std::uint16_t>(kGlobalTcpPort);
    s.udp_port = tabs::make_shared_guarded<std::uint16_t>(kGlobalUdpPort);
    s.log_file = tabs::make_shared_guarded<std::optional<std::string>>();
    s.log_writer =
        std::make_shared<tabs::Guarded<log_writer::LogWriter>>(log_writer::LogWriter(runtime));
    s.file_source = tabs::make_shared_guarded<std::optional<server::FileSourceHandle>>();
    s.listeners = tabs::make_shared_guarded<std::optional<server::ListenerHandles>>();
    s.aggregated_fields = tabs::make_shared_guarded<event::AggregatedFields>();
    s.last_aggregation = tabs::make_shared_guarded<util::SteadyTime>(now);
    s.aggregation_interval = std::make_shared<tabs::AggregationInterval>(
        std::chrono::nanoseconds(kInitialAggregationInterval));
    s.source_manager.emplace(runtime);
    s.tab_manager = tabs::make_shared_guarded<std::optional<tabs::TabManager>>();
    s.mcp_server_task = tabs::make_shared_guarded<std::optional<runtime::TaskHandle>>();
    s.mcp_running = tabs::make_shared_guarded<bool>(false);
    s.mcp_client_count = std::make_shared<std::atomic<std::uint64_t>>(0);
    s.mcp_test_client = std::make_shared<mcp::client::McpTestClientManager>();
    return s;
}

}  // namespace tarnwick::command_api
