/*
 * Checks that parallel_for runs each step of a loop once, on the caller and on idle workers of a
 * Runtime, or on the caller alone when there is no runtime. The call returns only after the steps
 * it handed to helpers have ended, and an exception from a step reaches the caller.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "runtime/parallel_for.hpp"
#include "runtime/runtime.hpp"

using namespace tarnwick;

TEST(ParallelFor, EveryStepRunsExactlyOnce) {
    runtime::Runtime rt({.worker_threads = 4});
    struct Case {
        std::size_t count, grain, helpers;
        bool with_runtime;
    };
    // The counts 15, 16 and 17 lie around a grain of 16. Other rows take no steps, a grain of 0,
    // no helpers and no runtime, and each must still run every step once.
    const Case cases[] = {
        {0, 16, 3, true},    {1, 16, 3, true},     {15, 16, 3, true},  {16, 16, 3, true},
        {17, 16, 3, true},   {1000, 7, 3, true},   {1000, 1, 8, true}, {1000, 0, 3, true},
        {1000, 16, 0, true}, {1000, 16, 3, false},
    };
    for (const auto& c : cases) {
        std::vector<std::atomic<int>> runs(c.count);
        runtime::parallel_for(c.with_runtime ? &rt : nullptr, c.count, c.grain, c.helpers,
                              [&](std::size_t i) { runs[i].fetch_add(1); });
        for (std::size_t i = 0; i < c.count; ++i)
            ASSERT_EQ(runs[i].load(), 1) << "step " << i << " of " << c.count << ", grain "
                                         << c.grain << ", helpers " << c.helpers;
    }
}

TEST(ParallelFor, IdleWorkersTakePartAndTheCallerWaitsForTheirSteps) {
    runtime::Runtime rt({.worker_threads = 4});
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> helped{false};
    std::atomic<int> finished{0};
    constexpr std::size_t kSteps = 64;
    runtime::parallel_for(&rt, kSteps, 1, 3, [&](std::size_t) {
        if (std::this_thread::get_id() != caller) {
            helped = true;
            // A slow helper step: the caller must not return before it ends.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } else {
            // The caller holds on until a helper has joined, or gives up.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!helped && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
        }
        // Comes last in the step, after the helper's sleep, so a call that returned too early
        // would leave the total below 64.
        finished.fetch_add(1);
    });
    EXPECT_TRUE(helped.load());
    EXPECT_EQ(finished.load(), static_cast<int>(kSteps));
}

TEST(ParallelFor, AThrowingStepEndsTheLoopAndIsThrownToTheCaller) {
    runtime::Runtime rt({.worker_threads = 4});
    // The cast gives both list elements the same type, which the loop needs to deduce the list.
    // The null pass checks the failure without helpers.
    for (runtime::Runtime* r : {&rt, static_cast<runtime::Runtime*>(nullptr)}) {
        std::atomic<int> ran{0};
        EXPECT_THROW(runtime::parallel_for(r, 10000, 4, 3,
                                           [&](std::size_t i) {
                                               ran.fetch_add(1);
                                               // Step 5 comes early among the 10000, so there is
                                               // plenty left to skip.
                                               if (i == 5)
                                                   throw std::runtime_error("step failed");
                                           }),
                     std::runtime_error);
        // A throw stops further steps from being handed out, so not all of them run; how many do
        // depends on the timing.
        EXPECT_LT(ran.load(), 10000);
    }
}
