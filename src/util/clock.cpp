/*
 * Supplies time through one interface in two forms: a stateless one reading the system's clocks,
 * and one holding both readings as atomic nanosecond counts, so a test can move them while other
 * threads read.
 */
#include "util/clock.hpp"

namespace tarnwick::util {

namespace {

class SystemClock final : public Clock {
  public:
    SteadyTime steady_now() const override { return std::chrono::steady_clock::now(); }
    Timestamp utc_now() const override { return now_utc(); }
};

}  // namespace

std::shared_ptr<const Clock> system_clock() {
    static const auto clock = std::make_shared<const SystemClock>();
    return clock;
}

// Starts well away from zero so that "long ago" arithmetic never underflows.
ManualClock::ManualClock()
    : steady_ns_(std::chrono::nanoseconds(std::chrono::hours(1000)).count()),
      utc_ns_(std::chrono::nanoseconds(std::chrono::seconds(1704103200)).count()) {}

SteadyTime ManualClock::steady_now() const {
    return SteadyTime(std::chrono::nanoseconds(steady_ns_.load()));
}

Timestamp ManualClock::utc_now() const {
    return Timestamp(std::chrono::nanoseconds(utc_ns_.load()));
}

void ManualClock::advance(std::chrono::nanoseconds by) {
    steady_ns_ += by.count();
    utc_ns_ += by.count();
}

// Moves UTC alone; steady time stays put, so throttles and time-outs measured on it see no time
// pass.
void ManualClock::set_utc(Timestamp t) {
    utc_ns_ = t.time_since_epoch().count();
}

}  // namespace tarnwick::util
