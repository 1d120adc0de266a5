#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "log_writer.hpp"

namespace {

namespace fs = std::filesystem;
namespace le = tarnwick::server::log_entry;
using tarnwick::log_writer::LogWriter;
using tarnwick::log_writer::Piping;

// A tab piping a steady stream of typical lines to a file: formatting, the
// buffer, the write-outs and the check that the file is still at its path.
void BM_PipedLinesToAFile(benchmark::State& state) {
    const auto file =
        fs::temp_directory_path() / ("tarnwick-bench-pipe-" + std::to_string(::getpid()) + ".log");
    const le::LogEntry entry(le::Raw{
        R"(2024-01-15T10:00:00.123Z INFO [http] GET /api/v1/items?page=2 200 12ms user=alice)"});
    {
        LogWriter writer;
        (void)writer.configure(Piping::Enabled, file.string());
        for (auto _ : state) {
            auto written = writer.write_log(entry);
            benchmark::DoNotOptimize(written);
        }
    }
    state.SetItemsProcessed(state.iterations());
    fs::remove(file);
}
BENCHMARK(BM_PipedLinesToAFile);

}  // namespace
