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
    /// since the last report, these included). Nothing otherwise.
    std::optional<std::uint64_t> failed(SteadyTime now, std::uint64_t count = 1) {
        const bool first = total_ == 0;
        total_ += count;
        unreported_ += count;
        if (!first && now - last_report_ < interval_)
            return std::nullopt;
        last_report_ = now;
        return std::exchange(unreported_, 0);
    }

    /// The failures stopped. How many there were since the first (0 when
    /// none); the count starts again.
    std::uint64_t recovered() {
        unreported_ = 0;
        return std::exchange(total_, 0);
    }

    bool failing() const { return total_ > 0; }
    /// Failures since the first.
    std::uint64_t total() const { return total_; }

  private:
    std::chrono::nanoseconds interval_;
    std::uint64_t total_ = 0;
    std::uint64_t unreported_ = 0;
    SteadyTime last_report_{};
};

}  // namespace tarnwick::util
