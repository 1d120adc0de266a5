#pragma once
// Application commands: the global listeners and file follower, the port
// check, and the process's memory statistics.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "event/event_sink.hpp"
#include "lib/memory_stats.hpp"
#include "lib/server_state.hpp"
#include "runtime/runtime.hpp"
#include "server/sockets.hpp"
#include "util/result.hpp"

namespace tarnwick::commands::app {

/// Stops the global listeners and follower it finds, then starts TCP and UDP
/// listeners on 127.0.0.1 at the given ports and, when `log_file_path` names
/// an existing path, a follower of it (new lines only). Overlapping calls run
/// one after the other, so no listener is ever left running without a handle.
Result<void> restart_listeners(lib::ServerState& state, runtime::Runtime& runtime,
                               event::EventSink* events, std::uint16_t tcp_port,
                               std::uint16_t udp_port, std::optional<std::string> log_file_path);

/// One test bind of the port check.
struct PortProbe {
    server::SocketAddress address;
    server::Transport transport;
};

/// The test binds for a bind address ("127.0.0.1" also tests "[::1]"), a
/// port and a protocol ("tcp" and "http" test TCP, "udp" UDP, anything else
/// both). An address that is no IP literal gives an error: not available.
Result<std::vector<PortProbe>> port_probes(const std::string& bind_address, std::uint16_t port,
                                           const std::optional<std::string>& protocol);

/// Whether a failed test bind still means the port is free: an IPv6 probe
/// on a host without IPv6 (EADDRNOTAVAIL, EAFNOSUPPORT).
bool probe_failure_means_free(const PortProbe& probe, const server::OsError& error);

using Prober =
    std::function<Result<void, server::OsError>(const server::SocketAddress&, server::Transport)>;

/// The port check; the bind address defaults to "127.0.0.1".
bool check_port_available(std::uint16_t port, const std::optional<std::string>& protocol,
                          const std::optional<std::string>& bind_address,
                          const Prober& prober = server::probe_bind);

/// {"physical_mem", "virtual_mem"} of the process.
Result<lib::ProcessMemory> get_memory_usage();

}  // namespace tarnwick::commands::app
