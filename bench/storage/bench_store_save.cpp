// Save latency of the processor store (every save rewrites the whole file)
// and the start-up merge over large stores.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "scratch_directory.hpp"
#include "storage/pipeline_store.hpp"
#include "storage/processor_store.hpp"

using namespace tarnwick;
using namespace tarnwick::storage;

namespace {

/// A processor store holding the built-ins and `users` user processors,
/// each about the size of a typical grok processor.
std::shared_ptr<ProcessorStore> store_with(const std::filesystem::path& root, std::size_t users) {
    // Entries are appended to the file in memory and persisted once after the loop, so setting up
    // 10000 processors does not cost 10000 rewrites of a growing file.
    auto store = *ProcessorStore::open({root, now_utc});
    for (std::size_t i = 0; i < users; ++i) {
        // This access lasts for one pass of the loop, so it is gone before the next pass, or the
        // final persist, asks for its own.
        auto access = store->write();
        log_parser::LogProcessor p;
        // The entry bypasses save, so its id and both timestamps have to be filled in here.
        p.id = Uuid::random_v4();
        p.name = "Service " + std::to_string(i);
        p.description = "Access log of service " + std::to_string(i);
        p.config = log_parser::GrokConfig{
            R"(%{IPORHOST:client_ip} - %{DATA:user} \[%{HTTPDATE:timestamp}\] "%{WORD:method} %{URIPATHPARAM:request} HTTP/%{NUMBER:http_version}" %{NUMBER:status} %{NUMBER:bytes})",
            {{"SERVICE_ID", "svc-[0-9]+"}}};
        p.created_at = p.updated_at = now_utc();
        p.sample_logs = {
            R"(192.168.1.1 - - [15/Jan/2024:10:30:00 +0000] "GET /api HTTP/1.1" 200 1234)"};
        access.file().processors.push_back(std::move(p));
    }
    (void)store->write().persist();
    return store;
}

// The request carries the id of a processor already in the store, the last one listed, so the
// saves aim at that entry instead of adding one per iteration to the file being measured.
void BM_ProcessorStoreSaveRewritesFile(benchmark::State& state) {
    ScratchDirectory dir;
    auto store = store_with(dir.path(), static_cast<std::size_t>(state.range(0)));
    // A copy, so it stays valid whatever later saves do to the store's own list.
    const auto target = store->list().back();
    SaveProcessorRequest request;
    request.id = target.id;
    request.name = target.name;
    request.config = target.config;
    for (auto _ : state) {
        // Passed without a move, since the same request serves every iteration.
        auto saved = store->save(request);
        if (!saved)
            state.SkipWithError(saved.error().message().c_str());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    // Read from disk once, after the last save, to set the latency against the size of the file
    // rewritten.
    state.counters["file_bytes"] =
        static_cast<double>(std::filesystem::file_size(store->file_path()));
}
BENCHMARK(BM_ProcessorStoreSaveRewritesFile)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The store that writes the file is dropped at once; only its folder is kept, and each iteration
// opens a new store on it.
void BM_ProcessorStoreOpenParsesFile(benchmark::State& state) {
    ScratchDirectory dir;
    store_with(dir.path(), static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto store = ProcessorStore::open({dir.path(), now_utc});
        benchmark::DoNotOptimize(store);
    }
    // An item is one user processor, not one open: with the argument 1000, ten iterations count as
    // 10000 items. The built-ins are left out of the count.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * state.range(0)));
}
BENCHMARK(BM_ProcessorStoreOpenParsesFile)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// All iterations merge into the same store, so from the second one on the merge meets a store it
// has already been through. An item is one merge, whatever the store's size.
void BM_StartUpMergeIntoLargeProcessorStore(benchmark::State& state) {
    ScratchDirectory dir;
    auto store = store_with(dir.path(), static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto merged = store->ensure_built_ins();
        if (!merged)
            state.SkipWithError(merged.error().message().c_str());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_StartUpMergeIntoLargeProcessorStore)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

// The list is taken from the store once, before the loop, so only the conversion to text is timed.
// Set beside the save benchmark at the same argument, it helps to tell how much of a save goes
// into producing the text.
void BM_SerialiseProcessorFile(benchmark::State& state) {
    ScratchDirectory dir;
    auto store = store_with(dir.path(), static_cast<std::size_t>(state.range(0)));
    const ProcessorFile file{1, store->list()};
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = serialise_store_file(file);
        bytes += text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_SerialiseProcessorFile)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
