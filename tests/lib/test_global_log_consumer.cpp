/*
 * Feeds log entries to the global consumer and checks its three effects: the entry goes to the
 * writer, its JSON form goes to the store, and now and then an aggregation is published. Most
 * tests call the consumer step directly on their own thread with a clock moved by hand, so there
 * is nothing to wait for. The last one runs the real loop on a thread and ends it by closing the
 * channel.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>

#include "lib/global_log_consumer.hpp"
#include "runtime/channel.hpp"
#include "tabs/recording_sink.hpp"

namespace tarnwick::lib {
namespace {

using namespace tarnwick::command_api;

using namespace std::chrono_literals;
using server::log_entry::LogEntry;
using server::log_entry::Raw;

// Members are declared in the order they are needed: the state is built from the runtime and the
// clock. The callbacks capture this object's address, so it must not be copied or moved.
struct Fixture {
    runtime::Runtime runtime{runtime::RuntimeOptions{1, 1}};
    std::shared_ptr<util::ManualClock> clock = std::make_shared<util::ManualClock>();
    std::shared_ptr<test_support::RecordingSink> sink =
        std::make_shared<test_support::RecordingSink>();
    ServerState state;
    GlobalLogConsumerParts parts;
    std::vector<std::string> written;
    std::size_t aggregations = 0;

    Fixture() {
        auto [tx, rx] = runtime::make_channel<LogEntry>();
        // The start time comes from the manual clock, so intervals are measured from a moment the
        // test controls.
        state = ServerState::initial(runtime, tx, clock->steady_now());
        parts = consumer_parts(state, sink);
        parts.clock = clock;
        parts.write_log = [this](const LogEntry& e) -> Result<void> {
            written.push_back(std::get<Raw>(e.value).text);
            return ok;
        };
        // Reports how many values it was given, which lets a test read from the published fields
        // how much of the store was aggregated.
        parts.aggregate = [this](const std::vector<boost::json::value>& values) {
            ++aggregations;
            event::AggregatedFields fields;
            fields["count"] = {boost::json::value(values.size())};
            return fields;
        };
    }
    void feed(const std::string& text) { consume_global_entry(LogEntry(Raw{text}), parts); }
};

TEST(GlobalLogConsumer, EntriesArePipedAndStoredAsTheirJsonForm) {
    Fixture f;
    f.feed("first line");
    EXPECT_EQ(f.written, std::vector<std::string>{"first line"});
    const auto logs = f.state.log_store.get_all_logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].at("Raw"), "first line");
    EXPECT_EQ(f.sink->count(event::kFieldsAggregated), 0u);  // before one interval
}

TEST(GlobalLogConsumer, AggregatesAtMostOncePerIntervalWhenEntriesArrive) {
    Fixture f;
    for (int second = 1; second <= 12; ++second) {
        f.clock->advance(1s);
        f.feed("line " + std::to_string(second));
    }
    // At 5 s (exactly one interval counts) and at 10 s.
    EXPECT_EQ(f.aggregations, 2u);
    const auto payloads = f.sink->payloads(event::kFieldsAggregated);
    ASSERT_EQ(payloads.size(), 2u);
    EXPECT_TRUE(payloads[0].at("tabId").is_null());
    EXPECT_EQ(payloads[0].at("fields").at("count").at(0), 5);
    EXPECT_EQ(payloads[1].at("fields").at("count").at(0), 10);
    EXPECT_EQ(f.state.aggregated_fields->copy().at("count").at(0), 10);

    // A quiet channel sends nothing, however long it stays quiet.
    f.clock->advance(1h);
    // Moving the clock alone has no effect, because the elapsed time is looked at when an entry is
    // consumed.
    EXPECT_EQ(f.sink->count(event::kFieldsAggregated), 2u);
}

TEST(GlobalLogConsumer, ChangedIntervalTakesEffectAtTheNextEntry) {
    Fixture f;
    // Set after the consumer's parts were made, and still obeyed. Entry "a" comes at 1 s and
    // aggregates; "b" comes 500 ms later, under the interval, and does not.
    f.state.aggregation_interval->set(1s);
    f.clock->advance(1s);
    f.feed("a");
    f.clock->advance(500ms);
    f.feed("b");
    EXPECT_EQ(f.aggregations, 1u);
}

// The writer reports its own failures, spaced out (see the log writer's
// tests): the consumer adds no line per entry.
TEST(GlobalLogConsumer, AWriterFailureStillStoresTheEntryAndLogsNothingPerLine) {
    Fixture f;
    f.parts.write_log = [](const LogEntry&) -> Result<void> {
        return Err{std::string("disk full")};
    };
    std::ostringstream out;
    auto logger = std::make_shared<spdlog::logger>(
        "tarnwick", std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
    logger->set_level(spdlog::level::debug);
    logger->set_pattern("%l %v");
    auto previous = spdlog::default_logger();
    // The default logger is global to the process, so the old one is put back right after the
    // single entry, before any check.
    spdlog::set_default_logger(logger);
    f.feed("kept");
    spdlog::set_default_logger(previous);
    EXPECT_EQ(f.state.log_store.len(), 1u);
    EXPECT_EQ(out.str().find("disk full"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find(R"(debug -----got log: {"Raw":"kept"})"), std::string::npos)
        << out.str();
}

TEST(GlobalLogConsumer, ThreadEndsWhenEverySenderIsGone) {
    Fixture f;
    auto [tx, rx] = runtime::make_channel<LogEntry>();
    // The lambda is mutable because the receiver has to be moved out of its capture, which a const
    // capture would not allow.
    std::thread consumer([rx = std::move(rx), parts = f.parts]() mutable {
        global_log_consumer(std::move(rx), parts);
    });
    ASSERT_TRUE(tx.send(LogEntry(Raw{"x"})));
    ASSERT_TRUE(tx.send(LogEntry(Raw{"y"})));
    { auto gone = std::move(tx); }
    // The block above destroyed the last sender, which lets the loop end. Both entries must still
    // be stored, so what was queued is handled before the loop stops.
    consumer.join();
    EXPECT_EQ(f.state.log_store.len(), 2u);
}

}  // namespace
}  // namespace tarnwick::lib
