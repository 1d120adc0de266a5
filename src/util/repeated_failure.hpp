#pragma once
// A failure that can repeat once per line (a pipe file on a full disk, a
// sink that refuses every entry) is reported the first time and then at most
// once per interval, with the count since the last report, so that the
// program's own log stays small however long the cause lasts. Not locked:
// its owner's lock covers it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

#include "util/clock.hpp"

namespace tarnwick::util {

class RepeatedFailure {
  public:
    static constexpr std::chrono::nanoseconds kDefaultInterval = std::chrono::minutes(1);

    explicit RepeatedFailure(std::chrono::nanoseconds interval = kDefaultInterval)
        : interval_(interval) {}

    /// Counts `count` failures at `now`. When a report is due: the number of
    /// failures it stands for (those of the first call; afterwards those
    /// since the last report, these included). Nothing otherwise. A failure
    /// that comes back soon after it stopped (a reader that reads now and
    /// then) waits for the interval as well: it runs from the last report.
    std::optional<std::uint64_t> failed(SteadyTime now, std::uint64_t count = 1) {
        total_ += count;
        unreported_ += count;
        if (ever_reported_ && now - last_report_ < interval_)
            return std::nullopt;
        ever_reported_ = true;
        run_reported_ = true;
        last_report_ = now;
        return std::exchange(unreported_, 0);
    }

    /// The failures stopped. How many there were since the first (0 when
    /// none); the count starts again, while failures not reported yet wait
    /// for the next report.
    std::uint64_t recovered() {
        run_reported_ = false;
        return std::exchange(total_, 0);
    }

    /// Whether a failure of this run was reported (its end is then worth a
    /// report too).
    bool reported() const { return run_reported_; }

    bool failing() const { return total_ > 0; }
    /// Failures since the first.
    std::uint64_t total() const { return total_; }

  private:
    std::chrono::nanoseconds interval_;
    std::uint64_t total_ = 0;
    std::uint64_t unreported_ = 0;
    bool ever_reported_ = false;
    bool run_reported_ = false;
    SteadyTime last_report_{};
};

}  // namespace tarnwick::util
