// What one "tab-window-updated" of a full tab costs to build: the newest
// entries gathered under the store's read lock, then the payload, either
// written out as one string or kept as parts that share the entries' texts.
// Items are entries carried; the heap the event itself takes is a counter.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <charconv>
#include <map>
#include <memory>
#include <string>

#include "event/event_sink.hpp"
#include "event/payloads.hpp"
#include "log_store.hpp"
#include "server/log_entry.hpp"

using namespace tarnwick;
namespace le = tarnwick::server::log_entry;

namespace {

// About 250 bytes of JSON with a varying order number, stored as a tab stores it.
boost::json::value stored_value(std::uint64_t n) {
    std::string line =
        R"({"timestamp":"2024-01-15T10:00:00.123Z","level":"info","service":"checkout-api",)"
        R"("message":"order placed successfully for customer","order_id":"ord-)";
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
    (void)ec;
    line.append(digits, end);
    line += R"(","duration_ms":12.5,"status":200,"user":{"id":48213,"region":"eu-west-1"}})";
    auto value = le::LogEntry::parse(line).into_object();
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

std::size_t heap_in_use() {
    return mallinfo2().uordblks;
}

void BM_GatherLatestWindowUnderReadLock(benchmark::State& state) {
    const auto& store = full_store(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto window = store.get_window(std::nullopt, log_store::WindowDirection::Latest,
                                       store.current_limit());
        benchmark::DoNotOptimize(window);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GatherLatestWindowUnderReadLock)
    ->Arg(10'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

void BM_WindowEventAsOneString(benchmark::State& state) {
    const auto& store = full_store(static_cast<std::size_t>(state.range(0)));
    std::size_t event_heap = 0;
    for (auto _ : state) {
        const std::size_t before = heap_in_use();
        auto payload = event::make_payload(event::to_payload_text(latest_window(store)));
        event_heap = heap_in_use() - before;
        benchmark::DoNotOptimize(payload);
    }
    state.counters["event_heap_bytes_per_entry"] =
        static_cast<double>(event_heap) / static_cast<double>(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WindowEventAsOneString)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_WindowEventAsSharedParts(benchmark::State& state) {
    const auto& store = full_store(static_cast<std::size_t>(state.range(0)));
    std::size_t event_heap = 0;
    for (auto _ : state) {
        const std::size_t before = heap_in_use();
        auto payload = event::to_joined_payload(latest_window(store));
        event_heap = heap_in_use() - before;
        benchmark::DoNotOptimize(payload);
    }
    state.counters["event_heap_bytes_per_entry"] =
        static_cast<double>(event_heap) / static_cast<double>(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WindowEventAsSharedParts)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
