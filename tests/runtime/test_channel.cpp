/*
 * Checks the channel in its unbounded and bounded forms, and the tasks that a Runtime runs, by
 * passing items between threads and coroutines. A test makes a sender and receiver pair, moves one
 * end into a thread or task, and reads the other end while it tracks order, sum or queue depth.
 * Dropping an end is part of the protocol: the receiver sees the end of the stream once the
 * senders are gone, and a sender fails once the receiver is gone. Tasks report through a
 * std::promise, and the test waits on its future with a time limit, so a lost wake-up shows as a
 * failure and not as a hang.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/channel.hpp"
#include "runtime/channel_async.hpp"
#include "runtime/spawn.hpp"

using namespace tarnwick::runtime;

TEST(Channel, TryReceiveSeesItemsThenEmptyThenDisconnected) {
    auto [tx, rx] = make_channel<int>();
    ASSERT_TRUE(tx.send(1));
    ASSERT_TRUE(tx.send(2));
    int v = 0;
    EXPECT_EQ(rx.try_receive(v), ReceiveStatus::Item);
    EXPECT_EQ(v, 1);
    {
        auto clone = tx;
        // The move leaves tx without a hold on the channel, so the closing brace drops both
        // remaining senders. With a copy here, tx would live on and the last try_receive could not
        // report Disconnected.
        auto moved = std::move(tx);
        ASSERT_TRUE(clone.send(3));
    }  // every sender is gone, but queued items still come out first
    EXPECT_EQ(rx.try_receive(v), ReceiveStatus::Item);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(rx.try_receive(v), ReceiveStatus::Item);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(rx.try_receive(v), ReceiveStatus::Disconnected);
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
    auto [tx, rx] = make_channel<std::string>();
    EXPECT_FALSE(tx.is_closed());
    { auto gone = std::move(rx); }
    auto sent = tx.send("x");
    // An assertion that stops the test, because error() is read next and has a meaning only for a
    // failed send.
    ASSERT_FALSE(sent);
    EXPECT_EQ(to_string(sent.error()), "sending on a closed channel");
    EXPECT_TRUE(tx.is_closed());
}

TEST(Channel, BlockingReceiveWakesOnItemsAndOnTheLastSenderLeaving) {
    auto [tx, rx] = make_channel<int>();
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 20000;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        // The init capture gives each thread a sender of its own, which goes away when the
        // thread's function object is destroyed. The channel thus stays open until the slowest
        // producer has ended.
        producers.emplace_back([tx = tx, p] {
            for (int i = 0; i < kPerProducer; ++i)
                ASSERT_TRUE(tx.send(p * kPerProducer + i));
        });
    }
    { auto drop = std::move(tx); }
    // Starts at -1 so that producer 0's first item, 0, already counts as greater.
    std::vector<int> last(kProducers, -1);
    long count = 0;
    // The result is empty only when the queue has run dry and no sender is left. That is why the
    // test's own tx is dropped beforehand: while it lived, this loop would wait for ever after the
    // last item.
    while (auto item = rx.receive_blocking()) {
        // The value carries its producer: 45000 / 20000 gives producer 2, whose index i was then
        // 5000. Items of different producers may interleave freely, so order is checked for each
        // producer alone.
        const int p = *item / kPerProducer;
        EXPECT_GT(*item, last[p]);  // per-producer order holds
        last[p] = *item;
        ++count;
    }
    for (auto& t : producers)
        t.join();
    EXPECT_EQ(count, kProducers * kPerProducer);
}

TEST(Channel, AwaitingReceiverGetsEveryItemAndTheEnd) {
    Runtime runtime({.worker_threads = 2});
    auto [tx, rx] = make_channel<int>();
    std::promise<long> total;
    spawn(runtime, "receiver", [rx = std::move(rx), &total]() mutable -> Task<void> {
        long sum = 0;
        // Ends on an empty item, which comes after the producer thread has finished and its
        // sender, the only one, is destroyed.
        while (auto item = co_await receive(rx))
            sum += *item;
        total.set_value(sum);
    });
    std::thread producer([tx = std::move(tx)] {
        for (int i = 1; i <= 1000; ++i) {
            ASSERT_TRUE(tx.send(i));
            // The pauses let the receiver run dry now and then, so that it has to suspend and be
            // woken and does not merely empty a full queue.
            if (i % 100 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    producer.join();
    auto fut = total.get_future();
    // Must stop the test on a timeout, since get() would otherwise block without limit.
    ASSERT_EQ(fut.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(fut.get(), 500500);
}

TEST(Runtime, AbortEndsATaskAtItsNextPauseAndRunsTheHookAtOnce) {
    Runtime runtime({.worker_threads = 2});
    std::atomic<bool> hook_ran{false};
    std::atomic<int> ticks{0};
    auto handle = spawn(
        runtime, "ticker",
        [&]() -> Task<void> {
            // The loop has no exit of its own, so the task can finish only through abort().
            for (;;) {
                co_await sleep_for(std::chrono::milliseconds(5));
                ++ticks;
            }
        },
        [&] { hook_ran = true; });
    // Two ticks show that the task has gone through its pause and come back, so the abort hits a
    // running loop and not a task that has yet to start.
    while (ticks < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    handle.abort();
    // Read with no wait in between: the hook has to have run by the time abort() returns, whereas
    // the end of the task itself may come later.
    EXPECT_TRUE(hook_ran);
    // Polls for about two seconds at least (1000 times 2 ms), far longer than the task's pause of
    // 5 ms.
    for (int i = 0; i < 1000 && !handle.is_finished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(handle.is_finished());
}

TEST(Runtime, RunBlockingReturnsTheValueOnTheTask) {
    Runtime runtime({.worker_threads = 2, .blocking_threads = 1});
    std::promise<int> result;
    spawn(runtime, "offload", [&]() -> Task<void> {
        // The co_await yields what the lambda returned, and the promise is set only after the task
        // has resumed with it.
        const int v = co_await run_blocking(runtime, [] { return 41 + 1; });
        result.set_value(v);
    });
    auto fut = result.get_future();
    ASSERT_EQ(fut.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(fut.get(), 42);
}

TEST(BoundedChannel, WaitingProducerIsHeldToTheCapacityAndLosesNothing) {
    auto [tx, rx] = make_channel<int>(4);
    constexpr int kItems = 2000;
    std::thread producer([tx = std::move(tx)] {
        for (int i = 0; i < kItems; ++i)
            ASSERT_TRUE(tx.send_waiting(i));
    });
    std::size_t deepest = 0;
    int expected = 0;
    for (;;) {
        // Sampled before the receive, while the item about to be taken still counts.
        deepest = std::max(deepest, rx.size());
        int v = -1;
        const auto status = rx.try_receive(v);
        // Disconnected is reported only after the queued items are out, so leaving here cannot
        // skip any of them. An empty queue with a live producer just yields and tries again.
        if (status == ReceiveStatus::Disconnected)
            break;
        if (status == ReceiveStatus::Item)
            EXPECT_EQ(v, expected++);
        else
            std::this_thread::yield();
    }
    producer.join();
    EXPECT_EQ(expected, kItems);
    // Four waiting plus at most the four the receiver took last.
    EXPECT_LE(deepest, 8U);
}

TEST(BoundedChannel, SendAllWaitingSendsABatchLargerThanTheCapacity) {
    auto [tx, rx] = make_channel<int>(3);
    std::thread producer([tx = std::move(tx)] {
        std::vector<int> batch;
        for (int i = 0; i < 100; ++i)
            batch.push_back(i);
        // With 100 items and room for 3, the call has to wait many times over while the receiver
        // makes room. It takes the items out of the batch, which is empty afterwards.
        ASSERT_TRUE(tx.send_all_waiting(batch));
        EXPECT_TRUE(batch.empty());
    });
    std::vector<int> got;
    while (auto v = rx.receive_blocking())
        got.push_back(*v);
    producer.join();
    ASSERT_EQ(got.size(), 100U);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(got[static_cast<std::size_t>(i)], i);
}

TEST(BoundedChannel, AWaitingProducerLearnsThatTheReceiverHasGone) {
    auto [tx, rx] = make_channel<int>(1);
    // Fills the single place, so the next waiting send finds no room.
    ASSERT_TRUE(tx.send_waiting(1));
    std::promise<bool> result;
    std::thread producer([&result, tx = std::move(tx)] {
        result.set_value(static_cast<bool>(tx.send_waiting(2)));  // full: waits
    });
    // Gives the producer time to get into its wait. Should it be late, its send meets a channel
    // without a receiver and fails just the same, so the result does not depend on the timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    { auto gone = std::move(rx); }
    auto fut = result.get_future();
    ASSERT_EQ(fut.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(fut.get());
    producer.join();
}

TEST(BoundedChannel, SendsThatMustNotWaitGoPastTheCapacity) {
    auto [tx, rx] = make_channel<int>(2);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(tx.send(i));
    std::vector<int> more{5, 6};
    ASSERT_TRUE(tx.send_all(more));
    // Five single sends and a batch of two make 7 in a channel of capacity 2: send and send_all
    // neither wait nor refuse when it is full.
    EXPECT_EQ(rx.size(), 7U);
}

TEST(BoundedChannel, AnAwaitingProducerIsSuspendedUntilThereIsRoom) {
    Runtime runtime({.worker_threads = 1});
    auto [tx, rx] = make_channel<int>(8);
    std::promise<bool> done;
    spawn(runtime, "producer", [tx = std::move(tx), &done]() mutable -> Task<void> {
        bool all_sent = true;
        for (int round = 0; round < 50; ++round) {
            std::vector<int> batch;
            for (int i = 0; i < 20; ++i)
                batch.push_back(round * 20 + i);
            // Each batch of 20 exceeds the capacity of 8, so the task has to suspend within a
            // batch. After a failure the && skips the remaining sends and all_sent stays false.
            all_sent = all_sent && static_cast<bool>(co_await send_all(tx, batch));
        }
        done.set_value(all_sent);
    });
    // A receiver on a plain thread, slower than the producer.
    std::size_t deepest = 0;
    long sum = 0;
    int count = 0;
    // Counts to 50 times 20 items and does not wait for Disconnected. The values are 0 to 999,
    // whose sum is 499500.
    while (count < 1000) {
        deepest = std::max(deepest, rx.size());
        int v = 0;
        if (rx.try_receive(v) == ReceiveStatus::Item) {
            sum += v;
            ++count;
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
    auto fut = done.get_future();
    ASSERT_EQ(fut.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(fut.get());
    EXPECT_EQ(sum, 999L * 1000 / 2);
    // Twice the capacity, by the same reckoning as for the blocking producer: 8 waiting plus at
    // most 8 the receiver took last.
    EXPECT_LE(deepest, 16U);
}

TEST(BoundedChannel, AnAwaitingProducerFailsOnceTheReceiverHasGone) {
    Runtime runtime({.worker_threads = 1});
    auto [tx, rx] = make_channel<int>(2);
    std::promise<bool> done;
    spawn(runtime, "producer", [tx = std::move(tx), &done]() mutable -> Task<void> {
        std::vector<int> batch{1, 2, 3, 4};
        const bool sent = static_cast<bool>(co_await send_all(tx, batch));
        done.set_value(sent);
    });
    // Two of the four items fill the channel, so the producer still has 3 and 4 to send when the
    // receiver goes.
    while (rx.size() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    { auto gone = std::move(rx); }
    auto fut = done.get_future();
    ASSERT_EQ(fut.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(fut.get());
}

TEST(Channel, AProducerThatWaitsUntilDrainedKeepsOneBatchWaitingOfAnyChannel) {
    Runtime runtime({.worker_threads = 1});
    // Unbounded: the count of items never holds the producer back, the wait does.
    auto [tx, rx] = make_channel<int>();
    std::promise<void> done;
    spawn(runtime, "producer", [tx = std::move(tx), &done]() mutable -> Task<void> {
        for (int round = 0; round < 50; ++round) {
            // Has to come before the batch is sent: it holds the task until the earlier items have
            // been taken, so no more than one batch of 20 is queued at a time.
            co_await drained(tx);
            std::vector<int> batch;
            for (int i = 0; i < 20; ++i)
                batch.push_back(round * 20 + i);
            (void)co_await send_all(tx, batch);
        }
        done.set_value();
    });
    std::size_t deepest = 0;
    long sum = 0;
    int count = 0;
    std::vector<int> taken;
    while (count < 1000) {
        deepest = std::max(deepest, rx.size());
        // Cleared on each pass, or the items of earlier passes would be added to sum and count
        // again.
        taken.clear();
        if (rx.try_receive_all(taken) == ReceiveStatus::Item) {
            for (int v : taken)
                sum += v;
            count += static_cast<int>(taken.size());
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
    auto fut = done.get_future();
    ASSERT_EQ(fut.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(sum, 999L * 1000 / 2);
    EXPECT_LE(deepest, 20U);
    // A receiver that has gone ends the wait as well.
    auto [tx2, rx2] = make_channel<int>();
    // The item is never received, so the queue does not drain and only the loss of the receiver
    // can end the wait below.
    ASSERT_TRUE(tx2.send(1));
    std::promise<void> ended;
    spawn(runtime, "waiter", [tx2 = std::move(tx2), &ended]() mutable -> Task<void> {
        co_await drained(tx2);
        ended.set_value();
    });
    { auto gone = std::move(rx2); }
    EXPECT_EQ(ended.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}
