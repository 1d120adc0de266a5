// Lines per second from TCP clients on loopback into the channels the
// listeners feed. The argument is the number of runtime workers (0: one per
// core, as the application runs).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "../lines/varied_lines.hpp"
#include "event/event_sink.hpp"
#include "event/joined_payload.hpp"
#include "runtime/runtime.hpp"
#include "server/listeners.hpp"
#include "source_manager.hpp"
#include "tabs/manager.hpp"

using namespace tarnwick;
using namespace std::chrono_literals;

namespace {

// Must divide kLines evenly: 1 000 000 / 4 is 250 000 each. With a remainder the clients would
// send fewer lines than the receivers count up to.
constexpr int kClients = 4;
constexpr std::size_t kLines = 1'000'000;
constexpr std::size_t kLinesPerClient = kLines / kClients;

// sin_port stays 0, which makes the kernel pick an unused port, and getsockname reads back which.
// The socket is closed before returning so that a listener can bind that number.
std::uint16_t free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        throw std::system_error(errno, std::generic_category(), "bind");
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    ::close(fd);
    return ntohs(sa.sin_port);
}

// Retries because the listener may not accept yet: 500 attempts 5 ms apart wait about 2.5 s before
// giving -1. Each attempt takes a new socket, as the state of one whose connect failed is
// unspecified. The caller must close the descriptor returned.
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

/// Connects to `port`, sends all of `data` in pieces of 64 KiB and closes.
void send_all(std::uint16_t port, std::string_view data) {
    const int fd = connect_to(port);
    while (!data.empty()) {
        // The kernel may accept less than the 65 536 bytes offered, so the view advances by n, not
        // by the piece size. MSG_NOSIGNAL makes a closed peer an error here instead of a signal
        // that ends the process.
        const auto n =
            ::send(fd, data.data(), std::min<std::size_t>(data.size(), 1 << 16), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
}

/// kLinesPerClient lines of about 200 bytes.
const std::string& client_payload() {
    // Built once and then shared read-only by the client threads. Calling it before the timed loop
    // keeps the building of these 50 MB (250 000 lines of 200 bytes) out of the measurement.
    static const std::string payload = [] {
        std::string out;
        std::string line =
            "2025-03-01T14:05:09.042Z INFO  [worker-7] request handled method=GET path=/api/v1/"
            "items/12345 status=200 duration_ms=12.5 bytes=5120 user=alice trace=4bf92f3577b34da6a";
        // Pads with 'x' or cuts to 199 characters, so with the newline each line is exactly 200
        // bytes.
        line.resize(199, 'x');
        line += '\n';
        out.reserve(line.size() * kLinesPerClient);
        for (std::size_t i = 0; i < kLinesPerClient; ++i)
            out += line;
        return out;
    }();
    return payload;
}

// Returns when the clients have handed their bytes to the kernel, which says nothing about how
// many lines have been received.
void send_from_clients(std::uint16_t port) {
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([port] { send_all(port, client_payload()); });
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
    // Sending runs on its own thread so that this one can drain the channel at the same time.
    for (auto _ : state) {
        std::thread senders([port] { send_from_clients(port); });
        std::size_t received = 0;
        // Counts up to the expected total; an empty result ends the wait early, and the count
        // below then reports the loss.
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
// Wall-clock time is needed because the sending and the listening happen on threads other than the
// one being measured.
BENCHMARK(BM_TcpLoopbackFourClientsIntoOneChannel)
    ->ArgName("workers")
    ->Arg(0)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One TCP source feeds four channels, and each is expected to deliver the full million lines
// although the clients send them once.
void BM_TcpLoopbackFanOutToFourSubscribers(benchmark::State& state) {
    runtime::Runtime rt({.worker_threads = static_cast<std::size_t>(state.range(0))});
    source_manager::SourceManager manager(rt);
    const auto port = free_port();
    // The same value is used to subscribe and to unsubscribe, so it names one source throughout.
    const source_manager::LogSourceType type = source_manager::Tcp{port, "127.0.0.1"};
    // The readers hold references to these elements, so the vector must not grow once they run; it
    // is filled completely before the timed loop.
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
        // Atomic because several readers may set it at once; it is read after they have all been
        // joined.
        std::atomic<bool> lost{false};
        for (auto& rx : tabs) {
            // One reader per channel, so the four are drained side by side and a slow one does not
            // hold up reading from the others.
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
    // Items count a line once, this counter once per subscriber: a million lines in 2 s are 500
    // 000 items but 2 000 000 deliveries a second.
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

namespace {

// Overrides both ways an event can arrive, so joined payloads are dropped as they are, too.
class QuietSink final : public tarnwick::event::EventSink {
  public:
    void emit(std::string_view, tarnwick::event::Payload) override {}
    void emit_joined(std::string_view, tarnwick::event::JoinedPayloadRef) override {}
};

// Varied JSON lines for `clients` connections, cut as the end-to-end driver
// cuts a file among them.
const std::vector<std::string>& varied_parts(int clients) {
    // Kept per client count, so the runs with 1 and 4 clients each build their own set once.
    // References into a std::map survive later insertions, so earlier results stay valid.
    static std::map<int, std::vector<std::string>> parts;
    auto& p = parts[clients];
    if (p.empty()) {
        const tarnwick::bench::VariedLines lines;
        p.resize(static_cast<std::size_t>(clients));
        for (std::size_t n = 0; n < kLines; ++n) {
            auto& out = p[n * static_cast<std::size_t>(clients) / kLines];
            out += lines.json(n);
            out.push_back('\n');
        }
    }
    return p;
}

// A tab fed over loopback TCP by `clients` connections of varied JSON lines
// (a million in all), its window updates built and let go of: the whole
// path of a line but the harness's output. Items are lines stored.
void BM_TcpClientsIntoOneTab(benchmark::State& state) {
    using namespace tarnwick;
    const int clients = static_cast<int>(state.range(0));
    const auto& payloads = varied_parts(clients);
    // The runtime comes first because the source manager and the tab manager use it; being
    // destroyed in reverse, they go before it.
    runtime::Runtime rt;
    source_manager::SourceManager sources(rt);
    tabs::TabManager manager(
        tabs::TabEnvironment{&rt, std::make_shared<QuietSink>(), util::system_clock()}, sources,
        tabs::kDefaultTabLogLimit,
        std::make_shared<tabs::AggregationInterval>(
            std::chrono::nanoseconds(std::chrono::seconds(5))));
    int round = 0;
    for (auto _ : state) {
        // A new tab each round starts its count from zero. Its limit is kLines, so log_count can
        // reach the total awaited below.
        const std::string tab = "t" + std::to_string(round++);
        (void)manager.create_tab(tab, std::nullopt, kLines);
        const auto port = free_port();
        const source_manager::LogSourceType type = source_manager::Tcp{port, "127.0.0.1"};
        if (!manager.add_source(tab, type)) {
            state.SkipWithError("the source did not start");
            return;
        }
        // Taken after the tab and its source are set up, so their cost is not part of the reported
        // time.
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> senders;
        for (int c = 0; c < clients; ++c) {
            senders.emplace_back([port, &payload = payloads[static_cast<std::size_t>(c)]] {
                send_all(port, payload);
            });
        }
        for (auto& s : senders)
            s.join();
        // Joined senders mean that the bytes were sent, not stored, so the clock runs until the
        // tab holds them all. Polling adds about a millisecond at most to a round beyond what
        // sleeping and scheduling take.
        while (manager.get_stats(tab)->log_count < kLines)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        (void)manager.close_tab(tab);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kLines));
}
// Manual time makes the library use the value given to SetIterationTime, which leaves out creating
// and closing the tab. The count is fixed at two because each round already stores a million
// lines.
BENCHMARK(BM_TcpClientsIntoOneTab)
    ->ArgName("clients")
    ->Arg(1)
    ->Arg(4)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
