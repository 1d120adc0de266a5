/*
 * Checks a bounded event channel from both ends: senders that find it full wait, receivers that
 * find it empty wait, and a close wakes both. Coroutines on a two-worker runtime do the sending
 * and receiving, while the test thread watches them through atomic counters and futures with time
 * limits. An event sent as a name and data comes out as finished event stream text. Short sleeps
 * give a task time to reach its waiting point before the next step.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "mcp/event_channel.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"

using namespace tarnwick;
using namespace std::chrono_literals;
using mcp::EventChannel;

namespace {

/// Sends events with the data "FIRST", "FIRST+1", ... on a task each; each
/// outcome is counted.
struct Senders {
    // Atomic because tasks on several workers count here while the test thread reads.
    std::atomic<int> sent{0};
    std::atomic<int> refused{0};

    // The tasks keep a plain pointer to this object, so it has to outlive them. With a task per
    // event the order of arrival is not fixed; use spawn_in_order where order matters.
    void spawn(runtime::Runtime& rt, const std::shared_ptr<EventChannel>& channel, int first,
               int count) {
        for (int i = first; i < first + count; ++i) {
            runtime::spawn(rt, "sender", [this, channel, i]() -> runtime::Task<void> {
                if (co_await channel->send("e", std::to_string(i)))
                    ++sent;
                else
                    ++refused;
            });
        }
    }

    /// One task sending `count` events in order, one after the other.
    void spawn_in_order(runtime::Runtime& rt, const std::shared_ptr<EventChannel>& channel,
                        int count) {
        // Awaiting each send before starting the next makes the queue order equal to the counting
        // order, which the draining loop of a later test depends on.
        runtime::spawn(rt, "sender", [this, channel, count]() -> runtime::Task<void> {
            for (int i = 0; i < count; ++i) {
                if (co_await channel->send("e", std::to_string(i)))
                    ++sent;
                else
                    ++refused;
            }
        });
    }

    bool wait_for(int total, std::chrono::seconds limit) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (sent + refused < total && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        // Equality, not at least: more outcomes than expected also makes the wait fail.
        return sent + refused == total;
    }
};

// Bridges a coroutine receive to the test thread. Three results are possible: the event text,
// nullopt from a closed channel, or the marker text when the limit passes, so a hang cannot be
// mistaken for a close.
std::optional<std::string> receive_one(runtime::Runtime& rt,
                                       const std::shared_ptr<EventChannel>& channel,
                                       std::chrono::seconds limit = 10s) {
    // Shared with the task, so that a receive finishing after the time limit still has a live
    // promise to fill.
    auto result = std::make_shared<std::promise<std::optional<std::string>>>();
    auto future = result->get_future();
    runtime::spawn(rt, "receiver", [channel, result]() -> runtime::Task<void> {
        result->set_value(co_await channel->receive());
    });
    if (future.wait_for(limit) != std::future_status::ready)
        return "(no answer)";
    return future.get();
}

}  // namespace

TEST(EventChannel, SendersParkedOnAFullChannelFailOnceItCloses) {
    // A stream whose client stopped reading fills its channel; when the
    // client then leaves, the senders waiting for room must learn it.
    runtime::Runtime rt({.worker_threads = 2});
    auto channel = std::make_shared<EventChannel>();
    Senders senders;
    senders.spawn(rt, channel, 0, static_cast<int>(EventChannel::kCapacity));
    ASSERT_TRUE(senders.wait_for(EventChannel::kCapacity, 10s));
    EXPECT_EQ(senders.sent, static_cast<int>(EventChannel::kCapacity));

    // Five senders beyond the capacity, none of which may finish yet; the pause below gives a
    // wrongly admitted one time to be counted.
    senders.spawn(rt, channel, 1000, 5);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(senders.sent + senders.refused, static_cast<int>(EventChannel::kCapacity))
        << "a send went through a full channel";

    channel->close();
    ASSERT_TRUE(senders.wait_for(EventChannel::kCapacity + 5, 10s))
        << "senders waiting on a full channel were not woken by its close";
    EXPECT_EQ(senders.refused, 5);
    // And a later send fails at once, as does a receive.
    senders.spawn(rt, channel, 2000, 1);
    // The capacity, the five parked senders and this late one make up the total.
    ASSERT_TRUE(senders.wait_for(EventChannel::kCapacity + 6, 10s));
    EXPECT_EQ(senders.refused, 6);
    // The events queued before the close were never taken, yet the receive returns nullopt:
    // closing drops what is still waiting.
    EXPECT_EQ(receive_one(rt, channel), std::nullopt);
}

// Fills the channel in a known order, parks two more senders, and takes events one at a time to
// see that each one taken makes room for exactly one.
TEST(EventChannel, EachEventTakenLetsOneWaitingSenderIn) {
    runtime::Runtime rt({.worker_threads = 2});
    auto channel = std::make_shared<EventChannel>();
    Senders senders;
    senders.spawn_in_order(rt, channel, static_cast<int>(EventChannel::kCapacity));
    ASSERT_TRUE(senders.wait_for(EventChannel::kCapacity, 10s));
    senders.spawn(rt, channel, 1000, 2);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(receive_one(rt, channel), "event: e\ndata: 0\n\n");
    // The wait wants exactly one more outcome, so both parked senders slipping in on a single
    // receive would normally show up here.
    ASSERT_TRUE(senders.wait_for(EventChannel::kCapacity + 1, 10s));
    EXPECT_EQ(receive_one(rt, channel), "event: e\ndata: 1\n\n");
    ASSERT_TRUE(senders.wait_for(EventChannel::kCapacity + 2, 10s));
    EXPECT_EQ(senders.sent, static_cast<int>(EventChannel::kCapacity) + 2);
    // The rest come out in the order they went in.
    for (int i = 2; i < static_cast<int>(EventChannel::kCapacity); ++i)
        ASSERT_EQ(receive_one(rt, channel), "event: e\ndata: " + std::to_string(i) + "\n\n");
}

TEST(EventChannel, AWaitingReceiveGetsTheNextEventOrTheClose) {
    runtime::Runtime rt({.worker_threads = 2});
    auto channel = std::make_shared<EventChannel>();
    auto first = std::make_shared<std::promise<std::optional<std::string>>>();
    auto second = std::make_shared<std::promise<std::optional<std::string>>>();
    auto first_done = first->get_future();
    auto second_done = second->get_future();
    // One task makes both receives in turn, so the second starts waiting only after the first has
    // delivered its event.
    runtime::spawn(rt, "receiver", [channel, first, second]() -> runtime::Task<void> {
        first->set_value(co_await channel->receive());
        second->set_value(co_await channel->receive());
    });
    // Lets the receive park on the empty channel first; otherwise the send might find no one
    // waiting and the wake-up path would go untested.
    std::this_thread::sleep_for(50ms);
    Senders senders;
    senders.spawn(rt, channel, 7, 1);
    ASSERT_EQ(first_done.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(first_done.get(), "event: e\ndata: 7\n\n");
    std::this_thread::sleep_for(50ms);
    channel->close();
    ASSERT_EQ(second_done.wait_for(10s), std::future_status::ready)
        << "a receive waiting on an empty channel was not ended by its close";
    EXPECT_EQ(second_done.get(), std::nullopt);
}
