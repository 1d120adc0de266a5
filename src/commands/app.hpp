#pragma once
// Application commands: the global listeners and file follower, the port
// check, and the process's memory statistics.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "command_api/server_state.hpp"
#include "commands/memory_stats.hpp"
#include "event/event_sink.hpp"
#include "runtime/runtime.hpp"
#include "tabs/summaries.hpp"
#include "util/result.hpp"

namespace tarnwick::commands::app {

/// Stops the global listeners and follower it finds, then starts TCP and UDP
/// listeners on 127.0.0.1 at the given ports and, when `log_file_path` names
/// an existing path, a follower of it (new lines only). Overlapping calls run
/// one after the other, so no listener is ever left running without a handle.
Result<void> restart_listeners(command_api::ServerState& state, runtime::Runtime& runtime,
                               event::EventSink* events, std::uint16_t tcp_port,
                               std::uint16_t udp_port, std::optional<std::string> log_file_path);

/// Whether the port can be bound now: by TCP and UDP test binds on the bind
/// address ("127.0.0.1" when absent, which also tests "[::1]"), or only the
/// protocol's ("tcp" and "http" test TCP, "udp" UDP).
bool check_port_available(std::uint16_t port, const std::optional<std::string>& protocol,
                          const std::optional<std::string>& bind_address);

/// The process's memory, the log stores' and aggregation caches' share of
/// it, and every tab's statistics in display order.
struct DetailedMemoryStats {
    std::uint64_t process_physical_mem = 0;
    std::uint64_t process_virtual_mem = 0;
    tabs::MemoryComponentBreakdown components;
    std::vector<tabs::TabMemoryStats> tabs;
};

Result<DetailedMemoryStats> get_detailed_memory_stats(const command_api::ServerState& state);

/// The breakdown of `physical` given the tabs' statistics; "other" never
/// goes below 0.
tabs::MemoryComponentBreakdown memory_breakdown(std::uint64_t physical,
                                                const std::vector<tabs::TabMemoryStats>& tabs);

/// {"physical_mem", "virtual_mem"} of the process.
Result<commands::ProcessMemory> get_memory_usage();

}  // namespace tarnwick::commands::app

namespace tarnwick::json {

template <>
struct Record<commands::app::DetailedMemoryStats> {
    using M = commands::app::DetailedMemoryStats;
    static constexpr std::string_view name = "DetailedMemoryStats";
    static constexpr auto fields =
        std::make_tuple(field("processPhysicalMem", &M::process_physical_mem),
                        field("processVirtualMem", &M::process_virtual_mem),
                        field("components", &M::components), field("tabs", &M::tabs));
};

}  // namespace tarnwick::json
