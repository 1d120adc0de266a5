// Lines per second from TCP clients on loopback into the channels the
// listeners feed. The argument is the number of runtime workers (0: one per
// core, as the application runs).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "runtime/runtime.hpp"
#include "server/listeners.hpp"
#include "source_manager.hpp"

using namespace tarnwick;
using namespace std::chrono_literals;

namespace {

constexpr int kClients = 4;
constexpr std::size_t kLines = 1'000'000;
constexpr std::size_t kLinesPerClient = kLines / kClients;

std::uint16_t free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    ::close(fd);
    return ntohs(sa.sin_port);
}

int connect_to(std::uint16_t port) {
    for (int attempt = 0; attempt < 500; ++attempt) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0)
            return fd;
        ::close(fd);
        std::this_thread::sleep_for(5ms);
    }
    return -1;
}

/// kLinesPerClient lines of about 200 bytes.
const std::string& client_payload() {
    static const std::string payload = [] {
        std::string out;
        std::string line =
            "2025-03-01T14:05:09.042Z INFO  [worker-7] request handled method=GET path=/api/v1/"
            "items/12345 status=200 duration_ms=12.5 bytes=5120 user=alice trace=4bf92f3577b34da6a";
        line.resize(199, 'x');
        line += '\n';
        out.reserve(line.size() * kLinesPerClient);
        for (std::size_t i = 0; i < kLinesPerClient; ++i)
            out += line;
        return out;
    }();
    return payload;
}

void send_from_clients(std::uint16_t port) {
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([port] {
            const int fd = connect_to(port);
            std::string_view data = client_payload();
            while (!data.empty()) {
                const auto n = ::send(fd, data.data(), std::min<std::size_t>(data.size(), 1 << 16),
                                      MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                data.remove_prefix(static_cast<std::size_t>(n));
            }
            ::close(fd);
        });
    }
    for (auto& t : clients)
        t.join();
}

void BM_TcpLoopbackFourClientsIntoOneChannel(benchmark::State& state) {
    runtime::Runtime rt({.worker_threads = static_cast<std::size_t>(state.range(0))});
    auto [tx, rx] = runtime::make_channel<server::log_entry::LogEntry>();
    const auto port = free_port();
    auto handle = server::listeners::start_tcp_listener(rt, std::move(tx), port, "127.0.0.1");
    client_payload();
    for (auto _ : state) {
        std::thread senders([port] { send_from_clients(port); });
        std::size_t received = 0;
        while (received < kLines) {
            if (!rx.receive_blocking())
                break;
            ++received;
        }
        senders.join();
        if (received != kLines)
            state.SkipWithError("lines were lost");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kLines));
    handle.abort();
}
BENCHMARK(BM_TcpLoopbackFourClientsIntoOneChannel)
    ->ArgName("workers")
    ->Arg(0)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_TcpLoopbackFanOutToFourSubscribers(benchmark::State& state) {
    runtime::Runtime rt({.worker_threads = static_cast<std::size_t>(state.range(0))});
    source_manager::SourceManager manager(rt);
    const auto port = free_port();
    const source_manager::LogSourceType type = source_manager::Tcp{port, "127.0.0.1"};
    std::vector<runtime::Receiver<server::log_entry::SourcedLogEntry>> tabs;
    for (int t = 0; t < 4; ++t) {
        auto [tx, rx] = runtime::make_channel<server::log_entry::SourcedLogEntry>();
        if (!manager.subscribe(type, "tab-" + std::to_string(t), std::move(tx))) {
            state.SkipWithError("subscribe failed");
            return;
        }
        tabs.push_back(std::move(rx));
    }
    client_payload();
    for (auto _ : state) {
        std::thread senders([port] { send_from_clients(port); });
        std::vector<std::thread> readers;
        std::atomic<bool> lost{false};
        for (auto& rx : tabs) {
            readers.emplace_back([&rx, &lost] {
                std::size_t received = 0;
                while (received < kLines && rx.receive_blocking())
                    ++received;
                if (received != kLines)
                    lost = true;
            });
        }
        senders.join();
        for (auto& r : readers)
            r.join();
        if (lost)
            state.SkipWithError("lines were lost");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kLines));
    state.counters["deliveries_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kLines * 4), benchmark::Counter::kIsRate);
    for (int t = 0; t < 4; ++t)
        (void)manager.unsubscribe(type, "tab-" + std::to_string(t));
}
BENCHMARK(BM_TcpLoopbackFanOutToFourSubscribers)
    ->ArgName("workers")
    ->Arg(0)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
