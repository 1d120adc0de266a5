#pragma once
// Gives the allocator's free pages back to the system after a burst. Lines
// are made on the threads that read them and let go of on the threads that
// store them; the allocator keeps what each thread's arena once held, so a
// busy process comes to hold the sum of every arena's high mark, most of it
// free. Trimming every arena now and then gives the free part back.

#include <atomic>
#include <chrono>

#include "util/clock.hpp"

namespace tarnwick::util {

/// Says when a trim is due: at most once per `interval` of the caller's
/// clock, however many callers ask. Safe to ask from any thread.
class TrimSchedule {
  public:
    explicit TrimSchedule(std::chrono::nanoseconds interval) : interval_(interval) {}

    /// Whether a trim is due at `now`; the one caller told so takes it.
    bool take(SteadyTime now);

  private:
    std::chrono::nanoseconds interval_;
    // The time of the last trim taken, since the clock's epoch; none yet: min.
    std::atomic<std::chrono::nanoseconds::rep> last_{std::chrono::nanoseconds::min().count()};
};

/// How often the process trims, at most, while it keeps storing.
inline constexpr std::chrono::seconds kTrimInterval{2};

/// The process's schedule.
TrimSchedule& process_trim_schedule();

/// Gives every arena's free pages back to the system. Takes each arena's
/// lock in turn: run it off any thread that others wait on.
void trim_free_memory();

}  // namespace tarnwick::util
