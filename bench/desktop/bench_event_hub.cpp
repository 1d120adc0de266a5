#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../lines/varied_lines.hpp"
#include "desktop/event_hub.hpp"
#include "desktop/window_delta.hpp"
#include "event/payloads.hpp"
#include "log_store.hpp"
#include "server/log_entry.hpp"

using namespace tarnwick::desktop;

namespace {

// A "tab-window-updated" of 10 000 entries, about 3 MB, from entry `first` on.
std::string large_update(std::string_view tab, int first = 0) {
    std::string out = R"({"tabId":")" + std::string(tab) + R"(","window":{"logs":[)";
    for (int i = first; i < first + 10000; ++i) {
        if (i > first)
            out += ',';
        out +=
            R"({"id":)" + std::to_string(i) +
            R"(,"raw":"2024-01-15T10:00:00Z INFO request handled path=/api/items status=200 duration_ms=12","parsed":{"level":"INFO","path":"/api/items","status":200,"duration_ms":12},"_received_at":"2024-01-15T10:00:00.123Z"})";
    }
    out +=
        R"(],"has_more_before":false,"has_more_after":false,"total":10000,"first_id":0,"last_id":9999},"pinnedIds":[],"markers":[],"unfilteredTotal":10000})";
    return out;
}

}  // namespace

// A busy tab emitting into a window that is not draining: each emit replaces
// the queued update.
static void BM_EmitCoalescedTabUpdate(benchmark::State& state) {
    EventHub hub([] {});
    hub.add_window("main");
    hub.listen("main", "tab-window-updated");
    auto payload = tarnwick::event::make_payload(large_update("tab-1"));
    for (auto _ : state)
        hub.emit("tab-window-updated", payload);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmitCoalescedTabUpdate);

// Reading a window for the places and hashes of its entries, done once per
// emit on the emitting thread.
static void BM_ReadTenThousandEntryWindow(benchmark::State& state) {
    auto payload = tarnwick::event::make_payload(large_update("tab-1"));
    for (auto _ : state)
        benchmark::DoNotOptimize(IndexedWindow::read(payload));
    state.SetItemsProcessed(state.iterations() * 10000);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload->size()));
}
BENCHMARK(BM_ReadTenThousandEntryWindow);

// A busy tab as the window's thread sees it: every window slides by 17
// entries, and the page gets only those.
static void BM_TakeSlidingWindowAsDifference(benchmark::State& state) {
    std::vector<tarnwick::event::Payload> windows;
    for (int i = 0; i < 16; ++i)
        windows.push_back(tarnwick::event::make_payload(large_update("tab-1", i * 17)));
    std::vector<std::shared_ptr<const IndexedWindow>> read;
    for (const auto& w : windows)
        read.push_back(IndexedWindow::read(w));
    EventOutbox outbox;
    std::size_t bytes = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        // Forward, then back again, so that every take builds on the one before.
        const std::size_t at = (i / 16) % 2 == 0 ? i % 16 : 15 - i % 16;
        ++i;
        outbox.push("tab-window-updated", windows[at], read[at]);
        auto batch = outbox.take_batch();
        bytes += batch.size();
        benchmark::DoNotOptimize(batch);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes_per_take"] = benchmark::Counter(
        static_cast<double>(bytes) / static_cast<double>(std::max<std::size_t>(1, i)));
}
BENCHMARK(BM_TakeSlidingWindowAsDifference);

// Emit and take the batch a page receives: the one copy of the payload.
static void BM_EmitAndTakeThreeMegabyteBatch(benchmark::State& state) {
    EventHub hub([] {});
    hub.add_window("main");
    hub.listen("main", "tab-window-updated");
    auto payload = tarnwick::event::make_payload(large_update("tab-1"));
    for (auto _ : state) {
        hub.set_waiting("main");
        hub.emit("tab-window-updated", payload);
        benchmark::DoNotOptimize(hub.take_if_waiting("main"));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload->size()));
}
BENCHMARK(BM_EmitAndTakeThreeMegabyteBatch);

// A full tab of a million varied JSON entries as the window's thread meets
// it: 1 000 entries arrive, the tab's window (the newest entries within the
// event's text budget) is read as parts and the page gets what changed. Items
// are the entries that arrived; the cost should follow them, not the window.
static void BM_HubTakesTheChangeOfAFullTabsWindow(benchmark::State& state) {
    using namespace tarnwick;
    static const log_store::LogStore store = [] {
        log_store::LogStore s(1'000'000);
        const bench::VariedLines lines;
        for (std::uint64_t n = 0; n < 1'000'000; ++n)
            s.add_log(server::log_entry::LogEntry::parse(lines.json(n)).into_object());
        return s;
    }();
    const bench::VariedLines lines(7);
    std::uint64_t next = 0;
    EventHub hub([] {});
    hub.add_window("main");
    hub.listen("main", "tab-window-updated");
    const auto emit_window = [&] {
        event::TabWindowUpdated update;
        update.tab_id = "6f9619ff-8b86-d011-b42d-00cf4fc964ff";
        update.window = store.newest_window(store.current_limit(), event::kWindowTextBudget);
        update.unfiltered_total = store.len();
        hub.emit_joined("tab-window-updated", event::to_joined_payload(std::move(update)));
    };
    emit_window();
    hub.set_waiting("main");
    (void)hub.take_if_waiting("main");  // the page has the whole window
    std::size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 1000; ++i)
            store.add_log(server::log_entry::LogEntry::parse(lines.json(next++)).into_object());
        state.ResumeTiming();
        emit_window();
        hub.set_waiting("main");
        auto batch = hub.take_if_waiting("main");
        bytes += batch ? batch->size() : 0;
        benchmark::DoNotOptimize(batch);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    state.counters["bytes_per_take"] =
        benchmark::Counter(static_cast<double>(bytes) /
                           static_cast<double>(std::max<std::int64_t>(1, state.iterations())));
}
BENCHMARK(BM_HubTakesTheChangeOfAFullTabsWindow)->Unit(benchmark::kMillisecond);
