// What one "tab-window-updated" of a full tab costs to build: the newest
// entries gathered under the store's read lock, then the payload, either
// written out as one string or kept as parts that share the entries' texts.
// Items are entries carried; the heap the event itself takes is a counter.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "event/event_sink.hpp"
#include "event/payloads.hpp"
#include "json_line.hpp"
#include "log_store.hpp"
#include "server/log_entry.hpp"

using namespace tarnwick;
namespace le = tarnwick::server::log_entry;

namespace {

// The benchmarks' JSON line, stored as a tab stores it.
boost::json::value stored_value(std::uint64_t n) {
    auto value = le::LogEntry::parse(bench::json_line(n)).into_object();
    value.emplace("_received_at", "2024-01-15T10:00:00.123+00:00");
    return value;
}

// One full store per size, kept for every benchmark of that size.
const log_store::LogStore& full_store(std::size_t entries) {
    static std::map<std::size_t, std::unique_ptr<log_store::LogStore>> stores;
    auto& store = stores[entries];
    if (!store) {
        store = std::make_unique<log_store::LogStore>(entries);
        for (std::uint64_t i = 0; i < entries; ++i)
            store->add_log(stored_value(i));
    }
    return *store;
}

event::TabWindowUpdated latest_window(const log_store::LogStore& store) {
    event::TabWindowUpdated update;
    update.tab_id = "6f9619ff-8b86-d011-b42d-00cf4fc964ff";
    update.window =
        store.get_window(std::nullopt, log_store::WindowDirection::Latest, store.current_limit());
    update.unfiltered_total = store.len();
    return update;
}

// Large blocks are mapped apart from the heap's arenas: both count.
std::size_t heap_in_use() {
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_GatherLatestWindowHandles(benchmark::State& state) {
    const auto& store = full_store(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto window = store.get_window(std::nullopt, log_store::WindowDirection::Latest,
                                       store.current_limit());
        benchmark::DoNotOptimize(window);
        // Letting go of the handles is the sink's business, not the gathering's.
        state.PauseTiming();
        window = {};
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GatherLatestWindowHandles)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// How long a tab's appends wait while the newest window of a full store of a
// million entries is gathered again and again beside them: the longest wait
// of one append of 64 entries, and the appends' rate.
void BM_AppendsWhileGatheringMillionEntryWindows(benchmark::State& state) {
    const auto& store = full_store(1'000'000);
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> longest_ns{0};
    std::atomic<std::uint64_t> appended{0};
    std::thread appender([&] {
        std::vector<log_store::LogRef> batch;
        std::uint64_t n = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            batch.clear();
            for (int i = 0; i < 64; ++i)
                batch.push_back(store.new_value_record(stored_value(n++)));
            const auto start = std::chrono::steady_clock::now();
            store.add_records(batch);
            const auto waited = (std::chrono::steady_clock::now() - start).count();
            if (waited > longest_ns.load(std::memory_order_relaxed))
                longest_ns.store(waited, std::memory_order_relaxed);
            appended.fetch_add(batch.size(), std::memory_order_relaxed);
        }
    });
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto window = store.get_window(std::nullopt, log_store::WindowDirection::Latest, 1'000'000);
        benchmark::DoNotOptimize(window);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stop = true;
    appender.join();
    state.counters["longest_append_wait_ms"] = static_cast<double>(longest_ns.load()) / 1e6;
    state.counters["appended_per_s"] = static_cast<double>(appended.load()) / seconds;
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_AppendsWhileGatheringMillionEntryWindows)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

// Builds the event of the newest window of a full store with `build`.
template <class Build>
void window_event(benchmark::State& state, Build build) {
    const auto& store = full_store(static_cast<std::size_t>(state.range(0)));
    std::size_t event_heap = 0;
    for (auto _ : state) {
        const std::size_t before = heap_in_use();
        auto payload = build(latest_window(store));
        event_heap = heap_in_use() - before;
        benchmark::DoNotOptimize(payload);
    }
    state.counters["event_heap_bytes_per_entry"] =
        static_cast<double>(event_heap) / static_cast<double>(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_WindowEventAsOneString(benchmark::State& state) {
    window_event(state, [](const event::TabWindowUpdated& update) {
        return event::make_payload(event::to_payload_text(update));
    });
}
BENCHMARK(BM_WindowEventAsOneString)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_WindowEventAsSharedParts(benchmark::State& state) {
    window_event(state, [](event::TabWindowUpdated update) {
        return event::to_joined_payload(std::move(update));
    });
}
BENCHMARK(BM_WindowEventAsSharedParts)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// What a full tab's window update costs the publisher as lines keep
// arriving: 256 more entries, then the event of the newest window within the
// event's text budget, whose texts the last event's texts are shared with.
// Items are the entries that arrived.
void BM_WindowEventOfAFullTabAfterOneMoreChunk(benchmark::State& state) {
    static const log_store::LogStore store = [] {
        log_store::LogStore s(1'000'000);
        for (std::uint64_t i = 0; i < 1'000'000; ++i)
            s.add_log(stored_value(i));
        return s;
    }();
    event::EntryTexts texts;
    std::uint64_t n = 1'000'000;
    std::size_t written = 0;
    std::size_t carried = 0;
    const auto build = [&] {
        event::TabWindowUpdated update;
        update.tab_id = "6f9619ff-8b86-d011-b42d-00cf4fc964ff";
        update.window = store.newest_window(store.current_limit(), event::kWindowTextBudget);
        update.unfiltered_total = store.len();
        return event::to_joined_payload(std::move(update), texts);
    };
    (void)build();
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 256; ++i)
            store.add_log(stored_value(n++));
        state.ResumeTiming();
        auto payload = build();
        written += texts.last_written();
        carried = payload->size();
        benchmark::DoNotOptimize(payload);
    }
    state.counters["bytes_written_per_event"] =
        static_cast<double>(written) / static_cast<double>(state.iterations());
    state.counters["event_MB"] = static_cast<double>(carried) / 1e6;
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_WindowEventOfAFullTabAfterOneMoreChunk)->Unit(benchmark::kMillisecond);

}  // namespace
