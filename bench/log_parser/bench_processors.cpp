// Lines per second of each processor on one core, on realistic lines.

#include <benchmark/benchmark.h>
#include <oniguruma.h>

#include <string>
#include <vector>

#include "log_parser/grok.hpp"
#include "log_parser/grok_compiler.hpp"
#include "log_parser/json.hpp"
#include "log_parser/logfmt.hpp"
#include "log_parser/regex.hpp"

using namespace tarnwick::log_parser;

namespace {

// About 250 bytes, 8 fields.
const std::string kJsonLine =
    R"({"timestamp":"2024-01-15T10:00:00.123Z","level":"info","service":"checkout-api",)"
    R"("message":"order placed successfully for customer","order_id":"ord-8f14e45fceea167a",)"
    R"("duration_ms":12.5,"status":200,"user":{"id":48213,"region":"eu-west-1"}})";
// About 250 bytes, 8 fields, five of them numbers written at full precision
// (as a writer of shortest round-trip doubles prints measured values).
const std::string kJsonFullPrecisionLine =
    R"({"timestamp":1705312800.1234567,"level":"info","service":"checkout-api",)"
    R"("latency":0.30000000000000004,"cpu":0.8273419826341982,"ratio":901731.7300948333,)"
    R"("mem_mb":1536.0390625001,"message":"order placed successfully for customer 48213"})";
// Ten pairs.
const std::string kLogfmtLine =
    R"(ts=2024-01-15T10:00:00.123Z level=info service=checkout-api msg="order placed" )"
    R"(order_id=ord-8f14e45f duration=12.5 status=200 user_id=48213 region=eu-west-1 retry=false)";
const std::string kApacheLine =
    R"x(127.0.0.1 - frank [10/Oct/2000:13:55:36 -0700] "GET /apache_pb.gif HTTP/1.0" 200 2326 "http://www.example.com/start.html" "Mozilla/4.08 [en] (Win98; I ;Nav)")x";
const std::string kSyslogLine =
    "Jan 15 10:00:00 web-01 sshd[4211]: Accepted publickey for deploy from 10.20.30.40 port "
    "51234 ssh2: RSA SHA256:abcdefghijklmnopqrstuvwxyz0123456789";
// Holds every literal COMBINEDAPACHELOG needs, yet does not match.
const std::string kApacheLikeLine =
    R"x(10.0.0.1 - - [15/Jan/2024:10:00:00 +0000] "GET /index.html HTTP/1.1" 200 - "-")x";
// Holds them in the pattern's order too, and fails only at the response code.
const std::string kApacheNearMissLine =
    R"x(10.0.0.1 - - [15/Jan/2024:10:00:00 +0000] "GET / HTTP/1.1" 2x0 - "-" "a")x";
const std::string kRegexPattern =
    R"((?P<ts>\d{4}-\d{2}-\d{2}T[0-9:.]+Z) (?P<level>[A-Z]+) \[(?P<thread>[^\]]+)\] (?P<logger>[\w.]+) - (?P<message>.*))";
const std::string kRegexLine =
    "2024-01-15T10:00:00.123Z INFO [http-nio-8080-exec-7] com.example.checkout.OrderService - "
    "order placed for customer 48213 in 12 ms";

void json_8_fields_250b(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(json::parse(kJsonLine));
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kJsonLine.size()));
}
BENCHMARK(json_8_fields_250b)->Name("json");

void json_full_precision_numbers(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(json::parse(kJsonFullPrecisionLine));
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(kJsonFullPrecisionLine.size()));
}
BENCHMARK(json_full_precision_numbers)->Name("json/full_precision_numbers");

void logfmt_10_pairs(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(logfmt::parse(kLogfmtLine));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(logfmt_10_pairs)->Name("logfmt");

void regex_5_groups(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(regex::parse(kRegexLine, kRegexPattern));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(regex_5_groups)->Name("regex");
// Four workers on one pattern each run at one worker's speed when nothing
// they share is written per line.
BENCHMARK(regex_5_groups)->Name("regex/parallel")->Threads(4)->UseRealTime();

void grok_combined_warm(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(grok::parse_inline(kApacheLine, "%{COMBINEDAPACHELOG}", {}));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(grok_combined_warm)->Name("grok_combined/warm");
BENCHMARK(grok_combined_warm)->Name("grok_combined/warm/parallel")->Threads(4)->UseRealTime();

// A processor with definitions of its own, as a user's library holds them:
// the pattern uses one of them, and every line must still find the pattern
// compiled for exactly these definitions.
std::vector<NamedPattern> user_definitions() {
    std::vector<NamedPattern> defs = {{"ACCESS", "%{COMBINEDAPACHELOG}"}};
    for (int i = 1; i < 24; ++i)
        defs.push_back(
            {"APP_FIELD_" + std::to_string(i),
             "(?:%{WORD}-)?[a-z][a-z0-9_]{2,31}(?:\\.[a-z0-9_]+)*=%{NOTSPACE}(?: %{INT})?"});
    return defs;
}

void grok_combined_warm_with_definitions(benchmark::State& state) {
    const std::vector<NamedPattern> defs = user_definitions();
    for (auto _ : state)
        benchmark::DoNotOptimize(grok::parse_inline(kApacheLine, "%{ACCESS}", defs));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(grok_combined_warm_with_definitions)->Name("grok_combined/warm_with_24_definitions");

// The engine alone on the same line: the expanded pattern compiled as grok
// compiles it, searched into a reused region. The yardstick for what grok
// adds around the search.
void grok_combined_bare_engine_search(benchmark::State& state) {
    const auto expanded = grok::expand("%{COMBINEDAPACHELOG}", {});
    OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
    onig_initialize(encodings, 1);
    regex_t* regex = nullptr;
    OnigErrorInfo info{};
    const auto* pattern = expanded ? reinterpret_cast<const OnigUChar*>(expanded->data()) : nullptr;
    if (!expanded || onig_new(&regex, pattern, pattern + expanded->size(), ONIG_OPTION_NONE,
                              ONIG_ENCODING_UTF8, ONIG_SYNTAX_DEFAULT, &info) != ONIG_NORMAL) {
        state.SkipWithError("COMBINEDAPACHELOG does not compile");
        return;
    }
    OnigRegion* region = onig_region_new();
    const auto* begin = reinterpret_cast<const OnigUChar*>(kApacheLine.data());
    const auto* end = begin + kApacheLine.size();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            onig_search(regex, begin, end, begin, end, region, ONIG_OPTION_NONE));
    state.SetItemsProcessed(state.iterations());
    onig_region_free(region, 1);
    onig_free(regex);
}
BENCHMARK(grok_combined_bare_engine_search)->Name("grok_combined/bare_engine_search");

void grok_combined_cold(benchmark::State& state) {
    // A definition of its own per iteration makes every call compile afresh.
    std::uint64_t n = 0;
    for (auto _ : state) {
        const std::vector<NamedPattern> defs = {{"UNUSED" + std::to_string(n++), "x"}};
        benchmark::DoNotOptimize(grok::parse_inline(kApacheLine, "%{COMBINEDAPACHELOG}", defs));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(grok_combined_cold)->Name("grok_combined/cold");

void grok_fail_missing_literal(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(grok::parse_inline(kSyslogLine, "%{COMBINEDAPACHELOG}", {}));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(grok_fail_missing_literal)->Name("grok_fail/syslog_line");

void grok_fail_literals_present(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(grok::parse_inline(kApacheLikeLine, "%{COMBINEDAPACHELOG}", {}));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(grok_fail_literals_present)->Name("grok_fail/apache_like_line");

void grok_fail_literals_in_order(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(
            grok::parse_inline(kApacheNearMissLine, "%{COMBINEDAPACHELOG}", {}));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(grok_fail_literals_in_order)->Name("grok_fail/apache_near_miss_line");

}  // namespace
