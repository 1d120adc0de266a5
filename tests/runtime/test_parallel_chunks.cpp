/*
 * Checks that ParallelChunks does each item of a range once, shared between the owning thread and
 * helpers on a Runtime's workers. The owner may await single items in order while later chunks are
 * still under way, and finish() then waits for the rest and rethrows a failure. The tests cover
 * odd sizes, workers that are all busy and a chunk that throws.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "runtime/parallel_chunks.hpp"
#include "runtime/runtime.hpp"

using namespace tarnwick::runtime;

namespace {

// Runs `count` items in chunks and checks, at each awaited item, that it and
// all before it are done; returns how often each item was done.
std::vector<int> walk(Runtime* runtime, std::size_t count, std::size_t chunk, std::size_t helpers) {
    // Sized once here, as atomics can be neither copied nor moved; for the same reason the counts
    // are loaded into a plain vector at the end.
    std::vector<std::atomic<int>> times(count);
    ParallelChunks work(runtime, count, chunk, helpers, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            times[i].fetch_add(1);
    });
    for (std::size_t i = 0; i < count; ++i) {
        work.await_item(i);
        // Exactly 1 is expected: 0 would mean that await_item returned too early, 2 that a chunk
        // was handed out twice.
        EXPECT_EQ(times[i].load(), 1) << "item " << i << " awaited before it was done";
    }
    work.finish();
    std::vector<int> out;
    for (auto& t : times)
        out.push_back(t.load());
    return out;
}

}  // namespace

TEST(ParallelChunks, EveryItemIsDoneOnceAndBeforeItIsAwaited) {
    Runtime rt({.worker_threads = 4});
    struct Case {
        Runtime* runtime;
        std::size_t count, chunk, helpers;
    };
    // Covers a short last chunk (33 items in chunks of 32 leave one over), no items, a chunk size
    // of 0, no helpers and no runtime at all.
    const Case cases[] = {
        {&rt, 1000, 32, 4}, {&rt, 33, 32, 4}, {&rt, 1, 32, 4},  {&rt, 0, 32, 4},
        {&rt, 100, 1, 8},   {&rt, 100, 0, 2}, {&rt, 500, 7, 0}, {nullptr, 500, 32, 4},
    };
    for (const auto& c : cases) {
        const auto times = walk(c.runtime, c.count, c.chunk, c.helpers);
        EXPECT_EQ(std::count(times.begin(), times.end(), 1), static_cast<long>(c.count))
            << c.count << " items in chunks of " << c.chunk;
    }
}

TEST(ParallelChunks, TheOwnerDoesAllWhenEveryWorkerIsBusy) {
    // Both workers are held elsewhere: the owner must not wait for them.
    Runtime rt({.worker_threads = 2});
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> held{0};
    for (int i = 0; i < 2; ++i)
        boost::asio::post(rt.context(), [&, released] {
            held.fetch_add(1);
            released.wait();
        });
    // Both workers must be stuck before the work is made, or a free one could take a chunk and
    // raise elsewhere.
    while (held.load() < 2)
        std::this_thread::yield();
    const auto owner = std::this_thread::get_id();
    std::atomic<int> elsewhere{0};
    ParallelChunks work(&rt, 64, 4, 2, [&](std::size_t, std::size_t) {
        if (std::this_thread::get_id() != owner)
            elsewhere.fetch_add(1);
    });
    // Has to return while the workers are still held, which it can do only if the owner runs all
    // 16 chunks itself.
    work.finish();
    EXPECT_EQ(elsewhere.load(), 0);
    release.set_value();  // the late helpers then find nothing left to do
}

TEST(ParallelChunks, AFailureIsRethrownOnceEveryChunkHasEnded) {
    Runtime rt({.worker_threads = 4});
    std::atomic<int> chunks{0};
    ParallelChunks work(&rt, 100, 10, 3, [&](std::size_t begin, std::size_t) {
        chunks.fetch_add(1);
        // Chunks begin at 0, 10 and so on to 90, so just the sixth one throws. All ten are still
        // expected to run.
        if (begin == 50)
            throw std::runtime_error("chunk at 50");
    });
    EXPECT_THROW(work.finish(), std::runtime_error);
    EXPECT_EQ(chunks.load(), 10);
    work.finish();  // reported once
}
