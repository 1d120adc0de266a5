#pragma once
// Real loopback peers and channel helpers for the ingest tests.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "server/listeners.hpp"
#include "server/log_entry.hpp"

namespace tarnwick::test {

using namespace std::chrono_literals;

inline sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sa;
}

/// A port the kernel chose that is free for both TCP and UDP on 127.0.0.1.
inline std::uint16_t free_port() {
    for (;;) {
        int t = ::socket(AF_INET, SOCK_STREAM, 0);
        auto sa = loopback(0);
        ::bind(t, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        socklen_t len = sizeof sa;
        ::getsockname(t, reinterpret_cast<sockaddr*>(&sa), &len);
        const auto port = ntohs(sa.sin_port);
        int u = ::socket(AF_INET, SOCK_DGRAM, 0);
        auto ua = loopback(port);
        const bool udp_free = ::bind(u, reinterpret_cast<sockaddr*>(&ua), sizeof ua) == 0;
        ::close(u);
        ::close(t);
        if (udp_free)
            return port;
    }
}

/// A TCP client on 127.0.0.1.
class TcpPeer {
  public:
    /// Connects, retrying while the listener is still opening.
    explicit TcpPeer(std::uint16_t port, std::chrono::milliseconds patience = 3000ms) {
        const auto until = std::chrono::steady_clock::now() + patience;
        for (;;) {
            fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
            auto sa = loopback(port);
            if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0)
                return;
            ::close(fd_);
            fd_ = -1;
            if (std::chrono::steady_clock::now() > until)
                return;
            std::this_thread::sleep_for(10ms);
        }
    }
    ~TcpPeer() { close(); }
    bool connected() const { return fd_ >= 0; }
    bool send(std::string_view data) {
        while (!data.empty()) {
            const auto n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    /// Closes with a reset instead of an orderly end of stream.
    void reset() {
        linger abort{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        close();
    }

  private:
    int fd_ = -1;
};

/// A UDP client on 127.0.0.1 with a port of its own.
class UdpPeer {
  public:
    UdpPeer() : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {}
    ~UdpPeer() { ::close(fd_); }
    void send(std::uint16_t port, std::string_view data) {
        auto sa = loopback(port);
        ::sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    }

  private:
    int fd_;
};

inline std::string raw_text(const server::log_entry::LogEntry& entry) {
    if (const auto* raw = entry.get_if<server::log_entry::Raw>())
        return raw->text;
    return "<not raw>";
}

/// The texts of the next `count` entries, fewer if they do not come in time.
inline std::vector<std::string> receive_texts(server::LogReceiver& rx, std::size_t count,
                                              std::chrono::milliseconds patience = 5000ms) {
    std::vector<std::string> out;
    const auto until = std::chrono::steady_clock::now() + patience;
    while (out.size() < count) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            break;
        server::log_entry::LogEntry entry;
        const auto status = rx.receive_for(entry, until - now);
        if (status == runtime::ReceiveStatus::Item)
            out.push_back(raw_text(entry));
        if (status == runtime::ReceiveStatus::Disconnected)
            break;
    }
    return out;
}

/// Whether nothing arrives within `quiet`.
inline bool stays_quiet(server::LogReceiver& rx, std::chrono::milliseconds quiet) {
    server::log_entry::LogEntry entry;
    return rx.receive_for(entry, quiet) != runtime::ReceiveStatus::Item;
}

/// Runs a shell command; its standard output and exit status.
inline std::pair<int, std::string> run_command(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {-1, out};
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

/// Waits until `condition()` holds, at most `patience`.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds patience = 3000ms) {
    const auto until = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

}  // namespace tarnwick::test
