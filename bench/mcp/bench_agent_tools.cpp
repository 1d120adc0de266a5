// Agent tool calls on a full tab: the latency an agent sees for a page of
// logs and for a query over the whole tab, one caller and eight at once.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <boost/json/parse.hpp>
#include <chrono>
#include <thread>

#include "log_store.hpp"
#include "mcp/tools.hpp"
#include "runtime/runtime.hpp"
#include "tabs/manager.hpp"

using namespace tarnwick;
namespace bj = boost::json;

namespace {

class NullSink : public event::EventSink {
  public:
    void emit(std::string_view, event::Payload) override {}
};

struct FullTab {
    runtime::Runtime runtime{{.worker_threads = 2}};
    source_manager::SourceManager sources{runtime};
    tabs::TabManager manager{
        tabs::TabEnvironment{&runtime, std::make_shared<NullSink>(), tabs::system_clock()}, sources,
        100'000,
        std::make_shared<tabs::AggregationInterval>(
            std::chrono::nanoseconds(std::chrono::seconds(5)))};
    log_store::LogStore global{5000};

    FullTab() {
        (void)manager.create_tab("bench", std::string("bench"), 100'000);
        for (int i = 0; i < 100'000; ++i) {
            const char* level = i % 50 == 0 ? "error" : "info";
            (void)manager.push_log(
                "bench", server::log_entry::LogEntry{server::log_entry::Raw{
                             R"({"level":")" + std::string(level) +
                             R"(","service":"api","msg":"request )" + std::to_string(i) +
                             R"( served","latency_ms":)" + std::to_string(i % 997) + "}"}});
        }
        while (manager.get_stats("bench")->log_count < 100'000)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
};

FullTab& tab() {
    static FullTab t;
    return t;
}

void BM_McpGetLogsPageOf1000(benchmark::State& state) {
    auto& t = tab();
    const bj::value args = bj::parse(R"({"tabId":"bench","limit":1000})");
    for (auto _ : state) {
        auto r = mcp::tools::call_tool("get_logs", args, t.manager, t.global);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}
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

}  // namespace

namespace {

// Eight agents at once while 10 000 lines a second stream into the tab: the
// p99 of their call latencies, and the lines the tab stored meanwhile.
void BM_McpAgentsDuringIngest(benchmark::State& state) {
    auto& t = tab();
    const bj::value page = bj::parse(R"({"tabId":"bench","limit":1000})");
    const bj::value query = bj::parse(R"({"tabId":"bench","query":"level=error","limit":100})");
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::thread producer([&] {
            auto next = std::chrono::steady_clock::now();
            int i = 0;
            while (!stop.load()) {
                for (int k = 0; k < 100; ++k, ++i)
                    (void)t.manager.push_log(
                        "bench",
                        server::log_entry::LogEntry{server::log_entry::Raw{
                            R"({"level":"info","msg":"streamed )" + std::to_string(i) + R"("})"}});
                next += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(next);
            }
        });
        std::vector<std::vector<double>> latencies(8);
        std::vector<std::thread> agents;
        for (int a = 0; a < 8; ++a) {
            agents.emplace_back([&, a] {
                for (int call = 0; call < 20; ++call) {
                    const auto start = std::chrono::steady_clock::now();
                    auto r = mcp::tools::call_tool(call % 2 ? "query_logs" : "get_logs",
                                                   call % 2 ? query : page, t.manager, t.global);
                    benchmark::DoNotOptimize(r);
                    latencies[a].push_back(std::chrono::duration<double, std::milli>(
                                               std::chrono::steady_clock::now() - start)
                                               .count());
                }
            });
        }
        for (auto& a : agents)
            a.join();
        stop = true;
        producer.join();
        std::vector<double> all;
        for (auto& l : latencies)
            all.insert(all.end(), l.begin(), l.end());
        std::sort(all.begin(), all.end());
        state.counters["p50_ms"] = all[all.size() / 2];
        state.counters["p99_ms"] = all[all.size() * 99 / 100];
        state.SetItemsProcessed(static_cast<std::int64_t>(all.size()));
    }
}
BENCHMARK(BM_McpAgentsDuringIngest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
