#include <benchmark/benchmark.h>

#include <string>

#include "desktop/event_hub.hpp"

using namespace tarnwick::desktop;

namespace {

// A "tab-window-updated" of 10 000 entries, about 3 MB.
std::string large_update(std::string_view tab) {
    std::string out = R"({"tabId":")" + std::string(tab) + R"(","window":{"logs":[)";
    for (int i = 0; i < 10000; ++i) {
        if (i > 0)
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
