// Lines per second through the ingestion pipeline and the streaming
// accumulator, on one core, over 100 k lines.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "log_parser/pipeline.hpp"
#include "tabs/multiline_accumulator.hpp"

using namespace tarnwick;
using namespace tarnwick::log_parser;

namespace {

// Times one pass over kLines lines per iteration, with the input strings built before the timing
// loop starts. The ingestion case chains a grok step into a JSON step and fails the run if a line
// comes back unparsed. The two accumulator cases make a new accumulator inside each iteration, so
// its creation is timed too and no buffered lines carry over to the next pass.
constexpr std::size_t kLines = 100'000;

std::vector<std::string> wrapped_json_lines() {
    std::vector<std::string> lines;
    lines.reserve(kLines);
    // The seconds run from 10 to 59, so they stay two digits and valid: i = 49 gives 59 and i = 50
    // starts again at 10.
    for (std::size_t i = 0; i < kLines; ++i)
        lines.push_back("2024-01-15T10:00:" + std::to_string(10 + i % 50) + ".123Z INFO " +
                        R"({"user":"user-)" + std::to_string(i % 1000) +
                        R"(","action":"login","duration_ms":)" + std::to_string(i % 97) +
                        R"(,"ok":true})");
    return lines;
}

void ingestion_grok_then_json_on_field(benchmark::State& state) {
    const auto lines = wrapped_json_lines();
    LogProcessor grok_p;
    grok_p.id = Uuid::random_v4();
    grok_p.name = "wrapper";
    grok_p.config =
        GrokConfig{"^%{TIMESTAMP_ISO8601:ts} %{LOGLEVEL:level} %{GREEDYDATA:content}", {}};
    LogProcessor json_p;
    json_p.id = Uuid::random_v4();
    json_p.name = "json";
    json_p.config = JsonConfig{};
    // The steps refer to processors by id, so each key here has to equal the processor_id of a
    // step.
    pipeline::ProcessorMap processors{{grok_p.id, grok_p}, {json_p.id, json_p}};
    LogPipeline p;
    p.id = Uuid::random_v4();
    LogPipelineStep first;
    first.processor_id = grok_p.id;
    // A grok match must not end the chain, because the JSON step still has to read the content
    // field that it captures.
    first.stop_on_success = false;
    LogPipelineStep second;
    second.processor_id = json_p.id;
    second.input_from_field = "content";
    p.steps = {first, second};

    std::size_t parsed = 0;
    for (auto _ : state)
        for (const auto& line : lines) {
            auto r = pipeline::parse_for_ingestion(line, p, processors);
            parsed += r.unparsed ? 0 : 1;
            benchmark::DoNotOptimize(r);
        }
    // The count runs over all iterations, so 3 iterations need 300,000 parsed lines. Without this
    // check, a fast failure path could pass for high throughput.
    if (parsed != state.iterations() * kLines)
        state.SkipWithError("a line did not parse");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kLines));
}
BENCHMARK(ingestion_grok_then_json_on_field)->Unit(benchmark::kMillisecond);

void accumulator_stack_traces(benchmark::State& state) {
    // Entries of one start line and four indented lines.
    std::vector<std::string> lines;
    // Every fifth line starts an entry, so 100,000 lines make 20,000 entries.
    for (std::size_t i = 0; i < kLines; ++i)
        lines.push_back(i % 5 == 0 ? "2024-01-15T10:00:00.123Z ERROR request failed id=" +
                                         std::to_string(i)
                                   : "    at com.example.Service.handle(Service.java:" +
                                         std::to_string(i % 300) + ")");
    MultilineRule rule;
    rule.start_pattern = "^%{TIMESTAMP_ISO8601}";
    for (auto _ : state) {
        auto acc = *tabs::multiline_accumulator::StreamingMultilineAccumulator::create(rule);
        std::size_t entries = 0;
        for (const auto& line : lines)
            entries += acc.process({std::string("tcp:9000"),
                                    server::log_entry::LogEntry(server::log_entry::Raw{line})})
                           .size();
        // No start line follows the last stack trace, so it takes a flush to bring it out.
        entries += acc.flush_all().size();
        benchmark::DoNotOptimize(entries);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kLines));
}
BENCHMARK(accumulator_stack_traces)->Unit(benchmark::kMillisecond);

void accumulator_memory_without_start_lines(benchmark::State& state) {
    const std::string line(120, 'x');
    MultilineRule rule;
    // The line is all x, so this pattern matches nowhere and no line starts an entry.
    rule.start_pattern = "^NEVER";
    rule.pattern_type = MultilinePatternType::Regex;
    std::size_t peak = 0;
    for (auto _ : state) {
        auto acc = *tabs::multiline_accumulator::StreamingMultilineAccumulator::create(rule);
        for (std::size_t i = 0; i < kLines; ++i) {
            benchmark::DoNotOptimize(acc.process(
                {std::nullopt, server::log_entry::LogEntry(server::log_entry::Raw{line})}));
            // Sampled after each line, since the buffer can shrink again before the pass ends.
            peak = std::max(peak, acc.buffered_bytes());
        }
    }
    state.counters["peak_buffered_bytes"] = static_cast<double>(peak);
    // The size of one pass, 100,000 * 120 = 12,000,000 bytes, to hold the peak against.
    state.counters["stream_bytes"] = static_cast<double>(kLines * line.size());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kLines));
}
BENCHMARK(accumulator_memory_without_start_lines)->Unit(benchmark::kMillisecond);

}  // namespace
