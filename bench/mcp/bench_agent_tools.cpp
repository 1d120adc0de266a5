// Agent tool calls on a full tab: the latency an agent sees for a page of
// logs and for a query over the whole tab, one caller and eight at once, and
// eight clients of the MCP server while lines stream into the tab.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/json/parse.hpp>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "log_store.hpp"
#include "mcp/server.hpp"
#include "mcp/tools.hpp"
#include "runtime/runtime.hpp"
#include "tabs/manager.hpp"

using namespace tarnwick;
namespace bj = boost::json;

namespace {

// Drops each payload, so the tab workers run without the cost of a consumer.
class NullSink : public event::EventSink {
  public:
    void emit(std::string_view, event::Payload) override {}
};

// Used both as the tab's limit and as the number of lines pushed at start. The constructor waits
// for log_count to reach it, which needs a limit no smaller than the fill.
constexpr int kTabLines = 100'000;

struct FullTab {
    // As the application runs it: one runtime worker per core serves the tab
    // workers and the MCP server alike.
    runtime::Runtime runtime;
    // Member order matters: sources takes the runtime, and manager takes both, so each must be
    // built after what it refers to. Destruction runs in reverse, which takes the manager down
    // while the runtime still exists.
    source_manager::SourceManager sources{runtime};
    tabs::TabManager manager{
        tabs::TabEnvironment{&runtime, std::make_shared<NullSink>(), util::system_clock()}, sources,
        kTabLines,
        std::make_shared<tabs::AggregationInterval>(
            std::chrono::nanoseconds(std::chrono::seconds(5)))};
    log_store::LogStore global{5000};
    // Counts the initial fill as well as streamed lines, so it can be compared directly with
    // stored(), which also counts from the tab's creation.
    std::atomic<std::uint64_t> pushed{0};

    FullTab() {
        (void)manager.create_tab("bench", std::string("bench"), kTabLines);
        for (int i = 0; i < kTabLines; ++i) {
            // One line in fifty is an error: 100 000 / 50 gives 2 000 matches for level=error,
            // well above the limit of 100 the queries ask for.
            const char* level = i % 50 == 0 ? "error" : "info";
            push(R"({"level":")" + std::string(level) + R"(","service":"api","msg":"request )" +
                 std::to_string(i) + R"( served","latency_ms":)" + std::to_string(i % 997) + "}");
        }
        // A push can return before its line is stored, so the fill is complete only once the tab's
        // own count says so. Without this wait the first benchmark would run on a partly filled
        // tab.
        while (manager.get_stats("bench")->log_count < kTabLines)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // The counter is raised after push_log, so a line may be stored a moment before it is counted.
    // Relaxed order is enough because no other data is published through the counter.
    void push(std::string line) {
        (void)manager.push_log(
            "bench", server::log_entry::LogEntry{server::log_entry::Raw{std::move(line)}});
        pushed.fetch_add(1, std::memory_order_relaxed);
    }

    /// Every line the tab has stored since it was made: the counter in the
    /// newest entry's id ("log-MS-N").
    std::uint64_t stored() const {
        // For an id such as "log-1700-42" the text after the last '-' gives 42. A tab without
        // entries has no last id and gives 0. The window is limited to one entry because just its
        // id is needed.
        const auto context = manager.get_context("bench");
        const auto last = context->store().get_window(std::nullopt, {}, 1).last_id;
        return last ? std::stoull(last->substr(last->rfind('-') + 1)) : 0;
    }
};

// The static is built on first use, and its initialisation is thread-safe: when eight benchmark
// threads arrive together, one fills the tab and the others wait. The tab is then shared by the
// benchmarks of this process, including lines streamed in by an earlier run.
FullTab& tab() {
    static FullTab t;
    return t;
}

// Calls the tool in-process. With Threads(8) each thread runs this whole function with its own
// args but the same tab; parsing the arguments stays outside the timed loop.
void BM_McpGetLogsPageOf1000(benchmark::State& state) {
    auto& t = tab();
    const bj::value args = bj::parse(R"({"tabId":"bench","limit":1000})");
    for (auto _ : state) {
        auto r = mcp::tools::call_tool("get_logs", args, t.manager, t.global);
        benchmark::DoNotOptimize(r);
    }
    // An item is one call, not one log entry, so items per second means pages per second.
    state.SetItemsProcessed(state.iterations());
}
// Wall-clock time is what a caller feels; CPU time would leave out any waiting while eight threads
// share the tab.
BENCHMARK(BM_McpGetLogsPageOf1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Threads(1)
    ->Threads(8);

void BM_McpQueryLogsOver100k(benchmark::State& state) {
    auto& t = tab();
    const bj::value args = bj::parse(R"({"tabId":"bench","query":"level=error","limit":100})");
    for (auto _ : state) {
        auto r = mcp::tools::call_tool("query_logs", args, t.manager, t.global);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_McpQueryLogsOver100k)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Threads(1)
    ->Threads(8);

// ---------------------------------------------------------------------------
// Eight clients during ingest

/// One keep-alive HTTP/1.1 connection to the server, blocking; just enough
/// of the protocol for POSTing JSON-RPC and reading a sized reply.
class HttpConnection {
  public:
    explicit HttpConnection(std::uint16_t port) : port_(port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("cannot connect to the MCP server");
        // Turns off Nagle's algorithm, which could hold back a small segment until earlier data is
        // acknowledged and so add a delay that is not the server's.
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~HttpConnection() { ::close(fd_); }
    // The destructor closes fd_, so a copy would close the same descriptor twice.
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    /// POSTs `body` to "/" and returns the reply's body.
    const std::string& post(const std::string& body) {
        // HTTP/1.1 keeps a connection open unless told otherwise, so no Connection header is
        // needed for the next post to reuse the socket.
        const std::string head =
            "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
            "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\n\r\n";
        send_all(head + body);
        std::size_t head_end;
        // A reply can arrive in pieces of any size, so bytes are gathered until the blank line
        // that ends the headers. receive() throws when the peer closes, which ends the wait.
        while ((head_end = in_.find("\r\n\r\n")) == std::string::npos)
            receive();
        // The name is matched in exactly this spelling. A match beyond head_end lies in the body
        // and does not count as a header.
        const auto length_at = in_.find("Content-Length: ");
        if (length_at == std::string::npos || length_at > head_end)
            throw std::runtime_error("reply without Content-Length");
        // 16 is the length of "Content-Length: ", and stoul stops at the '\r' after the digits.
        const std::size_t length = std::stoul(in_.substr(length_at + 16));
        // With head_end at 120 and a length of 500, the reply is complete at 120 + 4 + 500 = 624
        // bytes; the 4 is the blank-line marker itself.
        while (in_.size() < head_end + 4 + length)
            receive();
        reply_.assign(in_, head_end + 4, length);
        // Removes just this reply, so in_ starts at a reply boundary when the next post begins.
        in_.erase(0, head_end + 4 + length);
        return reply_;
    }

  private:
    void send_all(const std::string& data) {
        // send may take fewer bytes than offered, so the loop goes on from where it stopped.
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the process.
        for (std::size_t sent = 0; sent < data.size();) {
            const ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                throw std::runtime_error("send failed");
            sent += static_cast<std::size_t>(n);
        }
    }
    // Appends whatever one blocking recv yields, at most 64 KiB. End of stream (0) and errors
    // (negative) both throw, so the loops in post cannot spin without progress.
    void receive() {
        char buf[64 * 1024];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0)
            throw std::runtime_error("connection closed");
        in_.append(buf, static_cast<std::size_t>(n));
    }

    std::uint16_t port_;
    int fd_ = -1;
    std::string in_;
    // post returns a reference to this string, so a result is valid until the next post on the
    // same connection.
    std::string reply_;
};

std::uint16_t server_port() {
    // Calling tab() first means the tab is built before the server and, as statics are destroyed
    // in reverse, outlives it. `running` is static so that the server stays up after this lambda
    // returns. Port 0 leaves the choice to the system, hence the read of running->port.
    static const std::uint16_t port = [] {
        auto& t = tab();
        static auto running = mcp::server::start_mcp_server(
            t.runtime, 0, t.manager, t.global, std::make_shared<mcp::server::ClientCounter>(0));
        if (!running)
            throw std::runtime_error(running.error());
        return running->port;
    }();
    return port;
}

// Both parts are pasted in unescaped, so `arguments` must already be JSON text. The closing "}}"
// ends params and the envelope. The fixed id suffices because each connection has one request
// under way at a time.
std::string tool_call(const char* tool, const char* arguments) {
    return std::string(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")") +
           tool + R"(","arguments":)" + arguments + "}}";
}

// The same page through the MCP server: what the HTTP layer and the
// JSON-RPC envelope add, one client and eight at once.
void BM_McpGetLogsPageOf1000OverHttp(benchmark::State& state) {
    // Opened before the loop, one per benchmark thread, so neither connecting nor starting the
    // server is timed.
    HttpConnection connection(server_port());
    const std::string page = tool_call("get_logs", R"({"tabId":"bench","limit":1000})");
    for (auto _ : state)
        benchmark::DoNotOptimize(connection.post(page));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_McpGetLogsPageOf1000OverHttp)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Threads(1)
    ->Threads(8);

/// Streams 10 000 lines a second into the tab (100 every 10 ms) until stopped.
class Stream {
  public:
    explicit Stream(FullTab& t)
        : thread_([this, &t] {
              // Deadlines advance by a fixed step instead of restarting after each batch: a batch
              // that takes 4 ms is followed by about 6 ms of sleep. After an overrun the next
              // sleeps return at once until the pace is caught up.
              auto next = std::chrono::steady_clock::now();
              int i = 0;
              while (!stop_.load()) {
                  for (int k = 0; k < 100; ++k, ++i)
                      t.push(R"({"level":"info","msg":"streamed )" + std::to_string(i) + R"("})");
                  next += std::chrono::milliseconds(10);
                  std::this_thread::sleep_until(next);
              }
          }) {}
    // The flag must be set before the join, or the join would never return. The thread looks at it
    // once per batch, so stopping can take a batch and its sleep.
    ~Stream() {
        stop_ = true;
        thread_.join();
    }

  private:
    // Declared before thread_ because the thread reads it as soon as it starts, and members are
    // initialised in declaration order.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

/// Lines stored per second over `period`, and the most lines that waited
/// (pushed but not yet stored) at any of the 10 ms samples.
struct IngestSample {
    double lines_per_s = 0;
    std::uint64_t most_waiting = 0;
};

// Blocks the calling thread until done() holds, checking about every 10 ms. The rate uses the time
// that really passed, so running past the planned period does not distort it: 30 000 lines in 3 s
// give 10 000.
template <class Done>
IngestSample watch_ingest(FullTab& t, Done&& done) {
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t stored_before = t.stored();
    IngestSample s;
    while (!done()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Stored is read before pushed, so lines arriving between the two reads can add to the
        // backlog but not hide it.
        const std::uint64_t stored = t.stored();
        const std::uint64_t pushed = t.pushed.load();
        // Stored can be ahead of pushed for a moment, since push counts afterwards. The values are
        // unsigned, so 99 - 100 would wrap to a huge backlog; the test makes it 0.
        s.most_waiting = std::max(s.most_waiting, pushed > stored ? pushed - stored : 0);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    s.lines_per_s = static_cast<double>(t.stored() - stored_before) / seconds;
    return s;
}

// Takes a copy because it sorts. The index is size * p rounded down and capped at the last
// element: ten values at 0.99 give 9.9, so index 9, the largest. No values give 0.
double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(static_cast<double>(v.size()) * p))];
}

// Eight clients, each on its own keep-alive connection to the MCP server (or,
// with over_http:0, calling the tools directly), alternate get_logs of 1 000
// entries and query_logs over the 100 k-entry tab while 10 000 lines a second
// stream into it. Reported: the latency percentiles of the calls, and the
// ingest rate with the clients against the rate of the same stream alone.
void BM_McpAgentsDuringIngest(benchmark::State& state) {
    const bool over_http = state.range(0) != 0;
    auto& t = tab();
    constexpr int kClients = 8;
    constexpr auto kPeriod = std::chrono::seconds(3);
    const std::string page = tool_call("get_logs", R"({"tabId":"bench","limit":1000})");
    const std::string query =
        tool_call("query_logs", R"({"tabId":"bench","query":"level=error","limit":100})");
    const bj::value page_args = bj::parse(R"({"tabId":"bench","limit":1000})");
    const bj::value query_args =
        bj::parse(R"({"tabId":"bench","query":"level=error","limit":100})");
    // Checks once that a reply really carries logs, since the timed calls never look at theirs. It
    // also gets the server started before the measured periods.
    if (over_http) {
        HttpConnection probe(server_port());
        if (probe.post(page).find("returnedCount") == std::string::npos)
            throw std::runtime_error("get_logs over HTTP gave no logs");
    }
    for (auto _ : state) {
        // Lives until the end of the loop body, so the period without clients and the one with
        // them see the same stream.
        Stream stream(t);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // settle the pace
        const auto alone_until = std::chrono::steady_clock::now() + kPeriod;
        const IngestSample alone =
            watch_ingest(t, [&] { return std::chrono::steady_clock::now() >= alone_until; });

        // Each client writes to its own inner vector, and the outer ones are sized beforehand, so
        // the threads need no lock.
        std::vector<std::vector<double>> page_ms(kClients), query_ms(kClients);
        std::atomic<int> finished{0};
        const auto clients_until = std::chrono::steady_clock::now() + kPeriod;
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c) {
            // c is captured by value because the loop changes it. The references stay valid
            // because the clients are joined before those objects go out of scope.
            clients.emplace_back([&, c] {
                std::optional<HttpConnection> connection;
                if (over_http)
                    connection.emplace(server_port());
                // Starting at c staggers the mix: client 2 begins with a page and client 3 with a
                // query, so four of each start together. A call begun before the deadline is
                // finished and counted.
                for (int call = c; std::chrono::steady_clock::now() < clients_until; ++call) {
                    const bool is_page = call % 2 == 0;
                    const auto start = std::chrono::steady_clock::now();
                    if (over_http) {
                        benchmark::DoNotOptimize(connection->post(is_page ? page : query));
                    } else {
                        auto r = mcp::tools::call_tool(is_page ? "get_logs" : "query_logs",
                                                       is_page ? page_args : query_args, t.manager,
                                                       t.global);
                        benchmark::DoNotOptimize(r);
                    }
                    (is_page ? page_ms : query_ms)[c].push_back(
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                                  start)
                            .count());
                }
                finished.fetch_add(1);
            });
        }
        // This thread samples the ingest while the clients work; the last client to finish ends
        // the sampling.
        const IngestSample during = watch_ingest(t, [&] { return finished.load() == kClients; });
        for (auto& c : clients)
            c.join();

        std::vector<double> pages, queries, all;
        for (int c = 0; c < kClients; ++c) {
            pages.insert(pages.end(), page_ms[c].begin(), page_ms[c].end());
            queries.insert(queries.end(), query_ms[c].begin(), query_ms[c].end());
        }
        // The overall percentiles need the merged samples; they cannot be derived from those of
        // the two kinds of call.
        all = pages;
        all.insert(all.end(), queries.begin(), queries.end());
        state.counters["p50_ms"] = percentile(all, 0.50);
        state.counters["p99_ms"] = percentile(all, 0.99);
        state.counters["get_logs_p99_ms"] = percentile(pages, 0.99);
        state.counters["query_logs_p99_ms"] = percentile(queries, 0.99);
        state.counters["calls"] = static_cast<double>(all.size());
        state.counters["ingest_alone_lps"] = alone.lines_per_s;
        state.counters["ingest_lps"] = during.lines_per_s;
        // A rate of 10 000 alone and 9 500 with clients gives 5; a negative value means the ingest
        // was faster with clients.
        state.counters["ingest_slowdown_pct"] =
            100.0 * (1.0 - during.lines_per_s / alone.lines_per_s);
        state.counters["ingest_alone_most_waiting"] = static_cast<double>(alone.most_waiting);
        state.counters["ingest_most_waiting"] = static_cast<double>(during.most_waiting);
        state.SetItemsProcessed(static_cast<std::int64_t>(all.size()));
    }
}
// One iteration already lasts over six seconds (0.2 + 3 + 3). The counters are assigned, not
// summed, so with more iterations just the last would be reported.
BENCHMARK(BM_McpAgentsDuringIngest)
    ->ArgName("over_http")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
