// What one stored entry of a varied JSON line costs on one thread: making it
// (the fallback reading straight into the entry's tape, what the tab worker
// does, against reading the line into a generic value first and encoding
// that), writing its text and counting its fields.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "../lines/varied_lines.hpp"
#include "log_store.hpp"
#include "log_store_line_reader.hpp"
#include "query_engine/field_aggregation.hpp"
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

// The parts of a line read straight into its tape, as the tab worker hands
// them to the writer.
log_store::RecordParts line_parts(const log_store::LineReader& reader,
                                  const log_store::LineReader::Line& line) {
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
    return parts;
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
        benchmark::DoNotOptimize(writer.write(line_parts(reader, line), 1, i));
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

// The varied lines as a tab stores them, each from source "tcp:9000".
const std::vector<log_store::LogRef>& stored_varied_entries() {
    static log_store::BlockSource blocks;
    static const std::vector<log_store::LogRef> entries = [] {
        const auto& lines = varied_lines();
        log_store::LineReader reader;
        log_store::RecordWriter writer(blocks);
        std::vector<log_store::LogRef> out;
        out.reserve(lines.size());
        for (const auto& text : lines) {
            const auto line = reader.read(text, &now_utc);
            auto parts = line_parts(reader, line);
            parts.source = "tcp:9000";
            out.push_back(writer.write(parts, 1, out.size() + 1));
        }
        return out;
    }();
    return entries;
}

// What a window pays for each entry it shows: the text of a stored varied
// JSON entry (its raw line quoted, its value with sorted keys, the stamps and
// the id), written into a reused buffer. Items are entries.
void BM_TextOfAStoredVariedJsonEntry(benchmark::State& state) {
    const auto& entries = stored_varied_entries();
    std::string out;
    std::size_t i = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        out.clear();
        entries[i++ % entries.size()]->write_json(out);
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_TextOfAStoredVariedJsonEntry);

// What a live tab's field summary pays for each new entry it counts, on one
// thread: the entry's fields flattened to paths and each value's text
// counted. Items are entries.
void BM_FieldSummaryCountsAStoredVariedEntry(benchmark::State& state) {
    const auto& entries = stored_varied_entries();
    const query_engine::TextSet hidden;
    for (auto _ : state) {
        query_engine::FieldAggregator counted(hidden, query_engine::kDefaultMessageField);
        for (const auto& entry : entries)
            counted.add(*entry);
        benchmark::DoNotOptimize(counted.paths());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(entries.size()));
}
BENCHMARK(BM_FieldSummaryCountsAStoredVariedEntry)->Unit(benchmark::kMillisecond);

}  // namespace
