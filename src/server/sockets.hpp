#pragma once
// Plain socket creation, before a socket is handed to the runtime. Listeners
// bind with address reuse. The port check probes TCP the same way, so that it
// answers what a listener can do: a port whose old connections linger
// (TIME_WAIT, or peers of a stopped listener) is free to listen on. It probes
// UDP without reuse, which for UDP would let two sockets share one port: a
// port any UDP socket holds counts as taken.

#include <string>

#include "server/socket_address.hpp"
#include "util/result.hpp"
#include "util/unique_fd.hpp"

namespace tarnwick::server {

/// An OS error number; `text()` is its message and number.
struct OsError {
    int code = 0;
    std::string text() const;
};

using util::UniqueFd;

enum class Transport { Tcp, Udp };

inline constexpr int kListenBacklog = 128;

/// A socket of the address's family, dual stack for IPv6, address reuse on,
/// bound, and for TCP listening with a backlog of 128.
Result<UniqueFd, OsError> create_tcp_socket(const SocketAddress& address);
Result<UniqueFd, OsError> create_udp_socket(const SocketAddress& address);

/// Binds a socket of `transport` to `address` and closes it again: whether a
/// listener could take the address now (see above for address reuse).
Result<void, OsError> probe_bind(const SocketAddress& address, Transport transport);

}  // namespace tarnwick::server
