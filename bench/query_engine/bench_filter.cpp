// Filtering and aggregating stored JSON entries, as a tab's window updates do.

#include <benchmark/benchmark.h>

#include <boost/json/parse.hpp>
#include <optional>
#include <random>

#include "log_store.hpp"
#include "query_engine/field_aggregation.hpp"
#include "query_engine/log_filter.hpp"
#include "query_engine/result_window.hpp"
#include "util/json_writer.hpp"

using namespace tarnwick;
using namespace tarnwick::query_engine;

namespace {

// Stored entries shaped like those of a JSON log tab; about 3 % are errors,
// about 2 % mention a time-out.
std::vector<boost::json::value> make_entries(std::size_t n) {
    std::mt19937 rng(42);
    const char* levels[] = {"info", "info", "info", "debug", "warn"};
    const char* services[] = {"api", "db", "auth", "billing", "search", "queue"};
    const char* messages[] = {"request handled",
                              "cache hit for key",
                              "user signed in",
                              "query executed in 12 ms",
                              "retrying connection to upstream",
                              "flushed 128 records"};
    std::vector<boost::json::value> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned r = rng() % 100;
        boost::json::object fields;
        fields["level"] = r < 3 ? "error" : levels[rng() % 5];
        fields["message"] =
            r >= 97 || r == 1 ? "upstream request timed out after 30 s" : messages[rng() % 6];
        fields["service"] = services[rng() % 6];
        fields["status"] = r < 3 ? 503 : 200;
        fields["duration_ms"] = static_cast<double>(rng() % 5000) / 10.0;
        fields["ts"] = "2026-12-21T11:" + std::to_string(10 + i % 50) + ":00.000Z";
        fields["request_id"] = "req-" + std::to_string(rng());
        boost::json::object user;
        user["id"] = rng() % 1000;
        user["region"] = r % 2 ? "eu-west" : "us-east";
        fields["user"] = std::move(user);
        boost::json::value value(std::move(fields));
        boost::json::object entry;
        entry["Json"] = boost::json::object{{"raw", json::to_text(value)}, {"value", value}};
        entry["_received_at"] = "2026-12-21T11:00:00.000Z";
        entry["_source"] = "tcp:5140";
        entry["id"] = "log-" + std::to_string(i);
        entry["parsed_by"] = "json";
        // Parsed from text, as the ingestion path builds stored values.
        out.push_back(boost::json::parse(json::to_text(entry)));
    }
    return out;
}

const std::vector<boost::json::value>& entries_100k() {
    static const auto entries = make_entries(100000);
    return entries;
}

const log_store::LogStore& store_100k() {
    static const log_store::LogStore store = [] {
        log_store::LogStore s(200000);
        for (const auto& e : entries_100k())
            s.add_log(e);
        return s;
    }();
    return store;
}

// Filters the store's entries the way a tab's filtered window does.
void run_filter(benchmark::State& state, std::string_view query, const FieldFilterMap* filters) {
    const auto& store = store_100k();
    std::size_t kept = 0;
    for (auto _ : state) {
        const auto refs = filter_store(store, query, kDefaultMessageField, filters);
        kept = refs.size();
        benchmark::DoNotOptimize(refs.data());
    }
    state.counters["kept"] = static_cast<double>(kept);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(store.len()));
}

// The same test on the values alone, without their stored text.
void run_filter_values(benchmark::State& state, std::string_view query) {
    const auto& entries = entries_100k();
    const LogFilter filter(query, kDefaultMessageField, nullptr);
    std::size_t kept = 0;
    for (auto _ : state) {
        kept = 0;
        for (const auto& e : entries)
            kept += filter(e) ? 1 : 0;
        benchmark::DoNotOptimize(kept);
    }
    state.counters["kept"] = static_cast<double>(kept);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(entries.size()));
}

void BM_FilterStoredJson_FieldEquals(benchmark::State& state) {
    run_filter(state, "level=error", nullptr);
}
// The same on 2 000 entries that stay in cache: the cost of evaluation alone.
void BM_FilterCachedJson_FieldEquals(benchmark::State& state) {
    static const auto entries = make_entries(2000);
    const LogFilter filter("level=error", kDefaultMessageField, nullptr);
    for (auto _ : state)
        for (const auto& e : entries)
            benchmark::DoNotOptimize(filter(e));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(entries.size()));
}
void BM_FilterStoredJson_FieldAndRegex(benchmark::State& state) {
    run_filter(state, "level=error AND message=~~\"time.*out\"", nullptr);
}
void BM_FilterStoredJson_PlainTextWord(benchmark::State& state) {
    // A lone word is a query of the language; with the dangling "(" the text
    // does not parse and is searched as plain text: entries that hold "timed"
    // and not the word "(" (which none holds).
    run_filter(state, "timed AND NOT (", nullptr);
}
void BM_FilterValuesOnly_FieldEquals(benchmark::State& state) {
    run_filter_values(state, "level=error");
}
void BM_FilterStoredJson_FreeTextTerm(benchmark::State& state) {
    run_filter(state, "timed", nullptr);
}
void BM_FilterStoredJson_FieldFilter(benchmark::State& state) {
    const auto map = build_field_filter_map({{"level", {"error"}}});
    run_filter(state, "", &map);
}

// The same field query over a tab of a million entries, on one core.
void BM_FilterStoredJson_FieldEquals_1M(benchmark::State& state) {
    static const log_store::LogStore store = [] {
        log_store::LogStore s(1'000'000);
        const auto& entries = entries_100k();
        for (std::size_t i = 0; i < 1'000'000; ++i)
            s.add_log(entries[i % entries.size()]);
        return s;
    }();
    std::size_t kept = 0;
    for (auto _ : state) {
        const auto refs = filter_store(store, "level=\"error\"", kDefaultMessageField, nullptr);
        kept = refs.size();
        benchmark::DoNotOptimize(refs.data());
    }
    state.counters["kept"] = static_cast<double>(kept);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(store.len()));
}
BENCHMARK(BM_FilterStoredJson_FieldEquals_1M)->Unit(benchmark::kMillisecond);

// The whole road of a tab's window: filter the store, then cut the newest 200.
void BM_StoreWindow_FieldEquals(benchmark::State& state) {
    const auto& store = store_100k();
    WindowRequest request;
    request.query = "level=error";
    for (auto _ : state)
        benchmark::DoNotOptimize(store_window(store, request));
    state.SetItemsProcessed(state.iterations() * 100000);
}

void BM_AggregateFields_10k(benchmark::State& state) {
    const std::vector<boost::json::value> entries(entries_100k().begin(),
                                                  entries_100k().begin() + 10000);
    const TextSet hidden;
    for (auto _ : state) {
        FieldAggregator agg(hidden, kDefaultMessageField);
        for (const auto& e : entries)
            agg.add(e);
        benchmark::DoNotOptimize(agg.finish());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(entries.size()));
}

// A live tab's field summary, counted again after 1 000 more entries came
// into a store of 100 000 to 200 000: a whole pass over the store each time
// against counting only the new entries. Items are the store's entries, what
// each summary covers.
void run_growing_store(benchmark::State& state, bool whole) {
    const auto& entries = entries_100k();
    const TextSet hidden;
    log_store::LogStore store(1000000);
    std::optional<GrowingAggregation> growing;
    std::size_t next = 0;
    const auto add = [&](std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            store.add_log(entries[next++ % entries.size()]);
    };
    std::int64_t covered = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (store.len() >= 200000 || !growing) {
            store.clear_logs_with_mode(log_store::KeepPinned::No);
            add(100000);
            growing.emplace();
            (void)growing->update(store.snapshot_records(), hidden, kDefaultMessageField);
        }
        add(1000);
        const auto records = store.snapshot_records();
        state.ResumeTiming();
        if (whole)
            benchmark::DoNotOptimize(
                aggregate_records(records, hidden, kDefaultMessageField, nullptr));
        else
            benchmark::DoNotOptimize(growing->update(records, hidden, kDefaultMessageField));
        covered += static_cast<std::int64_t>(records.size());
    }
    state.SetItemsProcessed(covered);
}

void BM_AggregateAGrowingStore_WholePass(benchmark::State& state) {
    run_growing_store(state, true);
}
void BM_AggregateAGrowingStore_NewEntriesOnly(benchmark::State& state) {
    run_growing_store(state, false);
}

}  // namespace

BENCHMARK(BM_AggregateAGrowingStore_WholePass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AggregateAGrowingStore_NewEntriesOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterStoredJson_FieldEquals)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterCachedJson_FieldEquals);
BENCHMARK(BM_FilterValuesOnly_FieldEquals)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterStoredJson_FieldAndRegex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterStoredJson_PlainTextWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterStoredJson_FreeTextTerm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterStoredJson_FieldFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreWindow_FieldEquals)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AggregateFields_10k)->Unit(benchmark::kMillisecond);

namespace {
// The floor of any filter over the store: reaching each record and the
// first member of its value.
void BM_TouchStoredRecords(benchmark::State& state) {
    const auto& store = store_100k();
    for (auto _ : state) {
        const auto refs = store.snapshot();
        std::size_t sum = 0;
        for (const auto& r : refs)
            sum += r->value().get_object().begin()->key().size();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
}  // namespace
BENCHMARK(BM_TouchStoredRecords)->Unit(benchmark::kMillisecond);
