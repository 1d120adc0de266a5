// The slowest lines a pattern within the limits can make a tab worker search:
// hostile patterns on long lines, one line per iteration. Each should stay at
// about 100 ms or less; the regex cases run on the longest line that the
// work budget still lets them search, and on a 1 MiB line that it refuses.

#include <benchmark/benchmark.h>
#include <re2/re2.h>

#include <functional>
#include <random>
#include <string>

#include "log_parser/grok_compiler.hpp"
#include "log_parser/regex.hpp"

using namespace tarnwick;
using namespace tarnwick::log_parser;

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

std::string repeated(std::string_view unit, std::size_t size) {
    std::string out;
    out.reserve(size + unit.size());
    while (out.size() < size)
        out += unit;
    out.resize(size);
    return out;
}

std::string random_ab(std::size_t size) {
    std::mt19937 rng(7);
    std::string out(size, 'a');
    for (auto& c : out)
        c = (rng() & 1) ? 'a' : 'b';
    return out;
}

void grok_line(benchmark::State& state, const std::string& pattern, const std::string& line) {
    auto compiled = grok::compile(pattern, {});
    if (!compiled) {
        state.SkipWithError(compiled.error().c_str());
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize((*compiled)->search(line));
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}

// Straight work at every start position: no retries, so only the time
// budget ends it.
void grok_fixed_repeat_on_1mib(benchmark::State& state) {
    grok_line(state, "(?:a{1000}){100}b", repeated("a", kMiB) + "b");
}
void grok_long_repeat_on_1mib(benchmark::State& state) {
    grok_line(state, "a{1000}b", repeated("a", kMiB) + "b");
}
// Backtracking, which the retry limit ends.
void grok_nested_loops_on_1mib(benchmark::State& state) {
    grok_line(state, "^(?:\\w+\\s?)*$", repeated("a", kMiB) + "!");
}
// A library pattern with many captures on a long line of near misses: each
// record lacks its referrer and agent.
void grok_library_pattern_on_1mib(benchmark::State& state) {
    grok_line(state, "%{COMBINEDAPACHELOG}",
              repeated("127.0.0.1 - frank [10/Oct/2000:13:55:36 -0700] \"GET /a HTTP/1.0\" 200 "
                       "2326 x ",
                       kMiB));
}

void regex_line(benchmark::State& state, const std::string& pattern, bool at_budget,
                const std::function<std::string(std::size_t)>& make_line) {
    auto re = regex::compile(pattern);
    if (!re) {
        state.SkipWithError(re.error().c_str());
        return;
    }
    const auto longest = static_cast<std::size_t>(regex::kSearchWorkBudget /
                                                  static_cast<std::uint64_t>((*re)->ProgramSize()));
    const std::string line = make_line(at_budget ? longest : kMiB);
    for (auto _ : state)
        benchmark::DoNotOptimize(regex::parse(line, pattern));
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
    state.counters["line_bytes"] = static_cast<double>(line.size());
}

// The automaton's states multiply, so the engine falls back to its slowest path.
void regex_state_explosion(benchmark::State& state) {
    regex_line(state, "(?P<x>(?:a|b)*a(?:a|b){1000})", state.range(0) != 0, random_ab);
}
// Groups within groups to the nesting limit, each tracked on every byte.
void regex_deeply_nested_groups(benchmark::State& state) {
    std::string pattern;
    for (int i = 0; i < 128; ++i)
        pattern += "(?P<g" + std::to_string(i) + ">.?";
    pattern += ".*";
    pattern += std::string(128, ')');
    regex_line(state, pattern, state.range(0) != 0, [](std::size_t n) { return repeated("a", n); });
}
// Lazy groups to the capture limit: many live threads, each with every group.
void regex_many_lazy_groups(benchmark::State& state) {
    std::string pattern;
    for (int i = 0; i < 255; ++i)
        pattern += "(?P<g" + std::to_string(i) + ">.*?),";
    pattern += "(?P<rest>.*)";
    regex_line(state, pattern, state.range(0) != 0,
               [](std::size_t n) { return repeated("abcdefgh,", n); });
}

}  // namespace

BENCHMARK(grok_fixed_repeat_on_1mib)->Unit(benchmark::kMillisecond);
BENCHMARK(grok_long_repeat_on_1mib)->Unit(benchmark::kMillisecond);
BENCHMARK(grok_nested_loops_on_1mib)->Unit(benchmark::kMillisecond);
BENCHMARK(grok_library_pattern_on_1mib)->Unit(benchmark::kMillisecond);
// Argument 1: the longest line the work budget lets through; 0: a 1 MiB line.
BENCHMARK(regex_state_explosion)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(regex_deeply_nested_groups)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(regex_many_lazy_groups)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
