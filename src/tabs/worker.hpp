#pragma once
// A tab's worker: turns what arrives on the tab's input channel into stored
// entries and keeps the front end up to date with throttled window updates.
// The steps are plain calls, so the loop that polls the channel and pauses
// (a task on the runtime) and the tests (with a manual clock) drive the same
// code.

#include <boost/json/monotonic_resource.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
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

class TabWorker {
  public:
    explicit TabWorker(std::shared_ptr<TabState> tab);

    /// An item arrived: pipe it, group it, store what is complete.
    void on_item(server::log_entry::SourcedLogEntry item);
    /// Items that arrived together: as `on_item` for each, with their entries
    /// stored in one step (unless an update or another write comes between).
    void on_items(std::vector<server::log_entry::SourcedLogEntry>& items);

    enum class IdleOutcome { Worked, Pause };
    /// The channel is empty: release timed-out groups, announce pending
    /// entries. `Pause` asks the caller to sleep `kIdlePause`.
    IdleOutcome on_idle();

    /// Every sender is gone and nothing is queued: flush and announce.
    void on_disconnected();

    std::uint64_t pending() const { return pending_; }

  private:
    void take(server::log_entry::SourcedLogEntry item);
    void process(server::log_entry::SourcedLogEntry entry);
    /// Stores the records written since the last store, and counts them.
    void store_unstored();
    /// The tab's statistics after a store left `count` entries.
    void count_stored(std::size_t count, std::size_t sources);
    void process_all(std::vector<server::log_entry::SourcedLogEntry> batch);
    /// The stored value of a line the pipeline matched; `has_steps` tells
    /// whether the tab's pipeline has any step.
    std::optional<boost::json::object> parse_with_pipeline(std::string_view raw, bool& has_steps);
    void feed_auto_detect(std::string_view raw);
    void maybe_aggregate(SteadyTime now);
    void announce();

    std::shared_ptr<TabState> tab_;
    // Each line's parsed value lives here only until its text is written.
    alignas(16) unsigned char arena_buffer_[16 * 1024];
    // Rebuilt per line rather than released: Boost.JSON 1.81's release()
    // breaks a resource that grows again afterwards.
    std::optional<boost::json::monotonic_resource> arena_;
    // The stored text of a line is written here, then copied once into its record.
    std::string members_;
    // Records written but not stored yet, in arrival order.
    std::vector<log_store::LogRef> unstored_;
    std::size_t unstored_sources_ = 0;
    std::uint64_t pending_ = 0;
    SteadyTime last_update_;
    SteadyTime last_flush_check_;
};

}  // namespace tarnwick::tabs
