// What making one stored entry of a varied JSON line costs on one thread:
// the fallback reading straight into the entry's tape (what the tab worker
// does) against reading the line into a generic value first and encoding
// that. Items are lines.

#include <benchmark/benchmark.h>

#include <vector>

#include "../lines/varied_lines.hpp"
#include "log_store.hpp"
#include "log_store_line_reader.hpp"
#include "server/log_entry.hpp"

using namespace tarnwick;

namespace {

const std::vector<std::string>& varied_lines() {
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> out;
        const bench::VariedLines gen;
        for (std::uint64_t n = 0; n < 100'000; ++n)
            out.push_back(gen.json(n));
        return out;
    }();
    return lines;
}

void BM_RecordOfAVariedLineReadStraightIntoItsTape(benchmark::State& state) {
    const auto& lines = varied_lines();
    log_store::LineReader reader;
    log_store::BlockSource blocks;
    log_store::RecordWriter writer(blocks);
    std::size_t i = 0;
    for (auto _ : state) {
        // Each entry is let go of at once: filled blocks are unmapped as they go.
        const auto line = reader.read(lines[i++ % lines.size()], &now_utc);
        log_store::RecordParts parts;
        parts.raw = line.text;
        parts.received_at = now_utc();
        if (line.json) {
            parts.kind = log_store::EntryKind::Json;
            parts.tape = reader.tape();
            parts.tape_ascii = line.ascii;
            parts.signature = line.signature;
            parts.tape_text_size = line.text_size;
        }
        benchmark::DoNotOptimize(writer.write(parts, 1, i));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordOfAVariedLineReadStraightIntoItsTape);

void BM_RecordOfAVariedLineReadIntoAValueFirst(benchmark::State& state) {
    const auto& lines = varied_lines();
    log_store::BlockSource blocks;
    log_store::RecordWriter writer(blocks);
    std::size_t i = 0;
    for (auto _ : state) {
        auto value = server::log_entry::LogEntry::parse(lines[i++ % lines.size()]).into_object();
        value.emplace("_received_at", "2024-01-15T10:00:00.123+00:00");
        benchmark::DoNotOptimize(
            writer.write(log_store::parts_of(boost::json::value(std::move(value))), 1, i));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordOfAVariedLineReadIntoAValueFirst);

}  // namespace
