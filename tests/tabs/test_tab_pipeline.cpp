/*
 * Feeds log lines to a tab and checks what its store holds afterwards. Harness calls a TabWorker
 * on the test's own thread with a clock moved by hand, so grouping times are exact and nothing has
 * to be waited for. ContextHarness builds a whole TabContext on a runtime with the system clock.
 * Lines sent to it are handled on other threads, so those tests poll the store or the joiner
 * before they assert. The reparse tests and the last one add entries to a store directly where
 * they need shapes that ingestion would not give them.
 */
#include <gtest/gtest.h>

#include <thread>

#include "log_store_reparse.hpp"
#include "recording_sink.hpp"
#include "tabs/context.hpp"
#include "tabs/worker.hpp"

using namespace tarnwick;
using namespace tarnwick::tabs;
using namespace tarnwick::log_parser;
using namespace std::chrono_literals;
namespace le = tarnwick::server::log_entry;
namespace bj = boost::json;

namespace {

// The id is fixed because the expected JSON below spells it out. "ERROR: disk full" gives level
// "ERROR" and msg "disk full"; a line that does not begin with capitals and a colon does not
// match.
LogProcessor level_processor() {
    LogProcessor p;
    p.id = *Uuid::parse("0b7e6f7c-52a4-4b5e-9f7e-2f1a3c4d5e6f");
    p.name = "levels";
    p.config = RegexConfig{R"(^(?P<level>[A-Z]+): (?P<msg>.*)$)"};
    return p;
}

// The step names its processor by id alone, so the caller must also put the processor into the
// tab's map.
LogPipeline pipeline_with(const LogProcessor& p, std::optional<MultilineRule> rule = {}) {
    LogPipeline pipeline;
    pipeline.id = Uuid::random_v4();
    LogPipelineStep s;
    s.processor_id = p.id;
    s.stop_on_success = true;
    pipeline.steps.push_back(s);
    pipeline.multiline_rule = std::move(rule);
    return pipeline;
}

// A line beginning with a digit opens a group and other lines join the open one, so "1 first" and
// "  more" become one entry.
MultilineRule digit_start(std::uint64_t timeout_ms = 100) {
    MultilineRule r;
    r.start_pattern = "^\\d";
    r.pattern_type = MultilinePatternType::Regex;
    r.timeout_ms = timeout_ms;
    return r;
}

// Members are initialised in the order they are declared: the tab takes the sink and clock, and
// the worker takes the tab, so keep this order.
struct Harness {
    std::shared_ptr<test_support::RecordingSink> sink =
        std::make_shared<test_support::RecordingSink>();
    std::shared_ptr<util::ManualClock> clock = std::make_shared<util::ManualClock>();
    std::shared_ptr<TabState> tab = std::make_shared<TabState>(
        "t1", "Tab", 10000, sink,
        std::make_shared<AggregationInterval>(std::chrono::nanoseconds(5s)), clock);
    TabWorker worker{tab};

    // Writes the tab's parts without taking their locks, which works because the worker runs only
    // when this same thread calls it.
    void use(const LogProcessor& p, std::optional<MultilineRule> rule = {}) {
        if (rule) {
            // Built before the rule is moved into the pipeline below. The result is dereferenced
            // unchecked, so pass only rules whose pattern compiles.
            tab->accumulator.value.emplace(
                *multiline_accumulator::StreamingMultilineAccumulator::create(*rule, clock));
        }
        tab->pipeline.value = pipeline_with(p, std::move(rule));
        tab->processors.value = {{p.id, p}};
    }
    void push(std::string line) { worker.on_item({std::nullopt, le::Raw{std::move(line)}}); }
    std::vector<bj::value> logs() const { return tab->store.get_all_logs(); }
};

// An entry that is not plain becomes "?", so it keeps its place in the list and shows up in a
// failed comparison.
std::vector<std::string> plain_texts(const std::vector<bj::value>& logs) {
    std::vector<std::string> out;
    for (const auto& v : logs) {
        if (const auto* p = v.as_object().if_contains("Plain"))
            out.emplace_back(p->as_string());
        else
            out.emplace_back("?");
    }
    return out;
}

}  // namespace

TEST(TabPipeline, MatchedLinesAreStoredStructured) {
    Harness h;
    const auto p = level_processor();
    h.use(p);
    h.push("ERROR: disk full");
    h.push("{\"ts\":1}");
    const auto logs = h.logs();
    ASSERT_EQ(logs.size(), 2U);
    auto first = logs[0].as_object();
    // The id and arrival time are taken out so that the rest can be compared as one exact text.
    first.erase("id");
    first.erase("_received_at");
    EXPECT_EQ(json::to_text(bj::value(first)),
              R"({"Structured":{"fields":{"level":"ERROR","msg":"disk full"},"format":"regex",)"
              R"("raw":"ERROR: disk full"},"parsed_by":"0b7e6f7c-52a4-4b5e-9f7e-2f1a3c4d5e6f",)"
              R"("parsed_by_name":"levels"})");
    EXPECT_TRUE(logs[1].as_object().contains("Json"));
    EXPECT_TRUE(logs[1].as_object().contains("_received_at"));
    EXPECT_EQ(h.sink->count("auto-detect-status-changed"), 0U);
    EXPECT_EQ(h.sink->count("auto-detect-ready"), 0U) << "a pipeline with steps never feeds it";
}

TEST(TabPipeline, LinesThatArriveTogetherAreStoredInArrivalOrder) {
    Harness h;
    h.use(level_processor());
    // Unmatched, matched and JSON lines mixed: stored by two different paths.
    const std::vector<std::string> lines = {"not a level line", "ERROR: disk full", R"({"ts":1})",
                                            "INFO: ok", "also plain"};
    std::vector<le::SourcedLogEntry> items;
    for (const auto& line : lines)
        items.push_back({std::nullopt, le::Raw{line}});
    h.worker.on_items(items);

    // An entry of none of the three kinds makes the last lookup throw, which fails the test.
    auto raw_of = [](const bj::object& o) {
        if (const auto* s = o.if_contains("Structured"))
            return std::string(s->at("raw").as_string());
        if (const auto* j = o.if_contains("Json"))
            return std::string(j->at("raw").as_string());
        return std::string(o.at("Plain").as_string());
    };
    std::vector<std::string> stored;
    for (const auto& v : h.logs())
        stored.push_back(raw_of(v.as_object()));
    EXPECT_EQ(stored, lines);
    std::lock_guard lock(h.tab->stats.mutex);
    EXPECT_EQ(h.tab->stats.value.log_count, lines.size());
}

TEST(TabPipeline, GroupsAreStoredAtTheNextStartOrAfterTheTimeOut) {
    Harness h;
    h.use(level_processor(), digit_start(100));
    // The digit opens a group and the indented line joins it, so nothing is stored yet.
    h.push("1 first");
    h.push("  more");
    EXPECT_EQ(h.tab->store.len(), 0U);
    // This start closes the first group and is then held itself, so the store grows by one entry,
    // not two.
    h.push("2 second");
    ASSERT_EQ(h.tab->store.len(), 1U);
    EXPECT_EQ(h.logs()[0].at("Plain"), "1 first\n  more");

    // The open group goes once its time-out passed and a 50 ms check runs.
    h.clock->advance(60ms);
    EXPECT_EQ(h.worker.on_idle(), TabWorker::IdleOutcome::Pause);  // check at 60: too early
    h.clock->advance(40ms);
    EXPECT_EQ(h.worker.on_idle(), TabWorker::IdleOutcome::Pause);  // 40 ms since last check
    // The clock is now at 110 ms: 50 ms after the check at 60, and the open group is older than
    // its 100 ms time-out, so both conditions are met.
    h.clock->advance(10ms);
    EXPECT_EQ(h.worker.on_idle(), TabWorker::IdleOutcome::Worked);
    EXPECT_EQ(h.tab->store.len(), 2U);

    h.push("3 third");
    // The clock has not moved since the push, so it is the disconnect that stores the held line.
    h.worker.on_disconnected();
    const auto logs = h.logs();
    ASSERT_EQ(logs.size(), 3U);
    // The whole object is compared, so a stray arrival time would fail; the generated id is copied
    // from the entry itself.
    EXPECT_EQ(logs[2], (bj::object{{"Plain", "3 third"}, {"id", logs[2].at("id")}}))
        << "flushed at the end without stamps";
}

namespace {

// The runtime comes first because the tab is given its address: members are destroyed in reverse,
// so it outlives the tab.
struct ContextHarness {
    runtime::Runtime runtime{{.worker_threads = 2}};
    std::shared_ptr<test_support::RecordingSink> sink =
        std::make_shared<test_support::RecordingSink>();
    TabContext tab = TabContext::create(
        TabEnvironment{&runtime, sink, util::system_clock()}, "t1", std::nullopt, 10000,
        std::make_shared<AggregationInterval>(std::chrono::nanoseconds(5s)));
};

// Polls every 2 ms and returns false after 20 s of real time, so a line that never arrives fails
// the test instead of hanging it.
bool wait_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Takes the lock because the worker may be adding lines on another thread. No joiner and an empty
// joiner both give 0.
std::size_t buffered(const TabContext& tab) {
    std::shared_lock lock(tab.state()->accumulator.mutex);
    const auto& joiner = tab.state()->accumulator.value;
    return joiner ? joiner->buffered_lines() : 0;
}

}  // namespace

TEST(TabPipeline, ChangingThePipelineStoresHeldLinesFirst) {
    ContextHarness h;
    const auto p = level_processor();
    h.tab.set_processors({{p.id, p}});
    // A minute's time-out keeps the group from expiring during the wait, so the entry seen later
    // comes from the change of pipeline.
    h.tab.set_pipeline(pipeline_with(p, digit_start(60'000)));
    ASSERT_TRUE(h.tab.sender().send({std::nullopt, le::Raw{"1 held"}}));
    ASSERT_TRUE(h.tab.sender().send({std::nullopt, le::Raw{"  also held"}}));
    // Both lines must be held before the pipeline changes, or the second could miss the group.
    ASSERT_TRUE(wait_until([&] { return buffered(h.tab) == 2; }));
    EXPECT_EQ(h.tab.store().len(), 0U);
    h.tab.set_pipeline(pipeline_with(p, digit_start()));
    // Asserted without waiting: the held group must be in the store by the time set_pipeline
    // returns.
    ASSERT_EQ(h.tab.store().len(), 1U);
    EXPECT_EQ(plain_texts(h.tab.store().get_all_logs()),
              std::vector<std::string>{"1 held\n  also held"});
}

TEST(TabPipeline, InvalidStartPatternLeavesNoJoinerButStepsStillParse) {
    ContextHarness h;
    const auto p = level_processor();
    h.tab.set_processors({{p.id, p}});
    MultilineRule bad = digit_start();
    // The group and the character class are never closed, so this does not compile as a regex.
    bad.start_pattern = "([";
    h.tab.set_pipeline(pipeline_with(p, bad));
    {
        std::shared_lock lock(h.tab.state()->accumulator.mutex);
        EXPECT_FALSE(h.tab.state()->accumulator.value.has_value());
    }
    EXPECT_TRUE(h.tab.get_pipeline().has_value());
    ASSERT_TRUE(h.tab.sender().send({std::nullopt, le::Raw{"WARN: one line"}}));
    ASSERT_TRUE(wait_until([&] { return h.tab.store().len() == 1; }));
    EXPECT_TRUE(h.tab.store().get_all_logs()[0].as_object().contains("parsed_by"));
}

TEST(TabPipeline, SettingAPipelineCancelsCollection) {
    ContextHarness h;
    // With no pipeline set, this line starts collection and causes the first status event; the
    // real pipeline below causes the second, back to idle.
    ASSERT_TRUE(h.tab.sender().send({std::nullopt, le::Raw{"unparsed"}}));
    ASSERT_TRUE(wait_until([&] { return h.tab.store().len() == 1; }));
    h.tab.set_pipeline(std::nullopt);
    EXPECT_EQ(h.sink->count("auto-detect-status-changed"), 1U) << "removing touches nothing";
    h.tab.set_pipeline(pipeline_with(level_processor()));
    const auto changes = h.sink->payloads("auto-detect-status-changed");
    ASSERT_EQ(changes.size(), 2U);
    EXPECT_EQ(changes[1].at("status"), (bj::object{{"type", "idle"}}));
}

TEST(TabPipeline, ReparseKeepsStampsAndSkipsEntriesWithoutText) {
    ContextHarness h;
    auto& store = h.tab.state()->store;
    // "then" is no time a clock would give, so finding it after the reparse proves the stamp was
    // carried over.
    store.add_log(
        bj::object{{"Raw", "{\"ts\":1}"}, {"_received_at", "then"}, {"_source", "tcp:1"}});
    store.add_log(bj::object{{"Raw", "plain"}});
    store.add_log(bj::object{{"Other", 1}});
    const auto p = level_processor();
    // Looks parsed already, but the tab has no pipeline, so the reparse must turn it back into
    // plain text and drop parsed_by.
    store.add_log(bj::object{
        {"Structured", {{"raw", "not a level"}, {"format", "regex"}, {"fields", bj::object{}}}},
        {"parsed_by", p.id.to_string()}});
    h.tab.state()->aggregation_cache.set({{"f", {1}}});
    // Three of the four entries count, as the one with only "Other" has no text to read.
    EXPECT_EQ(h.tab.reparse_logs(), 3U);
    const auto logs = store.get_all_logs();
    EXPECT_EQ(logs[0].at("Json").at("value"), (bj::object{{"ts", 1}}));
    EXPECT_EQ(logs[0].at("_received_at"), "then");
    EXPECT_EQ(logs[0].at("_source"), "tcp:1");
    EXPECT_EQ(logs[1].at("Plain"), "plain");
    EXPECT_EQ(logs[2].at("Other"), 1);
    EXPECT_EQ(logs[3].at("Plain"), "not a level");
    EXPECT_FALSE(logs[3].as_object().contains("parsed_by"));
    EXPECT_TRUE(h.tab.get_cached_aggregated_fields().empty());

    // With a pipeline of no steps every entry with text is left unparsed.
    LogPipeline empty;
    const auto count = log_store::reparse_all(store, empty, log_parser::pipeline::ProcessorMap{});
    EXPECT_EQ(count, 3U);
    EXPECT_EQ(store.get_all_logs()[1].at("Plain"), "plain");
    EXPECT_EQ(store.get_all_logs()[3].at("Plain"), "not a level");
}

TEST(TabPipeline, APipelineWithoutStepsLeavesEntriesUnparsedAtIngestionAndReparseAlike) {
    Harness h;
    const auto p = level_processor();
    LogPipeline empty;
    empty.id = Uuid::random_v4();
    // The processor is known to the tab but no step refers to it, so even "ERROR: disk full",
    // which it would match, stays plain.
    h.tab->pipeline.value = empty;
    h.tab->processors.value = {{p.id, p}};
    for (const char* line : {"ERROR: disk full", R"({"ts":1})", "plain text"})
        h.push(line);
    const auto ingested = h.logs();
    ASSERT_EQ(ingested.size(), 3U);
    EXPECT_EQ(ingested[0].at("Plain"), "ERROR: disk full");
    EXPECT_TRUE(ingested[1].as_object().contains("Json"));
    EXPECT_EQ(ingested[2].at("Plain"), "plain text");

    EXPECT_EQ(log_store::reparse_all(h.tab->store, h.tab->pipeline.value, h.tab->processors.value),
              3U);
    // Entries are compared whole, so ids and arrival times must survive the reparse too.
    EXPECT_EQ(h.logs(), ingested);
}

TEST(TabPipeline, UnparsedSamplesNewestFirstAndDistinct) {
    log_store::LogStore store(10);
    for (const char* t : {"x", "y", "x", "z"})
        store.add_log(bj::object{{"Plain", t}});
    // Read from the newest back, the store holds z, x, y, x, so a limit of two gives z and x.
    EXPECT_EQ(store.get_unparsed_logs(2), (std::vector<std::string>{"z", "x"}));
    EXPECT_TRUE(store.get_unparsed_logs(0).empty());
    log_store::LogStore parsed(10);
    parsed.add_log(bj::object{{"Raw", "a"}, {"parsed_by", "p"}});
    EXPECT_TRUE(parsed.get_unparsed_logs(5).empty());
    log_store::LogStore mixed(10);
    mixed.add_log(bj::object{{"Json", {{"raw", "j"}, {"value", 1}}}});
    mixed.add_log(bj::object{{"Structured", {{"raw", "s"}}}});
    // Its raw is a number, not a string, so this newest entry gives no sample and takes no place
    // in the result.
    mixed.add_log(bj::object{{"Json", {{"raw", 5}}}});
    EXPECT_EQ(mixed.get_unparsed_logs(5), (std::vector<std::string>{"s", "j"}));
}
