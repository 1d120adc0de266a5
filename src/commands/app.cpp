/*
 * Restarts the log inputs of the running backend and reports on ports and memory. A restart works
 * through the shared state in a fixed order: check the path, clear and record the settings, stop
 * the old listeners, start new ones, then replace the file follower. The memory report combines
 * the process totals with the tabs' own figures and derives the remainder.
 */
#include "commands/app.hpp"

#include <spdlog/spdlog.h>

#include <mutex>

#include "commands/log.hpp"
#include "server/file_source.hpp"
#include "server/listeners.hpp"
#include "source_manager.hpp"
#include "util/path_check.hpp"

namespace tarnwick::commands::app {

Result<void> restart_listeners(command_api::ServerState& state, runtime::Runtime& runtime,
                               event::EventSink* events, std::uint16_t tcp_port,
                               std::uint16_t udp_port, std::optional<std::string> log_file_path) {
    // Serialised: two overlapping calls would otherwise each store their own
    // listeners, dropping the other's handles with their sockets still bound.
    static std::mutex restart_mutex;
    std::lock_guard serial(restart_mutex);
    // Checked before anything changes, so a refused path leaves the logs, the recorded ports and
    // the running listeners as they were.
    if (log_file_path)
        TARNWICK_TRY(util::check_path(*log_file_path));

    log::clear_logs(state, events);
    state.tcp_port->set(tcp_port);
    state.udp_port->set(udp_port);
    state.log_file->set(log_file_path);

    // Copied out so that the state keeps its sender for the next restart; the listeners and the
    // file follower are started from this copy.
    std::optional<server::LogSender> sender = state.sender->copy();
    if (!sender)
        return Err{std::string("No sender available")};

    {
        // The old listeners are stopped before new ones start, since the new ports may be the same
        // ones. The exchange empties the slot under its lock, and the block releases that lock
        // before the start call.
        std::lock_guard lock(state.listeners->mutex);
        if (auto old = std::exchange(state.listeners->value, std::nullopt))
            std::move(*old).stop();
    }
    auto started = server::listeners::start_listeners(runtime, *sender, tcp_port, udp_port);
    state.listeners->set(std::move(started));

    {
        std::lock_guard lock(state.file_source->mutex);
        if (auto old = std::exchange(state.file_source->value, std::nullopt))
            std::move(*old).stop();
    }
    // This is the last use of the local sender, so it can be moved. A follower that doesn't start
    // leaves the slot empty, and the call still returns ok.
    if (log_file_path) {
        auto follower = server::file_source::start_file_source(
            runtime, *log_file_path, std::move(*sender), server::file_source::LoadExisting::No);
        if (follower)
            state.file_source->set(std::move(follower));
    }
    return ok;
}

bool check_port_available(std::uint16_t port, const std::optional<std::string>& protocol,
                          const std::optional<std::string>& bind_address) {
    // The view points into `protocol`, which outlives the call below; without a protocol it stays
    // empty. A missing address means the loopback address.
    std::optional<std::string_view> kind;
    if (protocol)
        kind = *protocol;
    return source_manager::is_port_available_for_protocol(bind_address.value_or("127.0.0.1"), port,
                                                          kind);
}

tabs::MemoryComponentBreakdown memory_breakdown(std::uint64_t physical,
                                                const std::vector<tabs::TabMemoryStats>& tabs) {
    tabs::MemoryComponentBreakdown out;
    for (const auto& tab : tabs) {
        out.log_store_total += tab.log_store_bytes;
        out.aggregation_cache += tab.aggregation_cache_bytes;
    }
    const std::uint64_t counted = out.log_store_total + out.aggregation_cache;
    // Tab figures can exceed the process figure, and an unsigned subtraction would then wrap. With
    // 100 physical and 30 + 20 counted, the rest is 50; with 120 counted it is 0.
    out.other = counted > physical ? 0 : physical - counted;
    return out;
}

Result<DetailedMemoryStats> get_detailed_memory_stats(const command_api::ServerState& state) {
    const auto memory = commands::read_process_memory();
    if (!memory)
        return Err{std::string("Failed to get process memory stats")};
    DetailedMemoryStats out;
    out.process_physical_mem = memory->physical_mem;
    out.process_virtual_mem = memory->virtual_mem;
    // The manager's lock is held while the tabs are measured. With no manager the list stays
    // empty, and the breakdown puts all physical memory under `other`.
    if (state.tab_manager) {
        std::lock_guard lock(state.tab_manager->mutex);
        if (state.tab_manager->value)
            out.tabs = state.tab_manager->value->get_all_memory_stats();
    }
    out.components = memory_breakdown(out.process_physical_mem, out.tabs);
    return out;
}

Result<commands::ProcessMemory> get_memory_usage() {
    return commands::read_process_memory();
}

}  // namespace tarnwick::commands::app
