/*
 * Checks the state that gathers lines no parser understood, decides when detection should be
 * offered and remembers how the last attempt ended. The tests drive it through on_parse_failed and
 * the start, complete, cancel and reset calls, and mostly read it back as status JSON. Time comes
 * from a manual clock that moves when a test moves it, so limits can be checked to the
 * millisecond. The last test fixes the JSON of the event payloads.
 */
#include <gtest/gtest.h>

#include "tabs/auto_detect.hpp"

using namespace tarnwick::tabs;
using namespace tarnwick::tabs::auto_detect;
using namespace std::chrono_literals;
using tarnwick::json::write_text;

namespace {

struct Fixture {
    // Declared before `state`, which is built from it; members are initialised in this order.
    std::shared_ptr<tarnwick::util::ManualClock> clock =
        std::make_shared<tarnwick::util::ManualClock>();
    TabAutoDetectState state{clock};
    AutoDetectConfig config;

    // Feeds the half-open range [from, to) of distinct lines, so feed(0, 20) offers 20 new
    // samples.
    void feed(int from, int to) {
        for (int i = from; i < to; ++i)
            state.on_parse_failed("line " + std::to_string(i), config);
    }
    std::string status() const { return write_text(state.get_status()); }
};

}  // namespace

TEST(AutoDetectHash, SipHash13WithZeroKeys) {
    // Reference values from an independent SipHash-1-3 (zero keys).
    EXPECT_EQ(siphash13("a\xff"), 8186225505942432243ULL);
    EXPECT_EQ(siphash13("hello\xff"), 16156531084128653017ULL);
    // The same value as the line above: line_hash hashes the text followed by one 0xff byte.
    EXPECT_EQ(line_hash("hello"), 16156531084128653017ULL);
    EXPECT_EQ(samples_hash({"x", "y"}), 4339354201207603543ULL);
    // A single sample hashes like its line alone, so neither a count nor a separator goes into the
    // hash.
    EXPECT_EQ(samples_hash({"a"}), line_hash("a"));
}

TEST(AutoDetectState, FirstLineStartsCollecting) {
    Fixture f;
    EXPECT_EQ(f.status(), R"({"type":"idle"})");
    // True means the line was kept as a new sample.
    EXPECT_TRUE(f.state.on_parse_failed("one", f.config));
    EXPECT_EQ(f.status(),
              R"({"type":"collecting","sampleCount":1,"startedAt":"2024-01-01T10:00:00+00:00"})");
    // Time moves on before the repeat to show that startedAt stays at the first sample.
    f.clock->advance(2s);
    EXPECT_FALSE(f.state.on_parse_failed("one", f.config));  // repeat
    EXPECT_EQ(f.status(),
              R"({"type":"collecting","sampleCount":1,"startedAt":"2024-01-01T10:00:00+00:00"})");
}

TEST(AutoDetectState, AtMostTwentySamples) {
    Fixture f;
    f.feed(0, 20);
    // A distinct line, so it is refused for lack of room and not as a repeat.
    EXPECT_FALSE(f.state.on_parse_failed("another", f.config));
    EXPECT_EQ(f.state.samples().size(), 20U);
    EXPECT_NE(f.status().find("\"sampleCount\":20"), std::string::npos);
}

TEST(AutoDetectState, TriggerRules) {
    {
        Fixture f;
        f.feed(0, 2);
        f.clock->advance(1h);
        EXPECT_FALSE(f.state.should_trigger(f.config)) << "two samples never trigger";
    }
    {
        Fixture f;
        f.feed(0, 3);
        // The boundary is inclusive: 4999 ms is too early, and one more millisecond makes 5 s and
        // triggers.
        f.clock->advance(4999ms);
        EXPECT_FALSE(f.state.should_trigger(f.config)) << "three samples before 5 s";
        f.clock->advance(1ms);
        EXPECT_TRUE(f.state.should_trigger(f.config)) << "three samples at 5 s";
    }
    {
        Fixture f;
        // The clock is not moved here, so the number of samples alone decides.
        f.feed(0, 10);
        EXPECT_TRUE(f.state.should_trigger(f.config)) << "ten samples trigger at once";
    }
}

TEST(AutoDetectState, FailedDetectionIsNotOfferedAgainForTheSameSamples) {
    {
        Fixture f;
        // A full set of 20 can't take new samples, so its hash stays the same and the passing of
        // time is the one thing left that can lift the block.
        f.feed(0, 20);
        f.state.start();
        EXPECT_FALSE(f.state.should_trigger(f.config)) << "in progress";
        f.state.complete_failure("no match", true);
        EXPECT_EQ(f.status(), R"({"type":"failed","error":"no match","canRetry":true})");
        f.feed(20, 30);  // refused: full
        // 86399 s is one second short of 24 hours; the next second reaches the limit, which is
        // inclusive.
        f.clock->advance(86399s);
        EXPECT_FALSE(f.state.should_trigger(f.config));
        f.clock->advance(1s);
        EXPECT_TRUE(f.state.should_trigger(f.config));
    }
    {
        Fixture f;
        // 12 samples are past the ten that trigger at once, so age plays no part, and there is
        // still room for a thirteenth.
        f.feed(0, 12);
        f.state.start();
        f.state.complete_failure("no match", false);
        EXPECT_FALSE(f.state.should_trigger(f.config));
        EXPECT_TRUE(f.state.on_parse_failed("new line", f.config));
        EXPECT_TRUE(f.state.should_trigger(f.config)) << "a new sample changes the hash";
        EXPECT_EQ(f.status(), R"({"type":"failed","error":"no match","canRetry":false})")
            << "the count is kept only while collecting";
    }
    {
        Fixture f;
        f.feed(0, 12);
        f.state.complete_failure("x", true);
        // The attempt now lies 10 s in the future. That negative age must not pass for a day gone
        // by.
        f.clock->set_utc(f.clock->utc_now() - 10s);  // wall clock set back
        EXPECT_FALSE(f.state.should_trigger(f.config));
        f.state.clear_history();
        EXPECT_EQ(f.status(), R"({"type":"idle"})");
        // Clearing the history keeps the samples: all 12 are still there, so it triggers at once.
        EXPECT_TRUE(f.state.should_trigger(f.config));
    }
}

TEST(AutoDetectState, SuccessStopsCollecting) {
    Fixture f;
    f.feed(0, 4);
    f.state.complete_success(tarnwick::Uuid{}, "nginx");
    EXPECT_EQ(
        f.status(),
        R"({"type":"completed","processorName":"nginx","createdAt":"2024-01-01T10:00:00+00:00"})");
    // Even a line not seen before is refused once detection has completed.
    EXPECT_FALSE(f.state.on_parse_failed("fresh", f.config));
    // Forgets the last attempt but leaves the completed status; reset() is what drops the status
    // and the samples.
    f.state.clear_history();
    EXPECT_NE(f.status().find("completed"), std::string::npos);
    f.state.reset();
    EXPECT_EQ(f.status(), R"({"type":"idle"})");
    EXPECT_TRUE(f.state.samples().empty());
    EXPECT_FALSE(f.state.last_attempt().has_value());  // cleared above
    EXPECT_TRUE(f.state.on_parse_failed("fresh", f.config));
}

// The counterpart to the test above: without clear_history(), the attempt outlives a reset.
TEST(AutoDetectState, ResetKeepsLastAttempt) {
    Fixture f;
    f.feed(0, 4);
    f.state.complete_success(tarnwick::Uuid{}, "p");
    f.state.reset();
    EXPECT_TRUE(f.state.last_attempt().has_value());
    EXPECT_EQ(f.status(), R"({"type":"idle"})");
}

TEST(AutoDetectState, Disabling) {
    Fixture f;
    f.state.set_enabled(false);
    EXPECT_EQ(f.status(), R"({"type":"disabled"})");
    EXPECT_FALSE(f.state.on_parse_failed("x", f.config));
    EXPECT_FALSE(f.state.should_trigger(f.config));
    f.state.set_enabled(true);
    EXPECT_EQ(f.status(), R"({"type":"idle"})");
    f.feed(0, 1);
    // Enabling what is already enabled must not throw away the samples being collected.
    f.state.set_enabled(true);
    EXPECT_NE(f.status().find("collecting"), std::string::npos);
}

// cancel() tells whether there was anything to stop: false when idle, true while collecting or
// analysing. Cancelling also drops the samples.
TEST(AutoDetectState, Cancel) {
    Fixture f;
    EXPECT_FALSE(f.state.cancel());
    f.feed(0, 3);
    EXPECT_TRUE(f.state.cancel());
    EXPECT_EQ(f.status(), R"({"type":"idle"})");
    EXPECT_TRUE(f.state.samples().empty());
    f.state.start();
    EXPECT_TRUE(f.state.cancel());
}

TEST(AutoDetectPayloads, Golden) {
    // A default result is a failure, and its unset optional fields are left out of the JSON
    // instead of being written as null.
    AutoDetectResult failed;
    failed.error = "nothing matched";
    EXPECT_EQ(write_text(failed), R"({"success":false,"error":"nothing matched"})");
    // Filled by position; the two nullopt fields do not appear in the expected text below.
    AutoDetectResult ok{true,       "11111111-2222-3333-4444-555555555555",
                        "nginx",    std::nullopt,
                        "existing", std::nullopt,
                        95};
    EXPECT_EQ(
        write_text(AutoDetectCompleted{"t1", ok}),
        R"({"tabId":"t1","result":{"success":true,"processorId":"11111111-2222-3333-4444-555555555555",)"
        R"("processorName":"nginx","matchSource":"existing","matchRate":95}})");
    EXPECT_EQ(write_text(AutoDetectStatusChanged{"t1", status::Idle{}}),
              R"({"tabId":"t1","status":{"type":"idle"}})");
    EXPECT_EQ(write_text(AutoDetectReadyToTrigger{"t1", 10}), R"({"tabId":"t1","sampleCount":10})");
}
