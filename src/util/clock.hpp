#pragma once
// The clocks the tabs and the listeners read: monotonic time for throttles,
// waits and time-outs, UTC for stamps. Tests swap in a manual clock so timed
// behaviour runs without waiting.

#include <atomic>
#include <chrono>
#include <memory>

#include "util/timestamp.hpp"

namespace tarnwick::util {

using SteadyTime = std::chrono::steady_clock::time_point;

class Clock {
  public:
    virtual ~Clock() = default;
    virtual SteadyTime steady_now() const = 0;
    virtual Timestamp utc_now() const = 0;
};

/// The real clocks.
std::shared_ptr<const Clock> system_clock();

/// A clock that moves only when told; both readings move together.
class ManualClock final : public Clock {
  public:
    ManualClock();
    SteadyTime steady_now() const override;
    Timestamp utc_now() const override;
    void advance(std::chrono::nanoseconds by);
    void set_utc(Timestamp t);

  private:
    std::atomic<std::int64_t> steady_ns_;
    std::atomic<std::int64_t> utc_ns_;
};

}  // namespace tarnwick::util
