/*
 * The constructor binds a listening socket and starts an acceptor thread, which gives each
 * accepted connection a thread of its own. That thread reads one request, records it, runs the
 * handler, waits out the delay and then writes the reply or just closes. One mutex guards the
 * recorded requests and the stop flag, and a condition variable lets shutdown interrupt a delayed
 * reply. The waiting loops poll in 50 ms slices, so they notice the stop flag soon. Destruction
 * joins all threads, so whatever the handler captures must outlive the server.
 */
#pragma once
// A small HTTP/1.1 server on a free loopback port that stands in for a model
// provider: it records every request and answers each with what the test's
// handler returns, after an optional delay, or closes without a word.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tarnwick::test_support {

struct FakeRequest {
    std::string method;
    std::string target;
    /// In the order sent, names as sent.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    /// The first header of that name, compared without letter case; empty
    /// when there is none.
    std::string header(std::string_view name) const {
        // The four-iterator form of std::equal compares lengths too, so "Content" does not match
        // "Content-Length".
        for (const auto& [n, v] : headers)
            if (std::equal(n.begin(), n.end(), name.begin(), name.end(),
                           [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
                return v;
        return {};
    }
    // Tells a missing header from one sent with an empty value; header() returns an empty string
    // for both.
    bool has_header(std::string_view name) const {
        for (const auto& [n, v] : headers)
            if (std::equal(n.begin(), n.end(), name.begin(), name.end(),
                           [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
                return true;
        return false;
    }
};

struct FakeReply {
    int status = 200;
    std::string body;
    /// Waited before answering (cut short when the server stops).
    std::chrono::milliseconds delay{0};
    /// Close the connection instead of answering.
    bool hang_up = false;
};

class FakeHttpServer {
  public:
    using Handler = std::function<FakeReply(const FakeRequest&)>;

    // If the socket, bind or listen fails, the constructor returns early with port_ still 0 and no
    // acceptor thread; the destructor's checks on the thread and on fd_ cover that state.
    explicit FakeHttpServer(Handler handler) : handler_(std::move(handler)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd_, 16) != 0)
            return;
        // sin_port was left at zero, so the kernel picked the port and it has to be read back.
        // Listening began before this, so a client may connect as soon as the constructor returns.
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    ~FakeHttpServer() {
        {
            // Setting the flag under the mutex keeps a delayed reply from testing it, missing the
            // notification and then sleeping for its whole delay.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        // The acceptor goes first because it is the one that appends to connections_; once it has
        // ended, the vector can be walked without a lock.
        if (acceptor_.joinable())
            acceptor_.join();
        for (auto& t : connections_)
            if (t.joinable())
                t.join();
        if (fd_ >= 0)
            ::close(fd_);
    }

    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    std::uint16_t port() const { return port_; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Hands out a copy made under the lock, since connection threads may be appending at the same
    // time.
    std::vector<FakeRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    // Takes mutex_ itself, so it must not be called with that mutex held.
    bool stopping() const {
        std::lock_guard lock(mutex_);
        return stopping_;
    }

    void accept_loop() {
        while (!stopping()) {
            pollfd p{fd_, POLLIN, 0};
            // Waiting here rather than in accept4 bounds each wait to 50 ms, after which the stop
            // flag is looked at again.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            // Finished threads stay in the vector until the destructor joins them.
            connections_.emplace_back([this, client] { serve(client); });
        }
    }

    // Reads with a deadline so that a client that goes quiet never holds the test.
    bool read_some(int fd, std::string& into) {
        // 200 waits of 50 ms allow about 10 s of silence. The count starts anew with each call, so
        // the limit is for one piece of data, not for the whole request.
        for (int waited = 0; waited < 200 && !stopping(); ++waited) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char chunk[65536];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            // Zero means the peer closed and a negative value is an error; both end the reading,
            // and what was gathered before stays in `into`.
            if (n <= 0)
                return false;
            into.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
        return false;
    }

    void serve(int fd) {
        std::string data;
        std::size_t head_end;
        // A read may bring more than the head; the bytes after the blank line are kept as the
        // start of the body.
        while ((head_end = data.find("\r\n\r\n")) == std::string::npos)
            if (!read_some(fd, data)) {
                ::close(fd);
                return;
            }
        FakeRequest request;
        std::size_t content_length = 0;
        std::size_t line_start = 0;
        bool first = true;
        // head_end is where the last header's own line break starts. In "GET / HTTP/1.1\r\nA:
        // b\r\n\r\n" it is 20: the first line ends at 14, the header runs from 16 to 20, and
        // line_start then becomes 22 and ends the loop.
        while (line_start < head_end) {
            std::size_t line_end = data.find("\r\n", line_start);
            const std::string line = data.substr(line_start, line_end - line_start);
            line_start = line_end + 2;
            if (first) {
                first = false;
                // For "GET / HTTP/1.1" the spaces are at 3 and 5, so the method is the first 3
                // characters and the target is 5 - 3 - 1 = 1 character from position 4.
                const auto sp1 = line.find(' ');
                const auto sp2 = line.find(' ', sp1 + 1);
                request.method = line.substr(0, sp1);
                request.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
                continue;
            }
            const auto colon = line.find(':');
            std::string name = line.substr(0, colon);
            std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ')
                value.erase(0, 1);
            request.headers.emplace_back(name, value);
        }
        const std::string length = request.header("Content-Length");
        // Without a Content-Length the length stays 0 and the recorded body is empty.
        if (!length.empty())
            content_length = std::stoul(length);
        std::string body = data.substr(head_end + 4);
        // Body bytes that came with the head count towards the length. If the client stops early
        // the request is still recorded and answered, with the shorter body.
        while (body.size() < content_length)
            if (!read_some(fd, body))
                break;
        request.body = body.substr(0, content_length);
        {
            // Recorded before the handler and the delay, so a test can see a request whose reply
            // is still pending or never comes.
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        // Runs on the connection's thread without the mutex, so a handler may call requests(), and
        // handlers of parallel connections may overlap.
        const FakeReply reply = handler_(request);
        if (reply.delay.count() > 0) {
            std::unique_lock lock(mutex_);
            // The predicate guards against spurious wake-ups. When the server stops, the wait ends
            // early and the reply is still attempted.
            wake_.wait_for(lock, reply.delay, [this] { return stopping_; });
        }
        if (!reply.hang_up) {
            std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Reason\r\n" +
                              "Content-Type: application/json\r\nContent-Length: " +
                              std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" +
                              reply.body;
            std::size_t sent = 0;
            while (sent < out.size()) {
                // MSG_NOSIGNAL turns a vanished client into an error return instead of a SIGPIPE
                // that would end the test process. A send may take part of the text, hence the
                // loop.
                const ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<std::size_t>(n);
            }
        }
        ::close(fd);
    }

    Handler handler_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    // Guards stopping_ and requests_; mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::vector<FakeRequest> requests_;
    std::thread acceptor_;
    std::vector<std::thread> connections_;
};

/// A port on which nothing listens: bound, then let go.
inline std::uint16_t unused_loopback_port() {
    // The zero sin_port makes the kernel choose. No listen() is ever called on the socket, so a
    // later connect is refused unless another program takes the port in the meantime.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace tarnwick::test_support
