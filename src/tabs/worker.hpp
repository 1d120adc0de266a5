#pragma once
// A tab's worker: turns what arrives on the tab's input channel into stored
// entries and keeps the front end up to date with throttled window updates.
// The steps are plain calls, so the loop that polls the channel and pauses
// (a task on the runtime) and the tests (with a manual clock) drive the same
// code.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/parallel_chunks.hpp"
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
    /// Lines of a large batch that no pipeline parses are written on a few
    /// threads at once (see `prepare_records`), then handled in order.
    void on_items(std::vector<server::log_entry::SourcedLogEntry>& items);

    enum class IdleOutcome { Worked, Pause };
    /// The channel is empty: release timed-out groups, announce pending
    /// entries. `Pause` asks the caller to sleep `kIdlePause`.
    IdleOutcome on_idle();

    /// Every sender is gone and nothing is queued: flush and announce.
    void on_disconnected();

    std::uint64_t pending() const { return pending_; }

  private:
    /// `prepared`, when not null, is the item's record written beforehand.
    /// The item is left as it came unless a group takes it.
    void take(server::log_entry::SourcedLogEntry& item, log_store::LogRef* prepared = nullptr);
    void process(const server::log_entry::SourcedLogEntry& entry,
                 log_store::LogRef* prepared = nullptr);
    /// Destroys `things` on the runtime's blocking pool: freeing memory other
    /// threads allocated takes their allocator's locks, and the worker must
    /// not wait for those. Only with a runtime.
    template <class Things>
    void let_go_elsewhere(Things things);
    /// Begins writing the records of `items` into `prepared_`, spread over
    /// the runtime, when the batch is large and its lines are read one by one
    /// (no grouping); nothing otherwise.
    std::optional<runtime::ParallelChunks> prepare_records(
        const std::vector<server::log_entry::SourcedLogEntry>& items);
    /// Takes the reading lines get now (pipeline, processors, their
    /// generation) for the records written ahead; false when lines are
    /// grouped, which only the worker can do in order.
    bool take_reading_for_batch();
    /// One line's record by the reading taken for the batch.
    log_store::LogRef prepared_record(std::string_view raw, Timestamp received_at,
                                      const std::string* source, std::string id) const;
    /// Stores the records written since the last store, and counts them.
    void store_unstored();
    /// The tab's statistics after a store left `count` entries.
    void count_stored(std::size_t count, std::size_t sources);
    void process_all(std::vector<server::log_entry::SourcedLogEntry> batch);
    /// The stored value of a line the pipeline matched; `has_steps` tells
    /// whether the tab's pipeline has any step.
    std::optional<boost::json::object> parse_with_pipeline(std::string_view raw, bool& has_steps);
    void feed_auto_detect(std::string_view raw);
    void maybe_aggregate(util::SteadyTime now);
    void announce();

    std::shared_ptr<TabState> tab_;
    // The records of the batch at hand, written beforehand, and the number
    // of sources they were written for.
    std::vector<log_store::LogRef> prepared_;
    std::size_t prepared_sources_ = 0;
    // The reading they were written with: whether the pipeline has steps and
    // parses, a copy of it and of the processors when it parses, and the
    // generation of both.
    bool prepared_has_steps_ = false;
    bool prepared_parses_ = false;
    std::uint64_t prepared_generation_ = 0;
    std::optional<log_parser::LogPipeline> prepared_pipeline_;
    log_parser::pipeline::ProcessorMap prepared_processors_;
    std::vector<Timestamp> received_at_;
    // Records truncation removed, not let go of yet.
    std::vector<log_store::LogRef> retired_;
    std::size_t retired_bytes_ = 0;
    // Records written but not stored yet, in arrival order.
    std::vector<log_store::LogRef> unstored_;
    std::size_t unstored_sources_ = 0;
    std::uint64_t pending_ = 0;
    // Entries arrived since the last aggregation: an idle pass aggregates them
    // once the interval is over, so a burst's fields arrive without a next line.
    bool aggregation_due_ = false;
    util::SteadyTime last_update_;
    util::SteadyTime last_flush_check_;
};

}  // namespace tarnwick::tabs
