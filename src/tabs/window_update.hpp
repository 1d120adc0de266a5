#pragma once
// The one builder of "tab-window-updated": the newest `limit` entries of the
// tab's store, or the newest `limit` matches while a query is set.
//
// An update is gathered as handles and built into text either at once on the
// caller's thread or on a background thread. Every update replaces the whole
// window, so a background update asked for while one is still waiting is the
// same update: it is gathered when its turn comes, and an update older than
// one already sent is dropped. Background updates of one tab are at least
// `kBackgroundUpdateGap` apart: a window is megabytes of text and the front
// end shows only the newest. Nor is the next one gathered while the sink
// still holds the last (no window has taken it yet), for up to
// `kHeldUpdateWait`: a newer one would only replace it there, and two windows
// of a large tab would be held at once. The tab's worker therefore neither
// gathers nor writes windows, and never waits for one.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "event/event_sink.hpp"
#include "event/payloads.hpp"
#include "log_store.hpp"
#include "tabs/guarded.hpp"
#include "tabs/query_state.hpp"
#include "util/clock.hpp"

namespace tarnwick::tabs {

using MarkerMap = std::unordered_map<std::string, event::TabMarker>;

inline constexpr std::chrono::milliseconds kBackgroundUpdateGap{16};
inline constexpr std::chrono::milliseconds kHeldUpdateWait{5000};

/// The markers in the map's iteration order.
std::vector<event::TabMarker> list_markers(const Guarded<MarkerMap>& markers);

/// What one update shows, before its text is written.
struct WindowSnapshot {
    std::uint64_t sequence = 0;
    std::uint64_t limit = 0;
    /// Set while a query narrows the tab: `window` is then cut from the
    /// entries of `all` that pass it.
    std::optional<QueryState> query;
    log_store::RecordSnapshot all;
    log_store::WindowedLogs window;
    std::vector<std::string> pinned_ids;
    std::vector<event::TabMarker> markers;
    std::uint64_t unfiltered_total = 0;
};

/// Gathers a snapshot of the tab's store, markers and query.
WindowSnapshot gather_window_snapshot(const log_store::LogStore& store,
                                      const Guarded<MarkerMap>& markers,
                                      const Guarded<std::optional<QueryState>>& query_state);

class WindowPublisher : public std::enable_shared_from_this<WindowPublisher> {
  public:
    /// Runs a job away from the caller's thread after a delay; empty: run
    /// every update at once on the caller's thread.
    using Background = std::function<void(std::function<void()>, std::chrono::nanoseconds)>;

    WindowPublisher(std::string tab_id, std::shared_ptr<event::EventSink> sink,
                    Background background,
                    std::shared_ptr<const util::Clock> clock = util::system_clock());

    /// Builds and sends on the calling thread.
    void send_now(WindowSnapshot snapshot);
    /// Gathers, builds and sends in the background; asking again while an
    /// update is still waiting changes nothing.
    using Gather = std::function<std::optional<WindowSnapshot>()>;
    void send_later(Gather gather);
    std::uint64_t next_sequence();

  private:
    /// Returns what was sent, if anything.
    event::JoinedPayloadRef build_and_send(WindowSnapshot snapshot);
    void drain();
    /// With the lock held: how long the next background update must wait.
    std::chrono::nanoseconds wait_before_next() const;

    const std::string tab_id_;
    const std::shared_ptr<event::EventSink> sink_;
    const Background background_;
    const std::shared_ptr<const util::Clock> clock_;
    std::optional<util::SteadyTime> last_background_send_;
    std::mutex mutex_;
    Gather waiting_;
    bool draining_ = false;
    std::uint64_t sequence_ = 0;
    std::mutex send_mutex_;
    std::uint64_t last_sent_ = 0;
    // The texts of the entries of the last window built, which the next
    // shares where it shows the same entries.
    event::EntryTexts texts_;
    // The last background update's text while the sink holds it, and when
    // it was sent. Guarded by `mutex_`.
    std::weak_ptr<const event::JoinedPayload> held_;
    util::SteadyTime held_since_{};
};

}  // namespace tarnwick::tabs
