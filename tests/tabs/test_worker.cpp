#include <gtest/gtest.h>

#include <thread>

#include "recording_sink.hpp"
#include "runtime/runtime.hpp"
#include "tabs/worker.hpp"

using namespace tarnwick;
using namespace tarnwick::tabs;
using namespace std::chrono_literals;
namespace le = tarnwick::server::log_entry;

namespace {

struct Harness {
    explicit Harness(std::uint64_t limit = 10000, runtime::Runtime* runtime = nullptr)
        : tab(std::make_shared<TabState>("t1", "Tab", limit, sink, interval, clock,
                                         WindowPublisher::Background{}, runtime)) {}

    std::shared_ptr<test_support::RecordingSink> sink =
        std::make_shared<test_support::RecordingSink>();
    std::shared_ptr<util::ManualClock> clock = std::make_shared<util::ManualClock>();
    std::shared_ptr<AggregationInterval> interval =
        std::make_shared<AggregationInterval>(std::chrono::nanoseconds(5s));
    std::shared_ptr<TabState> tab;
    TabWorker worker{tab};

    void push(std::string line, std::optional<std::string> source = std::nullopt) {
        worker.on_item(le::SourcedLogEntry{std::move(source), le::Raw{std::move(line)}});
    }
    std::size_t updates() const { return sink->count("tab-window-updated"); }
    boost::json::value last_window() const {
        return sink->payloads("tab-window-updated").back().at("window");
    }
};

// A regex processor and the pipeline of the one step that runs it.
struct OneStepPipeline {
    log_parser::LogProcessor processor;
    log_parser::LogPipeline pipeline;
};

OneStepPipeline one_step_pipeline(std::string name, std::string pattern) {
    OneStepPipeline p;
    p.processor.id = *Uuid::parse("0b7e6f7c-52a4-4b5e-9f7e-2f1a3c4d5e6f");
    p.processor.name = std::move(name);
    p.processor.config = log_parser::RegexConfig{std::move(pattern)};
    p.pipeline.id = Uuid::random_v4();
    p.pipeline.steps.push_back(log_parser::LogPipelineStep{});
    p.pipeline.steps.back().processor_id = p.processor.id;
    return p;
}

}  // namespace

TEST(TabWorker, StoresJsonAndPlainWithArrivalTime) {
    Harness h;
    h.push(R"({"level":"info","ts":1})");
    h.push("plain words  ");
    const auto logs = h.tab->store.get_all_logs();
    ASSERT_EQ(logs.size(), 2U);
    EXPECT_EQ(logs[0].at("Json").at("value").at("level"), "info");
    EXPECT_EQ(logs[0].at("_received_at"), "2024-01-01T10:00:00+00:00");
    EXPECT_FALSE(logs[0].as_object().contains("_source"));
    EXPECT_EQ(logs[1].at("Plain"), "plain words");
    EXPECT_EQ(h.tab->stats.copy(), (TabStats{2, 1000, 0, std::nullopt}));
}

TEST(TabWorker, StoredTextIsTheGenericTextOfTheParsedLine) {
    // The worker writes a line's stored text itself; it must be exactly the
    // text of the value the line parses to, with its stamps and id.
    struct Case {
        const char* label;
        std::string line;
    };
    std::string long_line = R"({"ts":1,"m":")";
    for (int i = 0; i < 300; ++i)
        long_line += R"(k=\"v\" \\ )";
    long_line += R"("})";
    const Case cases[] = {
        {"object, keys unsorted, nested", R"({"ts":"x","b":{"z":1,"a":[true,null,-3]},"a":12.5})"},
        {"numbers",
         R"({"ts":1,"big":18446744073709551615,"neg":-9223372036854775808,"d":1e300,"f":0.1,"e":1E2})"},
        {"escapes", R"({"ts":1,"m":"q\"b\\ \n\t \u0001 \u00e9 \/ \ud83d\ude00 )"
                    "\xC3\xA9\"}"},
        {"duplicate keys", R"({"ts":1,"a":1,"a":2})"},
        {"quoted JSON", R"("{\"ts\":1,\"a\":\"b\"}")"},
        {"a string", R"("just text")"},
        {"an array", "[1,2,3]"},
        {"a number", "42  "},
        {"date and time", R"({"date":" 2024-01-01 ","time":"10:00:00","m":1})"},
        {"plain with trailing blanks", "plain words \t "},
        {"plain with quotes and controls", "say \"hi\"\t\x01 back\\slash"},
        {"plain, not ASCII", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"invalid UTF-8", "bad \xFF byte"},
        {"too deep", std::string(200, '[') + std::string(200, ']')},
        {"long line", long_line},
    };
    Harness h;
    h.clock->set_utc(Timestamp(std::chrono::sys_days(std::chrono::year(2024) / 3 / 9)) + 10h +
                     123456us);
    h.tab->subscriptions.set(
        {tarnwick::source_manager::Tcp{9000}, tarnwick::source_manager::Udp{9001}});
    for (const auto& c : cases) {
        for (const bool sourced : {false, true}) {
            h.push(c.line, sourced ? std::optional<std::string>("tcp:9000") : std::nullopt);
            const auto stored = h.tab->store.snapshot().back();
            boost::json::object want = le::LogEntry::parse(c.line).into_object();
            want.emplace("_received_at", "2024-03-09T10:00:00.123456+00:00");
            if (sourced)
                want.emplace("_source", "tcp:9000");
            const auto expected = log_store::LogStore::make_record(stored->id(), std::move(want));
            EXPECT_EQ(stored->json(), expected->json()) << c.label << (sourced ? ", sourced" : "");
            // And what filters know of it without reading it.
            EXPECT_EQ(stored->signature(), expected->signature()) << c.label;
            EXPECT_EQ(stored->kind(), expected->kind()) << c.label;
            EXPECT_EQ(stored->text_size(), stored->json().size()) << c.label;
            EXPECT_EQ(stored->is_ascii(), expected->is_ascii()) << c.label;
        }
    }
}

TEST(TabWorker, SourceStampOnlyWithTwoOrMoreSources) {
    Harness h;
    h.tab->subscriptions.set({tarnwick::source_manager::Tcp{9000}});
    h.push("a", "tcp:9000");
    h.tab->subscriptions.set(
        {tarnwick::source_manager::Tcp{9000}, tarnwick::source_manager::Udp{9001}});
    h.push("b", "tcp:9000");
    h.push("c");  // pushed directly: no source
    const auto logs = h.tab->store.get_all_logs();
    EXPECT_FALSE(logs[0].as_object().contains("_source"));
    EXPECT_EQ(logs[1].at("_source"), "tcp:9000");
    EXPECT_FALSE(logs[2].as_object().contains("_source"));
}

TEST(TabWorker, BurstNeverLeavesMoreThan256Unannounced) {
    Harness h;
    std::uint64_t announced_total = 0;
    for (int i = 0; i < 1000; ++i) {
        h.push("line " + std::to_string(i));
        EXPECT_LE(h.worker.pending(), 255U);
    }
    // No time passed: only the forced updates at every 256th entry.
    EXPECT_EQ(h.updates(), 3U);
    for (const auto& p : h.sink->payloads("tab-window-updated"))
        announced_total = p.at("unfilteredTotal").to_number<std::uint64_t>();
    EXPECT_EQ(announced_total, 768U);
    EXPECT_EQ(h.worker.pending(), 232U);

    // Idle passes announce the rest only once 16 ms have passed.
    h.clock->advance(10ms);
    EXPECT_EQ(h.worker.on_idle(), TabWorker::IdleOutcome::Pause);
    EXPECT_EQ(h.updates(), 3U);
    h.clock->advance(6ms);
    h.worker.on_idle();
    EXPECT_EQ(h.updates(), 4U);
    EXPECT_EQ(h.last_window().at("total"), 1000);
    h.clock->advance(100ms);
    h.worker.on_idle();
    EXPECT_EQ(h.updates(), 4U) << "nothing pending, nothing sent";
}

TEST(TabWorker, ThrottleIs16msWithoutQueryAnd100msWithOne) {
    for (const bool with_query : {false, true}) {
        Harness h;
        if (with_query)
            h.tab->query_state.set(QueryState{"level:error", {}});
        // A steady stream, one line per millisecond for a second.
        for (int i = 0; i < 1010; ++i) {
            h.clock->advance(1ms);
            h.push("line");
        }
        const std::size_t expected = with_query ? 10 : 63;
        EXPECT_EQ(h.updates(), expected) << (with_query ? "query" : "no query");
        // Once the stream stops the rest goes out after 16 ms, query or not.
        h.clock->advance(16ms);
        h.worker.on_idle();
        EXPECT_EQ(h.updates(), expected + 1);
    }
}

TEST(TabWorker, DisconnectAnnouncesPendingEntries) {
    Harness h;
    h.push("a");
    h.push("b");
    const auto before = h.updates();
    h.worker.on_disconnected();
    EXPECT_EQ(h.updates(), before + 1);
    EXPECT_EQ(h.last_window().at("total"), 2);
    h.worker.on_disconnected();
    EXPECT_EQ(h.updates(), before + 1) << "nothing pending";
}

TEST(TabWorker, AggregatesAtMostOncePerInterval) {
    Harness h;
    h.push("a");
    EXPECT_EQ(h.sink->count("fields-aggregated"), 0U);
    h.clock->advance(5s);
    h.push("b");
    h.push("c");
    EXPECT_EQ(h.sink->count("fields-aggregated"), 1U);
    EXPECT_EQ(h.sink->payloads("fields-aggregated")[0].at("tabId"), "t1");
}

TEST(TabWorker, AQuietSourceStillGetsItsLastBurstAggregated) {
    Harness h;
    h.push(R"({"level":"info"})");
    h.clock->advance(4s);
    h.worker.on_idle();
    EXPECT_EQ(h.sink->count("fields-aggregated"), 0U) << "within the interval";
    h.clock->advance(1s);
    h.worker.on_idle();
    ASSERT_EQ(h.sink->count("fields-aggregated"), 1U);
    EXPECT_TRUE(
        h.sink->payloads("fields-aggregated")[0].at("fields").as_object().contains("level"));
    h.clock->advance(10s);
    h.worker.on_idle();
    EXPECT_EQ(h.sink->count("fields-aggregated"), 1U) << "nothing new, nothing sent";
}

TEST(TabWorker, UnparsedLinesFeedAutoDetection) {
    Harness h;
    for (int i = 0; i < 10; ++i)
        h.push("unparsed " + std::to_string(i));
    const auto changes = h.sink->payloads("auto-detect-status-changed");
    ASSERT_EQ(changes.size(), 10U);  // idle to collecting, then each new count
    EXPECT_EQ(changes[0].at("status").at("sampleCount"), 1);
    const auto ready = h.sink->payloads("auto-detect-ready");
    ASSERT_EQ(ready.size(), 1U);
    EXPECT_EQ(ready[0], (boost::json::object{{"tabId", "t1"}, {"sampleCount", 10}}));
    h.push("unparsed 3");  // a repeat adds nothing and sends nothing
    EXPECT_EQ(h.sink->count("auto-detect-status-changed"), 10U);
}

TEST(TabWorker, AggregationCountsStoredFields) {
    Harness h;
    h.tab->hidden_fields.set({"secret"});
    h.push(R"({"level":"info","secret":1,"ts":1})");
    h.push(R"({"level":"error","ts":2})");
    h.clock->advance(5s);
    h.push(R"({"level":"info","ts":3})");
    const auto payloads = h.sink->payloads("fields-aggregated");
    ASSERT_EQ(payloads.size(), 1U);
    const auto& level = payloads[0].at("fields").at("level").as_array();
    ASSERT_EQ(level.size(), 2U);
    EXPECT_EQ(level[0], (boost::json::object{{"count", 2}, {"value", "info"}}));
    EXPECT_FALSE(payloads[0].at("fields").as_object().contains("secret"));
    EXPECT_EQ(h.tab->aggregation_cache.copy().at("level").size(), 2U);
}

TEST(TabWorker, LargeLinesAgainAndAgain) {
    // Lines larger than the worker's arena make it grow; it must keep working.
    Harness h;
    std::string big = R"({"ts":1,"blob":")" + std::string(40000, 'x') + R"("})";
    for (int i = 0; i < 300; ++i)
        h.push(big);
    EXPECT_EQ(h.tab->store.len(), 300U);
    std::size_t seen = 0;
    for (int round = 0; round < 20; ++round)
        seen +=
            h.tab->store.filter([](const boost::json::value& v) { return v.is_object(); }).size();
    EXPECT_EQ(seen, 6000U);
}

class TabWorkerSpread : public ::testing::TestWithParam<bool> {};

// With and without a pipeline whose processor parses some of the lines.
INSTANTIATE_TEST_SUITE_P(Pipeline, TabWorkerSpread, ::testing::Bool());

TEST_P(TabWorkerSpread, ABatchWrittenOnSeveralThreadsIsStoredAsLineByLine) {
    // A large batch is written by the runtime's workers; what is stored and
    // announced must be what the worker alone stores, in the same order, with
    // ids in arrival order.
    const bool with_pipeline = GetParam();
    std::vector<std::string> lines;
    for (int i = 0; i < 700; ++i) {
        switch (i % 6) {
            case 5:
                lines.push_back("WARN: disk " + std::to_string(i) + " nearly full");
                break;
            case 0:
                lines.push_back(R"({"level":"info","ts":1,"n":)" + std::to_string(i) + "}");
                break;
            case 1:
                lines.push_back("plain line " + std::to_string(i) + " \t");
                break;
            case 2:
                lines.push_back(R"({"m":")" + std::string(3000, 'x') + R"(","ts":1})");
                break;
            case 3:
                lines.push_back("bad \xFF byte " + std::to_string(i));
                break;
            default:
                lines.push_back(R"("{\"ts\":1,\"inner\":)" + std::to_string(i) + R"(}")");
                break;
        }
    }
    runtime::Runtime rt({.worker_threads = 4});
    Harness alone(500);
    Harness spread(500, &rt);
    const auto [levels, pipeline] =
        one_step_pipeline("levels", R"(^(?P<level>[A-Z]+): (?P<msg>.*)$)");
    for (Harness* h : {&alone, &spread}) {
        h->tab->subscriptions.set(
            {tarnwick::source_manager::Tcp{9000}, tarnwick::source_manager::Udp{9001}});
        if (with_pipeline) {
            h->tab->pipeline.value = pipeline;
            h->tab->processors.value = {{levels.id, levels}};
        }
        std::vector<le::SourcedLogEntry> batch;
        for (std::size_t i = 0; i < lines.size(); ++i)
            batch.push_back(
                {i % 2 ? std::optional<std::string>("udp:9001") : std::nullopt, le::Raw{lines[i]}});
        h->worker.on_items(batch);
    }

    const auto want = alone.tab->store.snapshot();
    const auto got = spread.tab->store.snapshot();
    ASSERT_EQ(got.size(), 500U);
    ASSERT_EQ(want.size(), got.size());
    const auto counter = [](const log_store::LogRef& r) {
        return std::stoull(r->id().substr(r->id().rfind('-') + 1));
    };
    // The ids differ in their time of day alone.
    const auto text = [](const log_store::LogRef& r) {
        return r->json().substr(0, r->json().rfind(R"("id":)"));
    };
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(counter(got[i]), 201 + i);  // the 200 oldest were cut
        EXPECT_EQ(text(got[i]), text(want[i])) << "entry " << i;
        EXPECT_EQ(got[i]->signature(), want[i]->signature()) << "entry " << i;
        EXPECT_EQ(got[i]->kind(), want[i]->kind()) << "entry " << i;
    }
    EXPECT_EQ(spread.updates(), alone.updates());
    EXPECT_EQ(spread.worker.pending(), alone.worker.pending());
    const auto parsed = std::count_if(got.begin(), got.end(), [](const log_store::LogRef& r) {
        return r->json().starts_with(R"({"Structured":)");
    });
    EXPECT_EQ(parsed > 0, with_pipeline);
}

// Batches handed on one after the other are read on the runtime's threads
// and stored in arrival order with ids in that order, none lost, however
// the threads finish; a pipeline set while some are on their way reads
// those again by the pipeline they are stored under.
TEST(TabWorker, LinesReadBesideTheWorkerAreStoredInArrivalOrder) {
    runtime::Runtime rt({.worker_threads = 4});
    Harness h(100000, &rt);
    const auto [tagged, pipeline] = one_step_pipeline("tagged", R"(^tag (?P<n>\d+)$)");

    constexpr int kBatches = 60;
    int n = 0;
    for (int b = 0; b < kBatches; ++b) {
        std::vector<le::SourcedLogEntry> batch;
        const int size = 1 + (b * 37) % 700;
        for (int i = 0; i < size; ++i, ++n) {
            std::string line = n % 3 == 0   ? R"({"n":)" + std::to_string(n) + "}"
                               : n % 3 == 1 ? "tag " + std::to_string(n)
                                            : "plain " + std::to_string(n);
            batch.push_back({std::nullopt, le::Raw{std::move(line)}});
        }
        h.worker.dispatch(batch);
        EXPECT_TRUE(batch.empty());
        if (b == kBatches / 2) {
            // As the tab's commands set a pipeline: under each part's lock.
            {
                std::unique_lock lock(h.tab->processors.mutex);
                h.tab->processors.value = {{tagged.id, tagged}};
                h.tab->parsing_generation.fetch_add(1);
            }
            std::unique_lock lock(h.tab->pipeline.mutex);
            h.tab->pipeline.value = pipeline;
            h.tab->parsing_generation.fetch_add(1);
        }
    }
    h.worker.on_disconnected();
    EXPECT_FALSE(h.worker.in_flight());
    const auto stored = h.tab->store.snapshot();
    ASSERT_EQ(stored.size(), static_cast<std::size_t>(n));
    bool parsed_late = false;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        EXPECT_EQ(stored[i]->counter(), i + 1) << "entry " << i;
        const std::string raw(stored[i]->raw());
        EXPECT_NE(raw.find(std::to_string(i)), std::string::npos) << raw << " at " << i;
        if (stored[i]->kind() == log_store::EntryKind::Structured)
            parsed_late = true;
    }
    EXPECT_TRUE(parsed_late) << "lines stored after the change are read by the new pipeline";
    // The last ones are read by it whatever was on its way meanwhile.
    EXPECT_EQ(stored.back()->kind(), log_store::EntryKind::Plain);
    EXPECT_EQ(stored[stored.size() - 2]->kind(), log_store::EntryKind::Structured);
}

// Long lines are cut into chunks by their bytes, and what is handed on and
// not yet stored stays within its byte bound whenever the worker takes more:
// a burst of 1 MiB lines costs the bound, not the burst, beside the store.
TEST(TabWorker, LongLinesHandedOnStayWithinTheBytesInFlight) {
    runtime::Runtime rt({.worker_threads = 4});
    Harness h(40, &rt);
    const std::string filler(1 << 20, 'x');
    constexpr int kBatches = 12;
    constexpr int kLines = 16;
    int n = 0;
    for (int b = 0; b < kBatches; ++b) {
        std::vector<le::SourcedLogEntry> batch;
        for (int i = 0; i < kLines; ++i, ++n)
            batch.push_back({std::nullopt, le::Raw{std::to_string(n) + " " + filler}});
        h.worker.dispatch(batch);
        EXPECT_LE(h.worker.bytes_in_flight(), kMaxBytesInFlight) << "batch " << b;
    }
    h.worker.on_disconnected();
    EXPECT_EQ(h.worker.bytes_in_flight(), 0U);
    const auto stored = h.tab->store.snapshot();
    ASSERT_EQ(stored.size(), 40U);
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const std::size_t line = static_cast<std::size_t>(n) - stored.size() + i;
        EXPECT_EQ(stored[i]->counter(), line + 1);
        EXPECT_EQ(stored[i]->raw(), std::to_string(line) + " " + filler) << "entry " << i;
    }
}

// Lines handed on while the runtime's thread that read the last ones is on
// its way out are read all the same: nothing waits for a next line (or the
// end of the input) to be stored. A burst followed by silence is the
// common case, so each round waits for its lines without handing on more.
TEST(TabWorker, LinesHandedOnAreStoredWithoutMoreArriving) {
    runtime::Runtime rt({.worker_threads = 4});
    Harness h(1'000'000, &rt);
    constexpr std::size_t kRounds = 2000;
    for (std::size_t round = 0; round < kRounds; ++round) {
        std::vector<le::SourcedLogEntry> batch;
        for (int i = 0; i < 2; ++i)
            batch.push_back({std::nullopt, le::Raw{"line " + std::to_string(round)}});
        h.worker.dispatch(batch);
        const std::size_t want = 2 * (round + 1);
        // A real wait: the lines are read on other threads. Far longer than
        // two lines take under any load.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while ((h.tab->store.len() < want || h.worker.in_flight()) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_EQ(h.tab->store.len(), want) << "round " << round << " was never stored";
        // The next lines come a little later each round, so that some come
        // while the thread that read these is on its way out.
        volatile std::size_t spun = 0;
        for (std::size_t spin = 0; spin < (round % 100) * 4; ++spin)
            spun = spin;
        (void)spun;
    }
    h.worker.on_disconnected();
}
