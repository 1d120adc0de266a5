/*
 * Rations trims through one atomic that holds the time of the last one taken.
 */
#include "util/free_memory.hpp"

#include <malloc.h>

namespace tarnwick::util {

bool TrimSchedule::take(SteadyTime now) {
    const auto at = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch());
    auto last = last_.load(std::memory_order_relaxed);
    for (;;) {
        // The unset mark is tested first, because subtracting the minimum count would overflow.
        if (last != std::chrono::nanoseconds::min().count() &&
            at - std::chrono::nanoseconds(last) < interval_)
            return false;
        // A caller that loses the exchange gets the winner's time in last and checks the interval
        // again.
        if (last_.compare_exchange_weak(last, at.count(), std::memory_order_relaxed))
            return true;
    }
}

TrimSchedule& process_trim_schedule() {
    static TrimSchedule schedule(kTrimInterval);
    return schedule;
}

void trim_free_memory() {
    (void)::malloc_trim(0);
}

}  // namespace tarnwick::util
