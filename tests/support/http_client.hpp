/*
 * Sends raw request text over a TCP socket and gathers all that comes back in one buffer that
 * grows from read to read. http_request joins the steps: connect, build the text, send, read until
 * the server closes, then split the reply into status, headers and body. After a failed connect
 * the sends and reads do nothing, so the parsed reply keeps status 0.
 */
#pragma once
// A blocking HTTP/1.1 client over loopback for tests: one request per
// connection, or an open connection read piece by piece (event streams).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace tarnwick::test_support {

struct HttpReply {
    int status = 0;
    std::string headers;
    std::string body;
};

class HttpConnection {
  public:
    // A refused connect leaves fd_ at -1, which connected() reports and the other methods check
    // before they touch the socket.
    explicit HttpConnection(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            close();
    }
    ~HttpConnection() { close(); }
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    bool connected() const { return fd_ >= 0; }

    void send(const std::string& text) {
        std::size_t sent = 0;
        // One call may take part of the text, so the rest is sent again from `sent`. An error ends
        // the loop silently; the caller notices it in the missing reply.
        while (fd_ >= 0 && sent < text.size()) {
            const ssize_t n = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += static_cast<std::size_t>(n);
        }
    }

    /// Reads until `done(received)` holds, the peer closes, or the time runs out.
    template <class Done>
    std::string read_until(Done&& done, std::chrono::milliseconds timeout) {
        // The deadline is fixed once. With a timeout of 1000 ms and data after 300 ms, the next
        // poll waits at most about 700 ms.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // `done` sees the whole buffer and is asked before any read, so text left from an earlier
        // call can satisfy it at once.
        while (fd_ >= 0 && !done(received_)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                break;
            char buf[65536];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                // Set on an orderly close or a receive error but not on a timeout, so
                // peer_closed() tells these cases apart.
                closed_ = true;
                break;
            }
            received_.append(buf, static_cast<std::size_t>(n));
        }
        return received_;
    }

    /// Ends what this side sends; the reply can still be read.
    void finish_sending() {
        if (fd_ >= 0)
            ::shutdown(fd_, SHUT_WR);
    }

    bool peer_closed() const { return closed_; }
    // A mutable reference, so a test can erase what it has dealt with and have the next read_until
    // judge new text alone.
    std::string& received() { return received_; }

    // Resetting fd_ makes a second call harmless: the destructor won't close a descriptor number
    // that has since been given to something else.
    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
    bool closed_ = false;
    std::string received_;
};

inline HttpReply parse_reply(const std::string& raw) {
    HttpReply r;
    const auto head_end = raw.find("\r\n\r\n");
    // "HTTP/1.1 200" is 12 characters: 9 up to the code, then its 3 digits. An incomplete head
    // returns the default reply with status 0.
    if (raw.size() < 12 || head_end == std::string::npos)
        return r;
    r.status = std::stoi(raw.substr(9, 3));
    r.headers = raw.substr(0, head_end);
    r.body = raw.substr(head_end + 4);
    return r;
}

/// Sends one request (with "Connection: close") and reads the whole reply.
inline HttpReply http_request(std::uint16_t port, const std::string& method,
                              const std::string& target, const std::string& body = {},
                              const std::string& content_type = "application/json",
                              const std::string& extra_headers = {}) {
    HttpConnection c(port);
    std::string req = method + " " + target +
                      " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                      "\r\nConnection: close\r\n";
    if (!content_type.empty())
        req += "Content-Type: " + content_type + "\r\n";
    // The text goes in as it is, so each extra header has to end with its own "\r\n".
    req += extra_headers;
    req += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    c.send(req);
    // The predicate never holds, so reading ends when the server closes the connection or after 20
    // s.
    return parse_reply(
        c.read_until([](const std::string&) { return false; }, std::chrono::seconds(20)));
}

}  // namespace tarnwick::test_support
