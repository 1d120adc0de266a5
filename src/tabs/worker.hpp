#pragma once
// A tab's worker: turns what arrives on the tab's input channel into stored
// entries and keeps the front end up to date with throttled window updates.
// The steps are plain calls, so the loop that polls the channel and pauses
// (a task on the runtime) and the tests (with a manual clock) drive the same
// code.
//
// Lines are read (parsed and written as records) beside the worker: the
// worker cuts what arrives into chunks in arrival order and hands them to a
// few of the runtime's threads, and whichever thread finishes the oldest
// chunk not yet stored stores it, then every later chunk already read, so
// that only the store's append stays in order. Lines that a multi-line rule
// groups are read by the worker itself, one after the other.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/log_entry.hpp"
#include "tabs/tab_state.hpp"

namespace tarnwick::tabs {

inline constexpr std::chrono::milliseconds kIdlePause{10};
inline constexpr std::chrono::milliseconds kFlushCheckInterval{50};
inline constexpr std::chrono::milliseconds kUpdateInterval{16};
inline constexpr std::chrono::milliseconds kQueryUpdateInterval{100};
inline constexpr std::uint64_t kForcedUpdatePending = 255;
/// Bytes of lines read beside the worker and not stored yet beyond which
/// the worker holds back what it receives (its sources then wait).
inline constexpr std::size_t kMaxBytesInFlight = std::size_t{64} << 20;

class TabWorker {
  public:
    explicit TabWorker(std::shared_ptr<TabState> tab);
    /// Waits for the lines handed on to be stored.
    ~TabWorker();
    TabWorker(const TabWorker&) = delete;
    TabWorker& operator=(const TabWorker&) = delete;

    /// An item arrived: pipe it, group it, store what is complete.
    void on_item(server::log_entry::SourcedLogEntry item);
    /// Items that arrived together, stored before this returns.
    void on_items(std::vector<server::log_entry::SourcedLogEntry>& items);
    /// Items that arrived together, handed on to be read beside the worker
    /// and stored in their order; returns before they are stored, unless
    /// much is waiting already, when the worker reads some itself (which
    /// holds back what it receives). Takes the items out of `items`.
    void dispatch(std::vector<server::log_entry::SourcedLogEntry>& items);
    /// Whether lines handed on are not stored yet.
    bool in_flight() const;
    /// Bytes of the lines handed on and not stored yet: at most
    /// `kMaxBytesInFlight` once `dispatch` returns.
    std::size_t bytes_in_flight() const;

    enum class IdleOutcome { Worked, Pause };
    /// The channel is empty: release timed-out groups, announce pending
    /// entries. `Pause` asks the caller to sleep `kIdlePause`.
    IdleOutcome on_idle();

    /// Every sender is gone and nothing is queued: store what was handed
    /// on, flush and announce.
    void on_disconnected();

    std::uint64_t pending() const;

    struct Pipeline;

  private:
    std::shared_ptr<Pipeline> pipeline_;
};

}  // namespace tarnwick::tabs
