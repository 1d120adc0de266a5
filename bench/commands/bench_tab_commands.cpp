// The two commands that read a whole file or filter a whole store: how long
// they take, and how long the calling (window) thread is held by dispatch.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <boost/json/object.hpp>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "../lines/varied_lines.hpp"
#include "command_api/command_services.hpp"
#include "desktop/bridge_message.hpp"
#include "event/event_sink.hpp"
#include "lib/command_dispatcher.hpp"
#include "lib/harness.hpp"
#include "lib/line_output.hpp"
#include "lib/runtime_runner.hpp"
#include "log_store.hpp"
#include "runtime/runtime.hpp"
#include "source_manager.hpp"
#include "tabs/manager.hpp"

namespace {

using namespace tarnwick;
using Clock = std::chrono::steady_clock;

class NullSink final : public event::EventSink {
  public:
    void emit(std::string_view, event::Payload) override {}
};

struct Bench {
    Bench() : global(5000), runner(runtime) {
        services.global_log_store = &global;
        services.aggregation_interval = std::make_shared<tabs::AggregationInterval>(
            std::chrono::nanoseconds(std::chrono::hours(1)));
        tabs::TabEnvironment env{&runtime, std::make_shared<NullSink>(), util::system_clock()};
        services.tab_manager = tabs::make_shared_guarded<std::optional<tabs::TabManager>>(
            tabs::TabManager(env, source_manager::SourceManager(runtime), tabs::kDefaultTabLogLimit,
                             services.aggregation_interval));
        manager = *services.tab_manager->value;
    }

    // Dispatches and waits for the answer; returns (held, total) in ms. With
    // `reply`, the answer is also written as the window's bridge writes it.
    std::pair<double, double> call(std::string_view command, boost::json::object args,
                                   std::string* reply = nullptr) {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        const auto start = Clock::now();
        dispatcher.dispatch(command, std::move(args), "main", [&](command_api::CommandResult r) {
            if (!r)
                std::abort();
            if (reply)
                *reply = desktop::reply_ok(*r);
            std::lock_guard lock(m);
            done = true;
            cv.notify_one();
        });
        const auto returned = Clock::now();
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return done; });
        const auto answered = Clock::now();
        auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
        return {ms(returned - start), ms(answered - start)};
    }

    void wait_for_count(const std::string& tab, std::uint64_t n) {
        while (manager->get_stats(tab)->log_count < n)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    runtime::Runtime runtime;
    log_store::LogStore global;
    lib::RuntimeRunner runner;
    command_api::CommandServices services;
    std::optional<tabs::TabManager> manager;
    lib::CommandDispatcher dispatcher{services, runner};
};

void BM_ImportFileContent50MB(benchmark::State& state) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("tarnwick-bench-import-" + std::to_string(::getpid()) + ".log");
    std::size_t lines = 0;
    {
        std::ofstream out(path);
        std::string line;
        std::size_t bytes = 0;
        while (bytes < (50u << 20)) {
            line = R"({"level":"info","message":"request handled","user":"u)" +
                   std::to_string(lines % 977) + R"(","duration_ms":)" +
                   std::to_string(lines % 500) + "}\n";
            out << line;
            bytes += line.size();
            ++lines;
        }
    }
    Bench b;
    double held = 0;
    int round = 0;
    for (auto _ : state) {
        const std::string tab = "import-" + std::to_string(round++);
        (void)b.manager->create_tab(tab, std::nullopt, std::nullopt);
        auto [h, total] = b.call("import_file_content", {{"tabId", tab}, {"path", path.string()}});
        held = std::max(held, h);
        state.SetIterationTime(total / 1000.0);
        (void)b.manager->close_tab(tab);
    }
    state.counters["main_thread_held_ms_max"] = held;
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines));
    state.SetBytesProcessed(state.iterations() * (50 << 20));
    std::filesystem::remove(path);
}
BENCHMARK(BM_ImportFileContent50MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_QueryLogsWindowOver100kEntries(benchmark::State& state) {
    Bench b;
    const std::string tab = "query";
    (void)b.manager->create_tab(tab, std::nullopt, 100000);
    for (int i = 0; i < 100000; ++i) {
        const std::string line = R"({"level":")" + std::string(i % 10 == 0 ? "error" : "info") +
                                 R"(","message":"line )" + std::to_string(i) + R"("})";
        (void)b.manager->push_log(tab, server::log_entry::LogEntry(server::log_entry::Raw{line}));
    }
    b.wait_for_count(tab, 100000);
    double held = 0;
    for (auto _ : state) {
        auto [h, total] = b.call("query_logs_window",
                                 {{"tabId", tab}, {"query", "level:\"error\""}, {"limit", 200}});
        held = std::max(held, h);
        state.SetIterationTime(total / 1000.0);
    }
    state.counters["main_thread_held_ms_max"] = held;
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_QueryLogsWindowOver100kEntries)->UseManualTime()->Unit(benchmark::kMillisecond);

// A whole window of 10 000 entries answered and written as the reply text:
// what the front end waits for when it pages through a full tab.
void BM_QueryLogsWindowReplyOf10kEntries(benchmark::State& state) {
    Bench b;
    const std::string tab = "reply";
    (void)b.manager->create_tab(tab, std::nullopt, 10000);
    for (int i = 0; i < 10000; ++i) {
        const std::string line = R"({"level":"info","message":"request )" + std::to_string(i) +
                                 R"( handled","user":"u)" + std::to_string(i % 97) +
                                 R"(","duration_ms":)" + std::to_string(i % 500) + "}";
        (void)b.manager->push_log(tab, server::log_entry::LogEntry(server::log_entry::Raw{line}));
    }
    b.wait_for_count(tab, 10000);
    std::string reply;
    for (auto _ : state) {
        auto [h, total] = b.call("query_logs_window", {{"tabId", tab}, {"limit", 10000}}, &reply);
        (void)h;
        state.SetIterationTime(total / 1000.0);
    }
    state.counters["reply_bytes"] = static_cast<double>(reply.size());
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_QueryLogsWindowReplyOf10kEntries)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// A full tab of a million varied JSON lines, kept for the benchmarks below.
Bench& full_tab() {
    static Bench* b = [] {
        auto* bench = new Bench;
        (void)bench->manager->create_tab("full", std::nullopt, 1'000'000);
        const bench::VariedLines lines;
        for (std::uint64_t n = 0; n < 1'000'000; ++n)
            (void)bench->manager->push_log(
                "full", server::log_entry::LogEntry(server::log_entry::Raw{lines.json(n)}));
        bench->wait_for_count("full", 1'000'000);
        return bench;
    }();
    return *b;
}

// The commands over a full tab of a million entries as the front end and
// agents send them: a field query through the field summary, and windows of
// a large limit with a field query, a free-text term and a text that is no
// query (the plain-text search). Items are stored entries read.
void BM_FullTabCommand(benchmark::State& state, std::string_view command, std::string_view query,
                       std::uint64_t limit) {
    Bench& b = full_tab();
    std::string reply;
    for (auto _ : state) {
        boost::json::object args{{"tabId", "full"}, {"messageField", "message"}, {"query", query}};
        if (command == "query_logs_window")
            args["limit"] = limit;
        auto [h, total] = b.call(command, std::move(args), &reply);
        (void)h;
        state.SetIterationTime(total / 1000.0);
    }
    state.counters["reply_MB"] = static_cast<double>(reply.size()) / 1e6;
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK_CAPTURE(BM_FullTabCommand, aggregate_fields_field_query, "aggregate_fields",
                  R"(level="error")", 0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FullTabCommand, aggregate_fields_free_text, "aggregate_fields", "timeout", 0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FullTabCommand, aggregate_fields_plain_text_search, "aggregate_fields",
                  "timeout (", 0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FullTabCommand, query_logs_window_field_query, "query_logs_window",
                  R"(level="error")", 1'000'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FullTabCommand, query_logs_window_free_text, "query_logs_window", "timeout",
                  1'000'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FullTabCommand, query_logs_window_plain_text_search, "query_logs_window",
                  "timeout (", 1'000'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FullTabCommand, query_logs_window_field_query_page, "query_logs_window",
                  R"(level="error")", 200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The large window's reply as the harness sends it, from the command's call
// until its line is written out (into /dev/null, so that no reader's speed
// counts): streamed while its text is written (the window of every match is
// filtered and written in one pass), or joined into one text and copied
// into the reply line. "answered_ms" is the time until the command answered,
// i.e. before the first byte could go out. Items are stored entries read.
void BM_FullTabWindowHarnessReply(benchmark::State& state, bool streamed) {
    Bench& b = full_tab();
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    double answered = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        {
            lib::LineOutput out(null_fd);
            std::mutex m;
            std::condition_variable cv;
            bool done = false;
            b.dispatcher.dispatch(
                "query_logs_window",
                {{"tabId", "full"},
                 {"messageField", "message"},
                 {"query", R"(level="error")"},
                 {"limit", 1'000'000}},
                "main", [&](command_api::CommandResult r) {
                    if (!r)
                        std::abort();
                    answered +=
                        std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                    if (streamed)
                        lib::write_reply(out, "1", std::move(r));
                    else
                        out.write(lib::reply_line("1", json::Answer::written(r->to_text())),
                                  lib::LineKind::Reply);
                    std::lock_guard lock(m);
                    done = true;
                    cv.notify_one();
                });
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return done; });
            lock.unlock();
            out.close();
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    ::close(null_fd);
    state.counters["answered_ms"] = answered / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK_CAPTURE(BM_FullTabWindowHarnessReply, streamed, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FullTabWindowHarnessReply, joined, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Taking the records of the full tab at one moment, as a scan over all of
// them does first: the serial front of a query over the whole tab.
void BM_FullTabSnapshotRecords(benchmark::State& state) {
    Bench& b = full_tab();
    const auto context = b.manager->get_context("full");
    if (!context)
        std::abort();
    for (auto _ : state) {
        auto records = context->store().snapshot_records();
        benchmark::DoNotOptimize(records.size());
    }
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_FullTabSnapshotRecords)->Unit(benchmark::kMillisecond);

}  // namespace
