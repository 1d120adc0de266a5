#pragma once
// What an accept loop does when accepting fails. Running out of descriptors
// (EMFILE, ENFILE) or of kernel memory (ENOBUFS, ENOMEM) passes once other
// connections close, and a peer that gave up before it was accepted
// (ECONNABORTED) says nothing about the listener: after these a loop waits
// briefly and goes on accepting. Only the first failure of a burst is
// logged, and how many there were once accepting works again, so that a
// loop that cannot accept for minutes does not fill the log.

#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::server {

/// The pause after a failed accept.
inline constexpr std::chrono::milliseconds kAcceptPause{250};

/// Whether accepting may work again after a pause.
bool is_passing_accept_error(const boost::system::error_code& ec);

class AcceptFailures {
  public:
    /// `what` starts the logged line, "TCP accept error" say.
    explicit AcceptFailures(std::string_view what) : what_(what) {}

    /// Counts a failure; logs it at error level when it starts a burst.
    void failed(const boost::system::error_code& ec);
    /// Ends a burst, if one was running.
    void accepted();

  private:
    std::string what_;
    std::uint64_t in_burst_ = 0;
};

}  // namespace tarnwick::server
