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

TEST(WindowPublisher, WaitingUpdateIsReplacedAndOlderOnesAreDropped) {
    auto sink = std::make_shared<test_support::RecordingSink>();
    std::vector<std::function<void()>> jobs;
    auto publisher = std::make_shared<WindowPublisher>(
        "t1", sink, [&](std::function<void()> job) { jobs.push_back(std::move(job)); });
    publisher->send_later(snapshot(1, 10));
    publisher->send_later(snapshot(2, 20));  // replaces the first, still waiting
    ASSERT_EQ(jobs.size(), 1U) << "one background job drains everything";
    publisher->send_now(snapshot(4, 40));
    publisher->send_later(snapshot(3, 30));  // older than what went out
    jobs[0]();
    EXPECT_EQ(totals(*sink), (std::vector<std::int64_t>{40}));
    publisher->send_later(snapshot(5, 50));
    ASSERT_EQ(jobs.size(), 2U);
    jobs[1]();
    EXPECT_EQ(totals(*sink), (std::vector<std::int64_t>{40, 50}));
}

TEST(WindowPublisher, WithoutBackgroundSendsAtOnce) {
    auto sink = std::make_shared<test_support::RecordingSink>();
    auto publisher = std::make_shared<WindowPublisher>("t1", sink, WindowPublisher::Background{});
    publisher->send_later(snapshot(1, 1));
    publisher->send_later(snapshot(2, 2));
    EXPECT_EQ(totals(*sink), (std::vector<std::int64_t>{1, 2}));
}
