/*
 * Opens and binds TCP and UDP sockets through the plain POSIX calls. open_bound does the shared
 * work for the two create functions and for probe_bind, which differ in whether they reuse the
 * address and whether they listen. A failing system call ends the sequence and its errno is
 * returned.
 */
#include "server/sockets.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/os_error.hpp"

namespace tarnwick::server {

std::string OsError::text() const {
    return util::describe_os_error(code);
}

namespace {

// The length travels with the storage because bind needs the size of the family's own structure,
// not that of sockaddr_storage.
struct NativeAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

NativeAddress to_native(const SocketAddress& address) {
    NativeAddress out;
    if (address.is_v6) {
        auto* sa = reinterpret_cast<sockaddr_in6*>(&out.storage);
        sa->sin6_family = AF_INET6;
        sa->sin6_port = htons(address.port);
        // The address bytes are already in network order; only the port needs htons.
        std::memcpy(&sa->sin6_addr, address.bytes.data(), 16);
        sa->sin6_scope_id = address.scope_id;
        out.length = sizeof(sockaddr_in6);
    } else {
        auto* sa = reinterpret_cast<sockaddr_in*>(&out.storage);
        sa->sin_family = AF_INET;
        sa->sin_port = htons(address.port);
        std::memcpy(&sa->sin_addr, address.bytes.data(), 4);
        out.length = sizeof(sockaddr_in);
    }
    return out;
}

enum class Reuse { On, Off };

Result<UniqueFd, OsError> open_bound(const SocketAddress& address, Transport transport,
                                     Reuse reuse) {
    const int family = address.is_v6 ? AF_INET6 : AF_INET;
    const int type = transport == Transport::Tcp ? SOCK_STREAM : SOCK_DGRAM;
    const int protocol = transport == Transport::Tcp ? IPPROTO_TCP : IPPROTO_UDP;
    // The UniqueFd owns the socket from here on, so each early return below closes it.
    // SOCK_CLOEXEC keeps it out of programs the process starts.
    UniqueFd fd(::socket(family, type | SOCK_CLOEXEC, protocol));
    if (fd.get() < 0)
        return Err{OsError{errno}};
    const int off = 0;
    const int on = 1;
    // With V6ONLY off, a socket bound to [::] also receives IPv4 traffic. Both options must be set
    // before bind to affect it.
    if (address.is_v6 && ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0)
        return Err{OsError{errno}};
    if (reuse == Reuse::On && ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        return Err{OsError{errno}};
    const auto native = to_native(address);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&native.storage), native.length) != 0)
        return Err{OsError{errno}};
    return fd;
}

}  // namespace

Result<UniqueFd, OsError> create_tcp_socket(const SocketAddress& address) {
    auto fd = open_bound(address, Transport::Tcp, Reuse::On);
    if (!fd)
        return fd;
    // Connections are accepted into the queue only after this call; a bound TCP socket alone
    // refuses them.
    if (::listen(fd->get(), kListenBacklog) != 0)
        return Err{OsError{errno}};
    return fd;
}

Result<UniqueFd, OsError> create_udp_socket(const SocketAddress& address) {
    return open_bound(address, Transport::Udp, Reuse::On);
}

// Stops after bind and never calls listen, so an error that only listen would report does not show
// up here.
Result<void, OsError> probe_bind(const SocketAddress& address, Transport transport) {
    TARNWICK_TRY(
        open_bound(address, transport, transport == Transport::Tcp ? Reuse::On : Reuse::Off));
    return ok;
}

}  // namespace tarnwick::server
