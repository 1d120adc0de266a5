/*
 * Times two steps of the command layer: finding commands by name, and a whole dispatch from the
 * name to the callback. The runner given to the dispatcher does each task on the spot, so no
 * thread switch of its own is counted.
 */
#include <benchmark/benchmark.h>

#include <boost/json/parse.hpp>

#include "command_api/command_services.hpp"
#include "lib/command_dispatcher.hpp"
#include "lib/command_table.hpp"

namespace {

using namespace tarnwick::lib;
using namespace tarnwick::command_api;

void BM_FindCommandByName(benchmark::State& state) {
    const std::string_view names[] = {"get_logs", "list_grok_pattern_pack_summaries",
                                      "query_logs_window", "get_logz", "toggle_tab_pin"};
    for (auto _ : state) {
        for (auto n : names)
            benchmark::DoNotOptimize(find_command(n));
    }
    // Items are single lookups, so the factor must equal the number of names in the array.
    state.SetItemsProcessed(state.iterations() * 5);
}
BENCHMARK(BM_FindCommandByName);

class InlineRunner final : public AsyncRunner {
  public:
    void spawn(std::function<void()> task) override { task(); }
};

// Lookup, binding of three arguments and the answer of a synchronous command.
void BM_DispatchSyncCommandWithArguments(benchmark::State& state) {
    CommandServices services;
    InlineRunner runner;
    CommandDispatcher dispatcher(services, runner);
    // Parsed once before the loop, so that reading the JSON text is not timed.
    const auto args = boost::json::parse(R"({"tabId":"t1","markerId":"m","label":"x"})");
    for (auto _ : state) {
        dispatcher.dispatch("update_tab_marker", args, "main",
                            [](CommandResult r) { benchmark::DoNotOptimize(r); });
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchSyncCommandWithArguments);

}  // namespace
