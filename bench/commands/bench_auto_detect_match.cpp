// Scoring the stored definitions on a tab's samples, as each detection run
// does before it would ask a model: every built-in processor and pipeline on
// 20 lines that no processor knows (the worst case: every candidate is tried
// on every line and nothing ends the search early).
#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <string>
#include <vector>

#include "commands/auto_detect_match.hpp"
#include "llm/schema_response.hpp"
#include "storage/pipeline_store.hpp"
#include "storage/processor_store.hpp"

namespace {

using namespace tarnwick;

std::vector<std::string> unknown_lines() {
    std::vector<std::string> out;
    for (int i = 0; i < 20; ++i)
        out.push_back("zork|" + std::to_string(i) + "|quux " + std::string(80, 'x'));
    return out;
}

void BM_TryExistingProcessorsOnUnknownLines(benchmark::State& state) {
    spdlog::set_level(spdlog::level::warn);
    const auto processors = storage::ProcessorStore::built_in_processors();
    const auto samples = unknown_lines();
    (void)commands::auto_detect::try_existing_processors(samples, processors);  // warm caches
    for (auto _ : state)
        benchmark::DoNotOptimize(
            commands::auto_detect::try_existing_processors(samples, processors));
    state.SetItemsProcessed(state.iterations() *
                            static_cast<std::int64_t>(processors.size() * samples.size()));
}
BENCHMARK(BM_TryExistingProcessorsOnUnknownLines)->Unit(benchmark::kMillisecond);

void BM_TryExistingPipelinesOnUnknownLines(benchmark::State& state) {
    spdlog::set_level(spdlog::level::warn);
    const auto processors = storage::ProcessorStore::built_in_processors();
    const auto pipelines = storage::PipelineStore::built_in_pipelines();
    const auto samples = unknown_lines();
    (void)commands::auto_detect::try_existing_pipelines(samples, pipelines, processors);
    std::int64_t steps = 0;
    for (const auto& p : pipelines)
        steps += static_cast<std::int64_t>(p.steps.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(
            commands::auto_detect::try_existing_pipelines(samples, pipelines, processors));
    state.SetItemsProcessed(state.iterations() * steps * static_cast<std::int64_t>(samples.size()));
}
BENCHMARK(BM_TryExistingPipelinesOnUnknownLines)->Unit(benchmark::kMicrosecond);

// A model's answer with a trailing comma: both readings and the repair.
void BM_ParseSchemaResponseThatNeedsRepair(benchmark::State& state) {
    spdlog::set_level(spdlog::level::warn);
    const std::string answer =
        "Here you go:\n```json\n{\"name\":\"nginx\",\"description\":\"d\",\"fields\":[{\"name\":"
        "\"ip\",\"extract_pattern\":\"%{IP:ip}\",\"data_type\":\"string\"},],\"parser_type\":"
        "{\"type\":\"grok\",\"pattern\":\"%{IP:ip} %{GREEDYDATA:rest}\"},}\n```\n";
    for (auto _ : state)
        benchmark::DoNotOptimize(llm::parse_schema_response(answer));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseSchemaResponseThatNeedsRepair);

}  // namespace
