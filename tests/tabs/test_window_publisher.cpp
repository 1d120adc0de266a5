/*
 * Checks which window updates reach the sink and how long background ones are told to wait. The
 * first test passes a Background that only records each job and its delay, so the test runs the
 * jobs by hand and can slip other updates in between. Sequence numbers decide what is stale, and
 * the totals show which snapshots went out.
 */
#include <gtest/gtest.h>

#include "recording_sink.hpp"
#include "tabs/window_update.hpp"

using namespace tarnwick;
using namespace tarnwick::tabs;

namespace {

WindowSnapshot snapshot(std::uint64_t sequence, std::uint64_t total) {
    WindowSnapshot s;
    s.sequence = sequence;
    s.unfiltered_total = total;
    return s;
}

std::vector<std::int64_t> totals(const test_support::RecordingSink& sink) {
    std::vector<std::int64_t> out;
    for (const auto& p : sink.payloads("tab-window-updated"))
        out.push_back(p.at("unfilteredTotal").to_number<std::int64_t>());
    return out;
}

}  // namespace

// Counts through the pointer each time the snapshot is really gathered, so the counter must
// outlive the returned function.
WindowPublisher::Gather later(std::uint64_t sequence, std::uint64_t total, int* gathered) {
    return [=]() -> std::optional<WindowSnapshot> {
        ++*gathered;
        return snapshot(sequence, total);
    };
}

TEST(WindowPublisher, WaitingUpdateIsGatheredOnceAndOlderOnesAreDropped) {
    auto sink = std::make_shared<test_support::RecordingSink>();
    auto clock = std::make_shared<util::ManualClock>();
    std::vector<std::function<void()>> jobs;
    std::vector<std::chrono::nanoseconds> delays;
    auto publisher = std::make_shared<WindowPublisher>(
        "t1", sink,
        [&](std::function<void()> job, std::chrono::nanoseconds delay) {
            jobs.push_back(std::move(job));
            delays.push_back(delay);
        },
        clock);
    int gathered = 0;
    publisher->send_later(later(1, 10, &gathered));
    publisher->send_later(later(2, 20, &gathered));  // the same waiting update
    ASSERT_EQ(jobs.size(), 1U) << "one background job drains everything";
    EXPECT_EQ(gathered, 0) << "nothing is gathered on the asking thread";
    publisher->send_now(snapshot(4, 40));
    publisher->send_later(later(3, 30, &gathered));  // older than what went out
    // One gather serves all three requests, and its snapshot is dropped because 4 has already gone
    // out.
    jobs[0]();
    EXPECT_EQ(gathered, 1);
    EXPECT_EQ(totals(*sink), (std::vector<std::int64_t>{40}));
    clock->advance(std::chrono::milliseconds(10));
    publisher->send_later(later(5, 50, &gathered));
    ASSERT_EQ(jobs.size(), 2U);
    EXPECT_EQ(delays[0], std::chrono::nanoseconds(0));
    // 10 of the 16 ms have passed, so 6 remain.
    EXPECT_EQ(delays[1], std::chrono::milliseconds(6)) << "background updates 16 ms apart";
    // Sends although the clock has not moved: waiting out the delay is left to the Background.
    jobs[1]();
    EXPECT_EQ(totals(*sink), (std::vector<std::int64_t>{40, 50}));
    // Asked for while being written: the drainer comes back after the gap.
    publisher->send_later(later(6, 60, &gathered));
    ASSERT_EQ(jobs.size(), 3U);
    EXPECT_EQ(delays[2], std::chrono::milliseconds(16));
}

TEST(WindowPublisher, WithoutBackgroundSendsAtOnce) {
    auto sink = std::make_shared<test_support::RecordingSink>();
    // With an empty Background, each send_later gathers and sends before it returns, with no gap
    // between updates.
    auto publisher = std::make_shared<WindowPublisher>("t1", sink, WindowPublisher::Background{});
    int gathered = 0;
    publisher->send_later(later(1, 1, &gathered));
    publisher->send_later(later(2, 2, &gathered));
    EXPECT_EQ(totals(*sink), (std::vector<std::int64_t>{1, 2}));
}
