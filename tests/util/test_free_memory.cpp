/*
 * Checks a limiter that grants one trim per interval, both in sequence and across threads. The
 * tests pass in the times themselves, so nothing sleeps.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "util/free_memory.hpp"

using namespace tarnwick;
using namespace std::chrono_literals;

namespace {

TEST(TrimSchedule, ATrimIsDueFirstAndThenOncePerInterval) {
    util::TrimSchedule schedule(2s);
    const util::SteadyTime t0{10s};
    struct Step {
        std::chrono::milliseconds at;
        bool due;
    };
    // The interval runs from the last grant, not on a fixed grid: after the grant at 9000 ms the
    // next is due at 11000 ms, not at 10000 ms.
    const Step steps[] = {{0ms, true},     {1ms, false},   {1999ms, false},  {2000ms, true},
                          {2500ms, false}, {9000ms, true}, {10999ms, false}, {11000ms, true}};
    for (const auto& step : steps)
        EXPECT_EQ(schedule.take(t0 + step.at), step.due) << "at +" << step.at.count() << " ms";
}

TEST(TrimSchedule, OfManyAskingAtOnceOnlyOneIsTold) {
    util::TrimSchedule schedule(1h);
    const util::SteadyTime now{5s};
    std::atomic<int> told{0};
    std::vector<std::thread> askers;
    for (int i = 0; i < 8; ++i)
        askers.emplace_back([&] {
            // All 8000 calls pass the same time, so only the very first grant can succeed.
            for (int k = 0; k < 1000; ++k)
                if (schedule.take(now))
                    ++told;
        });
    for (auto& t : askers)
        t.join();
    EXPECT_EQ(told.load(), 1);
}

}  // namespace
