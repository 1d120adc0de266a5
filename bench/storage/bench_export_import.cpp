// Export and import of a pipeline of 50 grok processors, each with a
// definition of its own, in a library of 10 custom packs: building and
// writing the document, and importing it into an empty data folder (61 store
// rewrites) or into the folder it came from (planning only, all reused).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "scratch_directory.hpp"
#include "storage/export_import/export_builder.hpp"
#include "storage/export_import/import_execution.hpp"
#include "storage/parser_state.hpp"

using namespace tarnwick;
using namespace tarnwick::storage;
using namespace tarnwick::storage::export_import;

namespace {

// The import check adds these up: 50 processors, 10 packs and 1 pipeline make the 61 objects that
// an import into an empty folder must create.
constexpr int kProcessors = 50;
constexpr int kPacks = 10;

// Throws with the error's whole chain when the stores cannot be opened, so the callers can use the
// returned state without a check of their own.
ParserState open_stores(const std::filesystem::path& root) {
    auto state = open_parser_state({root, now_utc});
    if (!state)
        throw std::runtime_error(state.error().chain_text());
    return std::move(*state);
}

/// The stores with the benchmark's pipeline; its id.
Uuid fill(ParserState& state) {
    for (int i = 0; i < kPacks; ++i) {
        SaveGrokPatternPackRequest pack;
        pack.name = "Pack " + std::to_string(i);
        pack.category = "Custom";
        // Pattern names carry both indices and so differ across the library, as in P3_7, while the
        // expression depends on j alone and recurs in every pack. The 10 packs hold 200 patterns
        // together.
        for (int j = 0; j < 20; ++j)
            pack.patterns.push_back({"P" + std::to_string(i) + "_" + std::to_string(j),
                                     "(?:svc|app)-" + std::to_string(j) + "-[0-9]+"});
        (void)state.grok_library->save(std::move(pack));
    }
    SavePipelineRequest pipeline;
    pipeline.name = "Services";
    // Processors are saved before the pipeline because each step refers to its processor by the id
    // found in the save's result.
    for (int i = 0; i < kProcessors; ++i) {
        SaveProcessorRequest processor;
        processor.name = "Service " + std::to_string(i);
        processor.description = "Access log of service " + std::to_string(i);
        // The index goes into both the pattern and its SERVICE definition, so no two processors
        // share a configuration: for i = 7 the pattern ends in 7 and SERVICE is svc-7-[0-9]+.
        processor.config = log_parser::GrokConfig{
            "%{SERVICE:service} %{IPORHOST:client_ip} \\[%{HTTPDATE:timestamp}\\] \"%{WORD:method} "
            "%{URIPATHPARAM:request}\" %{NUMBER:status} " +
                std::to_string(i),
            {{"SERVICE", "svc-" + std::to_string(i) + "-[0-9]+"}}};
        processor.sample_logs = {"svc-" + std::to_string(i) +
                                 "-1 10.0.0.1 [15/Jan/2024:10:30:00 +0000] \"GET /\" 200"};
        auto saved = state.processors->save(std::move(processor));
        log_parser::LogPipelineStep step;
        step.processor_id = saved->id;
        step.stop_on_success = false;
        pipeline.steps.push_back(step);
    }
    return state.pipelines->save(std::move(pipeline))->id;
}

// The stores are filled once, outside the loop, so the time covers gathering the export and
// turning it into text, but not the setup.
void BM_ExportPipelineOf50ProcessorsAnd10Packs(benchmark::State& state) {
    ScratchDirectory dir;
    ParserState stores = open_stores(dir.path());
    const Uuid id = fill(stores);
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto file =
            export_pipeline(id, *stores.pipelines, *stores.processors, *stores.grok_library);
        std::string text = export_file_text(*file);
        // Summed over all iterations: the total gives the throughput, and divided by the iteration
        // count it gives the mean size of one file.
        bytes += text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["file_bytes"] =
        static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ExportPipelineOf50ProcessorsAnd10Packs)->Unit(benchmark::kMillisecond);

// Only the text outlives the call. Locals are destroyed in reverse order, so the stores go before
// the folder they were opened on is deleted.
std::string exported_text() {
    ScratchDirectory dir;
    ParserState stores = open_stores(dir.path());
    const Uuid id = fill(stores);
    return export_file_text(
        *export_pipeline(id, *stores.pipelines, *stores.processors, *stores.grok_library));
}

void BM_ImportPipelineOf50ProcessorsAnd10PacksIntoAnEmptyFolder(benchmark::State& state) {
    const std::string text = exported_text();
    // Each iteration needs a new folder, because a second import into the same stores would find
    // the objects of the first and reuse them.
    for (auto _ : state) {
        state.PauseTiming();
        // Held by pointer so that the folder can be deleted inside the loop body while the clock
        // is stopped.
        auto dir = std::make_unique<ScratchDirectory>();
        ParserState stores = open_stores(dir->path());
        state.ResumeTiming();
        auto result =
            execute_import(*stores.processors, *stores.pipelines, *stores.grok_library, text);
        // The result is tested first, so the count is read only from a successful import. A count
        // other than 61 means the run did not measure a full import, and the benchmark is reported
        // as an error.
        if (!result || result->created_count != kProcessors + kPacks + 1)
            state.SkipWithError(result ? "unexpected plan" : result.error().c_str());
        state.PauseTiming();
        dir.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ImportPipelineOf50ProcessorsAnd10PacksIntoAnEmptyFolder)
    ->Unit(benchmark::kMillisecond);

// The document comes from the very stores it is imported into, so one setup serves all iterations:
// an import that creates nothing leaves the next one the same starting point.
void BM_ImportPipelineOf50ProcessorsAnd10PacksAllReused(benchmark::State& state) {
    ScratchDirectory dir;
    ParserState stores = open_stores(dir.path());
    const Uuid id = fill(stores);
    const std::string text = export_file_text(
        *export_pipeline(id, *stores.pipelines, *stores.processors, *stores.grok_library));
    for (auto _ : state) {
        auto result =
            execute_import(*stores.processors, *stores.pipelines, *stores.grok_library, text);
        // Zero is expected here, against 61 for the empty folder; even one created object would
        // mean that more than planning was timed.
        if (!result || result->created_count != 0)
            state.SkipWithError(result ? "unexpected plan" : result.error().c_str());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ImportPipelineOf50ProcessorsAnd10PacksAllReused)->Unit(benchmark::kMillisecond);

}  // namespace
