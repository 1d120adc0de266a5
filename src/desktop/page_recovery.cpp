/*
 * Each call measures the time since the previous one and derives the next pause from it.
 */
#include "desktop/page_recovery.hpp"

#include <algorithm>
#include <utility>

namespace tarnwick::desktop {

PageRecovery::PageRecovery(std::shared_ptr<const util::Clock> clock) : clock_(std::move(clock)) {}

std::chrono::milliseconds PageRecovery::on_terminated() {
    const auto now = clock_->steady_now();
    const bool soon_again = last_end_ && now - *last_end_ < settled;
    last_end_ = now;
    // Doubling 0 gives 0, so the clamp supplies the first 500 ms; later 16000 doubles to 32000 and
    // is cut to 30000.
    pause_ = soon_again ? std::clamp(pause_ * 2, first_pause, longest_pause)
                        : std::chrono::milliseconds{0};
    return pause_;
}

}  // namespace tarnwick::desktop
