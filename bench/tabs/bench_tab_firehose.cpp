// A tab under a firehose: JSON lines pushed into one tab's channel as fast as
// the producer can, with the worker storing, truncating and announcing
// windows to an event sink that only counts. And the memory one stored entry
// costs against its text.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "../lines/varied_lines.hpp"
#include "event/event_sink.hpp"
#include "event/joined_payload.hpp"
#include "json_line.hpp"
#include "log_parser/grok.hpp"
#include "log_store.hpp"
#include "server/log_entry.hpp"
#include "tabs/context.hpp"
#include "tabs/worker.hpp"

using namespace tarnwick;
using namespace std::chrono_literals;
namespace le = tarnwick::server::log_entry;
using tarnwick::bench::json_line;

namespace {

class CountingSink final : public event::EventSink {
  public:
    void emit(std::string_view, event::Payload payload) override {
        events.fetch_add(1, std::memory_order_relaxed);
        bytes.fetch_add(payload->size(), std::memory_order_relaxed);
    }
    // Parts are counted where they lie, as the harness writes them.
    void emit_joined(std::string_view, event::JoinedPayloadRef payload) override {
        events.fetch_add(1, std::memory_order_relaxed);
        bytes.fetch_add(payload->size(), std::memory_order_relaxed);
    }
    std::atomic<std::uint64_t> events{0};
    std::atomic<std::uint64_t> bytes{0};
};

std::uint64_t stored_count(const log_store::LogStore& store) {
    const auto w = store.get_window(std::nullopt, log_store::WindowDirection::Latest, 1);
    if (!w.last_id)
        return 0;
    const auto& id = *w.last_id;
    return std::stoull(id.substr(id.rfind('-') + 1));
}

enum class Protect { None, PinsAndGuard };

void firehose(benchmark::State& state, Protect protect) {
    const std::uint64_t lines = static_cast<std::uint64_t>(state.range(0));
    for (auto _ : state) {
        runtime::Runtime rt;  // one worker per core, as the application runs
        auto sink = std::make_shared<CountingSink>();
        auto interval = std::make_shared<tabs::AggregationInterval>(std::chrono::nanoseconds(5s));
        auto tab = tabs::TabContext::create(tabs::TabEnvironment{&rt, sink, util::system_clock()},
                                            "bench", std::nullopt, 10000, interval);
        std::uint64_t sent = 0;
        if (protect == Protect::PinsAndGuard) {
            for (; sent < 100; ++sent)
                (void)tab.sender().send({std::nullopt, le::Raw{json_line(sent)}});
            while (stored_count(tab.store()) < sent)
                std::this_thread::sleep_for(1ms);
            const auto all = tab.store().snapshot();
            for (int i = 0; i < 10; ++i)
                tab.store().toggle_pin(all[static_cast<std::size_t>(i) * 7]->id());
            std::vector<std::string> guard;
            for (std::size_t i = 40; i < 90; ++i)
                guard.push_back(all[i]->id());
            tab.set_viewport_guard(guard, false);
        }
        const std::uint64_t events_before = sink->events.load();
        const std::uint64_t bytes_before = sink->bytes.load();
        std::uint64_t peak_depth = 0;
        const auto start = std::chrono::steady_clock::now();
        // A producer that can wait, as the tab's sources do: it is held to
        // the worker's pace once the tab's input is full.
        for (; sent < lines; ++sent) {
            (void)tab.sender().send_waiting({std::nullopt, le::Raw{json_line(sent)}});
            if ((sent & 4095) == 0)
                peak_depth = std::max(peak_depth, sent - stored_count(tab.store()));
        }
        while (stored_count(tab.store()) < lines) {
            peak_depth = std::max(peak_depth, lines - stored_count(tab.store()));
            std::this_thread::sleep_for(200us);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        state.counters["stored_lines_per_s"] = static_cast<double>(lines) / seconds;
        state.counters["events_per_s"] =
            static_cast<double>(sink->events.load() - events_before) / seconds;
        state.counters["event_MB_per_s"] =
            static_cast<double>(sink->bytes.load() - bytes_before) / seconds / 1e6;
        state.counters["peak_queue_depth"] = static_cast<double>(peak_depth);
        state.counters["store_len"] = static_cast<double>(tab.store().len());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(lines) * state.iterations());
}

void BM_TabFirehose_NoPipeline(benchmark::State& state) {
    firehose(state, Protect::None);
}
void BM_TabFirehose_10Pins50Guards(benchmark::State& state) {
    firehose(state, Protect::PinsAndGuard);
}
BENCHMARK(BM_TabFirehose_NoPipeline)
    ->Arg(1'000'000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TabFirehose_10Pins50Guards)
    ->Arg(1'000'000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The resident bytes of the process: stored entries live in blocks mapped
// apart from the heap.
std::size_t resident_bytes() {
    std::size_t pages = 0;
    std::size_t resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%zu %zu", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

enum class Lines { OneLine, VariedJson, AccessGrok };

// A line as the tab stores it: read as JSON or plain text, or parsed as an
// access line by grok (as the Apache combined processor does).
boost::json::object stored_value(Lines kind, const std::string& line) {
    if (kind != Lines::AccessGrok)
        return le::LogEntry::parse(line).into_object();
    auto fields = log_parser::grok::parse_inline(line, "%{COMBINEDAPACHELOG}", {});
    boost::json::object structured{{"raw", line}, {"format", "grok"}};
    structured.emplace(
        "fields", fields && fields->parsed ? std::move(*fields->parsed) : boost::json::object());
    return boost::json::object{{"Structured", std::move(structured)}};
}

// Bytes per stored entry (its compact form and the store's place for it)
// against the line's size, for the benchmarks' line, for varied lines and
// for access lines parsed by grok.
void BM_StoreMemoryPerEntry(benchmark::State& state, Lines kind) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const bench::VariedLines lines;
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0);
        const auto before = resident_bytes();
        std::size_t text_bytes = 0;
        state.ResumeTiming();
        log_store::LogStore store(n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::string line = kind == Lines::OneLine      ? json_line(i)
                                     : kind == Lines::VariedJson ? lines.json(i)
                                                                 : lines.nginx(i);
            text_bytes += line.size();
            auto value = stored_value(kind, line);
            value.emplace("_received_at", "2024-01-15T10:00:00.123+00:00");
            store.add_log(std::move(value));
        }
        state.PauseTiming();
        malloc_trim(0);
        const auto after = resident_bytes();
        const double per_entry = static_cast<double>(after - before) / static_cast<double>(n);
        const double per_text = static_cast<double>(text_bytes) / static_cast<double>(n);
        state.counters["bytes_per_entry"] = per_entry;
        state.counters["stored_bytes_per_entry"] =
            static_cast<double>(store.stored_bytes()) / static_cast<double>(n);
        state.counters["text_bytes_per_entry"] = per_text;
        state.counters["ratio"] = per_entry / per_text;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(n) * state.iterations());
}
BENCHMARK_CAPTURE(BM_StoreMemoryPerEntry, one_line, Lines::OneLine)
    ->Arg(1'000'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StoreMemoryPerEntry, varied_json, Lines::VariedJson)
    ->Arg(1'000'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StoreMemoryPerEntry, access_grok, Lines::AccessGrok)
    ->Arg(1'000'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The cost of one window update of a full 10 000-entry tab.
void BM_WindowUpdatePayload10k(benchmark::State& state) {
    log_store::LogStore store(10000);
    for (std::uint64_t i = 0; i < 10000; ++i)
        store.add_log(le::LogEntry::parse(json_line(i)).into_object());
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto w = store.get_window(std::nullopt, log_store::WindowDirection::Latest, 10000);
        auto text = w.to_json_text();
        bytes += text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WindowUpdatePayload10k)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The worker's own cost per line on one thread: windows are gathered but
// their text is written elsewhere (here: not at all).
void BM_TabWorkerStepsOnly(benchmark::State& state) {
    auto sink = std::make_shared<CountingSink>();
    auto tab = std::make_shared<tabs::TabState>(
        "bench", "bench", 10000, sink,
        std::make_shared<tabs::AggregationInterval>(std::chrono::nanoseconds(5s)),
        util::system_clock(), [](std::function<void()>, std::chrono::nanoseconds) {});
    tabs::TabWorker worker(tab);
    std::uint64_t n = 0;
    for (auto _ : state)
        worker.on_item({std::nullopt, le::Raw{json_line(n++)}});
    state.SetItemsProcessed(static_cast<std::int64_t>(n));
}
BENCHMARK(BM_TabWorkerStepsOnly)->Iterations(300000);

}  // namespace

namespace {

// One filtered page (a query, 200 entries) anchored in the middle of a tab
// of `n` entries, as the front end pages back from what it shows: the same
// cost at 10 k as at 1 M.
void BM_FilteredPageBeforeAnchor(benchmark::State& state) {
    const auto n = static_cast<std::uint64_t>(state.range(0));
    runtime::Runtime rt;
    auto sink = std::make_shared<CountingSink>();
    auto interval = std::make_shared<tabs::AggregationInterval>(std::chrono::nanoseconds(1h));
    auto tab = tabs::TabContext::create(tabs::TabEnvironment{&rt, sink, util::system_clock()},
                                        "bench", std::nullopt, n, interval);
    for (std::uint64_t i = 0; i < n; ++i) {
        std::string line = json_line(i);
        if (i % 10 == 0)
            line.replace(line.find("\"info\""), 6, "\"error\"");
        (void)tab.sender().send_waiting({std::nullopt, le::Raw{std::move(line)}});
    }
    while (stored_count(tab.store()) < n)
        std::this_thread::sleep_for(1ms);
    const std::string anchor = tab.store().snapshot()[n / 2]->id();
    std::size_t got = 0;
    for (auto _ : state) {
        const auto page = tab.filtered_window("level:\"error\"", "message", nullptr, anchor,
                                              log_store::WindowDirection::Before, 200);
        got = page.logs.size();
        benchmark::DoNotOptimize(page.logs.data());
    }
    state.counters["page"] = static_cast<double>(got);
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_FilteredPageBeforeAnchor)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

}  // namespace
