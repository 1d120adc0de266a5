#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ingest_support.hpp"
#include "mcp/http_server.hpp"
#include "runtime/runtime.hpp"
#include "server/accept_failures.hpp"
#include "server/listeners.hpp"
#include "support/http_client.hpp"

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;

namespace {

/// Ends the child process of a death test with `code`, saying why.
[[noreturn]] void leave(int code, const char* why) {
    std::fprintf(stderr, "%s\n", why);
    std::fflush(stderr);
    std::_Exit(code);
}

int open_descriptors() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir))
            ++count;
        ::closedir(dir);
    }
    return count;
}

struct Started {
    std::uint16_t port = 0;
    runtime::TaskHandle task;
};

struct Row {
    const char* label;
    std::function<Started(runtime::Runtime&, server::LogSender)> start;
    /// What the connection accepted after the exhaustion sends.
    std::string request;
    /// Whether it was served: a reply for a server, a line for a source.
    std::function<bool(test_support::HttpConnection&, server::LogReceiver&)> served;
};

bool line_arrived(server::LogReceiver& rx) {
    return receive_texts(rx, 1, 5000ms) == std::vector<std::string>{"after"};
}

bool got_reply(test_support::HttpConnection& c, int status) {
    const auto raw = c.read_until(
        [](const std::string& r) { return r.find("\r\n\r\n") != std::string::npos; }, 5000ms);
    return test_support::parse_reply(raw).status == status;
}

/// In a child process: the loop keeps going while the process has no
/// descriptor left for the connection waiting in its backlog, and serves
/// that connection once descriptors are free again.
void exhaust_then_recover(const Row& row) {
    runtime::Runtime rt{{.worker_threads = 2}};
    auto [tx, rx] = runtime::make_channel<server::log_entry::LogEntry>();
    Started started = row.start(rt, std::move(tx));
    {
        // Served before, and that connection closed on both sides again.
        for (int tries = 0; tries < 100 && !TcpPeer(started.port, 0ms).connected(); ++tries)
            std::this_thread::sleep_for(20ms);
        test_support::HttpConnection warm(started.port);
        warm.send(row.request);
        if (!row.served(warm, rx))
            leave(2, "the listener never served");
    }
    std::this_thread::sleep_for(200ms);
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(open_descriptors()) + 16;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        leave(3, "setrlimit failed");
    std::vector<int> fillers;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        fillers.push_back(fd);
    // Room for the client's own socket only: the kernel completes its
    // connection, the listener has no descriptor to accept it with.
    ::close(fillers.back());
    fillers.pop_back();
    test_support::HttpConnection client(started.port);
    if (!client.connected())
        leave(4, "the client could not connect");
    std::this_thread::sleep_for(800ms);  // a few failed accepts, 250 ms apart
    if (started.task.is_finished())
        leave(5, "the accept loop ended on running out of descriptors");
    for (int fd : fillers)
        ::close(fd);
    client.send(row.request);
    if (!row.served(client, rx))
        leave(6, "the waiting connection was never served");
    leave(0, "recovered");
}

}  // namespace

TEST(AcceptLoops, EachSurvivesRunningOutOfDescriptorsAndServesOnceTheyAreFree) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string post =
        "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 6\r\nConnection: close\r\n\r\nafter\n";
    const Row rows[] = {
        {"TCP source",
         [](runtime::Runtime& rt, server::LogSender tx) {
             const auto port = free_port();
             return Started{
                 port, server::listeners::start_tcp_listener(rt, std::move(tx), port, "127.0.0.1")};
         },
         "after\n", [](auto&, server::LogReceiver& rx) { return line_arrived(rx); }},
        {"HTTP source",
         [](runtime::Runtime& rt, server::LogSender tx) {
             const auto port = free_port();
             return Started{
                 port, server::listeners::start_http_only(rt, std::move(tx), port, "127.0.0.1")};
         },
         post,
         [](test_support::HttpConnection& c, server::LogReceiver& rx) {
             return got_reply(c, 200) && line_arrived(rx);
         }},
        {"MCP and REST server",
         [](runtime::Runtime& rt, server::LogSender) {
             auto server = mcp::http::Server::bind(rt, 0, mcp::http::Router{});
             if (!server)
                 leave(7, "the server could not bind");
             return Started{(*server)->port(), (*server)->serve()};
         },
         "GET /nowhere HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
         [](test_support::HttpConnection& c, server::LogReceiver&) {
             // Any answer at all: the loopback check refuses this Host.
             return got_reply(c, 403);
         }},
    };
    // A matcher, not a regular expression: the POSIX regex functions that
    // oniguruma exports take gtest's calls, and under ThreadSanitizer its
    // interceptor pairs them with the C library's.
    for (const Row& row : rows)
        EXPECT_EXIT(exhaust_then_recover(row), ::testing::ExitedWithCode(0),
                    ::testing::HasSubstr("recovered"))
            << row.label;
}

TEST(AcceptLoops, OnlyErrorsThatPassAreWaitedOut) {
    const struct {
        int error;
        bool passes;
    } cases[] = {
        {EMFILE, true},       {ENFILE, true}, {ENOBUFS, true}, {ENOMEM, true},
        {ECONNABORTED, true}, {EBADF, false}, {EINVAL, false}, {ENOTSOCK, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(server::is_passing_accept_error(
                      boost::system::error_code(c.error, boost::system::system_category())),
                  c.passes)
            << c.error;
}
