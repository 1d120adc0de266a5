#include "commands/app.hpp"

#include <spdlog/spdlog.h>

#include <cerrno>
#include <mutex>

#include "commands/log.hpp"
#include "server/file_source.hpp"
#include "server/listeners.hpp"
#include "server/socket_address.hpp"

namespace tarnwick::commands::app {

Result<void> restart_listeners(lib::ServerState& state, runtime::Runtime& runtime,
                               event::EventSink* events, std::uint16_t tcp_port,
                               std::uint16_t udp_port, std::optional<std::string> log_file_path) {
    // Serialised: two overlapping calls would otherwise each store their own
    // listeners, dropping the other's handles with their sockets still bound.
    static std::mutex restart_mutex;
    std::lock_guard serial(restart_mutex);

    log::clear_logs(state, events);
    state.tcp_port->set(tcp_port);
    state.udp_port->set(udp_port);
    state.log_file->set(log_file_path);

    std::optional<server::LogSender> sender = state.sender->copy();
    if (!sender)
        return Err{std::string("No sender available")};

    {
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
    if (log_file_path) {
        auto follower = server::file_source::start_file_source(
            runtime, *log_file_path, std::move(*sender), server::file_source::LoadExisting::No);
        if (follower)
            state.file_source->set(std::move(follower));
    }
    return ok;
}

Result<std::vector<PortProbe>> port_probes(const std::string& bind_address, std::uint16_t port,
                                           const std::optional<std::string>& protocol) {
    std::vector<std::string> texts;
    if (bind_address == "127.0.0.1") {
        texts.push_back(server::address_text("127.0.0.1", port));
        texts.push_back(server::address_text("[::1]", port));
    } else {
        texts.push_back(server::address_text(bind_address, port));
    }
    std::vector<server::Transport> transports;
    if (protocol == "tcp" || protocol == "http")
        transports = {server::Transport::Tcp};
    else if (protocol == "udp")
        transports = {server::Transport::Udp};
    else
        transports = {server::Transport::Tcp, server::Transport::Udp};

    std::vector<PortProbe> probes;
    for (const auto& text : texts) {
        TARNWICK_TRY_ASSIGN(const auto address, server::parse_socket_address(text));
        for (const auto transport : transports)
            probes.push_back(PortProbe{address, transport});
    }
    return probes;
}

bool probe_failure_means_free(const PortProbe& probe, const server::OsError& error) {
    return probe.address.is_v6 && (error.code == EADDRNOTAVAIL || error.code == EAFNOSUPPORT);
}

bool check_port_available(std::uint16_t port, const std::optional<std::string>& protocol,
                          const std::optional<std::string>& bind_address, const Prober& prober) {
    const auto probes = port_probes(bind_address.value_or("127.0.0.1"), port, protocol);
    if (!probes)
        return false;
    for (const auto& probe : *probes) {
        if (auto bound = prober(probe.address, probe.transport);
            !bound && !probe_failure_means_free(probe, bound.error()))
            return false;
    }
    return true;
}

Result<lib::ProcessMemory> get_memory_usage() {
    return lib::read_process_memory();
}

}  // namespace tarnwick::commands::app
