#pragma once
// Plain socket creation, before a socket is handed to the runtime. Listeners
// bind with address reuse. The port check probes TCP the same way, so that it
// answers what a listener can do: a port whose old connections linger
// (TIME_WAIT, or peers of a stopped listener) is free to listen on. It probes
// UDP without reuse, which for UDP would let two sockets share one port: a
// port any UDP socket holds counts as taken.

#include <string>
#include <utility>

#include "server/socket_address.hpp"
#include "util/result.hpp"

namespace tarnwick::server {

/// An OS error number; `text()` is its message and number.
struct OsError {
    int code = 0;
    std::string text() const;
};

/// Owns a file descriptor.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset();

  private:
    int fd_ = -1;
};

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
