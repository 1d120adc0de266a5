#pragma once
// When a window's web process ends (a crash, the system's memory limit), the
// window loads its page again: at once the first time, and after a pause that
// doubles, up to half a minute, while the process keeps ending soon after
// each reload, so that a page that cannot stay up does not spin the machine.

#include <chrono>
#include <memory>
#include <optional>

#include "util/clock.hpp"

namespace tarnwick::desktop {

class PageRecovery {
  public:
    /// A process that ends this long after the last one counts as a fresh start.
    static constexpr std::chrono::seconds settled{30};
    static constexpr std::chrono::milliseconds first_pause{500};
    static constexpr std::chrono::milliseconds longest_pause{30000};

    explicit PageRecovery(std::shared_ptr<const util::Clock> clock = util::system_clock());

    /// The web process ended now: how long to wait before loading the page again.
    std::chrono::milliseconds on_terminated();

  private:
    std::shared_ptr<const util::Clock> clock_;
    std::optional<util::SteadyTime> last_end_;
    std::chrono::milliseconds pause_{0};
};

}  // namespace tarnwick::desktop
