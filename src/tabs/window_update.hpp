#pragma once
// The one builder of "tab-window-updated": the newest `limit` entries of the
// tab's store, or the newest `limit` matches while a query is set.
//
// While the user reads a paused tab the window holds their place instead: it
// is the `limit` entries (or matches) from the first one of the window sent
// when the pause began, so the entries they read stay in it while newer ones
// arrive (the store keeps everything meanwhile). Where that entry is gone
// (the tab cleared, its limit or query changed) the window is the newest
// again, and its first entry is the place held from then on.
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

/// Whether a tab's windows hold the reader's place, and from which entry.
struct HeldPlace {
    bool holding = false;
    /// The window's first entry; none: the next window sent sets it.
    std::optional<std::string> first_id;
    /// Counts every change of the place, so that a window gathered before
    /// one does not set the place after it.
    std::uint64_t epoch = 0;
};

/// What one update shows, before its text is written.
struct WindowSnapshot {
    std::uint64_t sequence = 0;
    std::uint64_t limit = 0;
    /// The place held when it was gathered. `window` then already starts
    /// there when `place.first_id` is set and no query narrows the tab.
    HeldPlace place;
    /// Set while a query narrows the tab: `window` is then cut from the
    /// entries of `all` that pass it.
    std::optional<QueryState> query;
    log_store::RecordSnapshot all;
    log_store::WindowedLogs window;
    std::vector<std::string> pinned_ids;
    std::vector<event::TabMarker> markers;
    std::uint64_t unfiltered_total = 0;
};

/// Gathers a snapshot of the tab's store, markers and query, whose window
/// holds `place` while it is held.
WindowSnapshot gather_window_snapshot(const log_store::LogStore& store,
                                      const Guarded<MarkerMap>& markers,
                                      const Guarded<std::optional<QueryState>>& query_state,
                                      HeldPlace place = {});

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

    /// The reader began to hold their place: the first entry of the window
    /// sent last.
    void hold_place();
    /// The windows are the newest again.
    void follow_newest();
    /// The entry held is no longer where the reader stands (the tab was
    /// cleared, its limit or query changed): while the place is held, the
    /// next window is the newest and its first entry the new place.
    void lose_place();
    HeldPlace held_place() const;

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
    mutable std::mutex send_mutex_;
    std::uint64_t last_sent_ = 0;
    // Guarded by `send_mutex_`: the first entry of the last window sent, and
    // the place held.
    std::optional<std::string> last_first_id_;
    HeldPlace place_;
    // The texts of the entries of the last window built, which the next
    // shares where it shows the same entries.
    event::EntryTexts texts_;
    // The last background update's text while the sink holds it, and when
    // it was sent. Guarded by `mutex_`.
    std::weak_ptr<const event::JoinedPayload> held_;
    util::SteadyTime held_since_{};
};

}  // namespace tarnwick::tabs
