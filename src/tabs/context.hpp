#pragma once
// A handle onto one tab: its name, store, statistics, subscriptions, markers,
// query, view settings and auto-detection, and the sending end of its input
// channel. Copies share everything; the tab's worker runs while any sender
// of its channel exists.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "event/event_sink.hpp"
#include "event/payloads.hpp"
#include "log_store.hpp"
#include "runtime/runtime.hpp"
#include "tabs/tab_state.hpp"
#include "tabs/worker_task.hpp"
#include "util/result.hpp"

namespace tarnwick::tabs {

/// What every tab needs from the process: where tasks run, where events go,
/// and which clocks to read.
struct TabEnvironment {
    runtime::Runtime* runtime = nullptr;
    std::shared_ptr<event::EventSink> sink;
    std::shared_ptr<const util::Clock> clock = util::system_clock();
};

inline constexpr std::string_view kDefaultTabName = "Untitled Tab";

class TabContext {
  public:
    /// Builds the tab, starts its worker and sends its first (empty) window.
    static TabContext create(const TabEnvironment& env, std::string id,
                             std::optional<std::string> name, std::uint64_t log_limit,
                             std::shared_ptr<AggregationInterval> aggregation_interval);

    const std::string& id() const { return state_->id; }
    const TabSender& sender() const { return sender_; }
    const log_store::LogStore& store() const { return state_->store; }
    const std::shared_ptr<TabState>& state() const { return state_; }
    /// Whether the worker has ended (every sender gone, queue stored).
    bool worker_finished() const;

    std::string get_name() const { return state_->name.copy(); }
    void set_name(std::string name) const { state_->name.set(std::move(name)); }
    /// The counts, and the pipe file's failure while it refuses lines.
    TabStats get_stats() const;
    void update_stats() const;
    TabMemoryStats get_memory_stats() const;

    void add_subscription(Subscription source) const;
    void remove_subscription(const Subscription& source) const;
    std::vector<Subscription> get_subscriptions() const;

    std::string add_marker(std::string label, std::optional<std::string> inserted_after_log_id,
                           std::optional<std::string> color) const;
    Result<void> update_marker(const std::string& marker_id, std::optional<std::string> label,
                               std::optional<std::string> color) const;
    Result<void> remove_marker(const std::string& marker_id) const;
    std::vector<event::TabMarker> list_markers() const;

    HiddenFields get_hidden_fields() const;
    void set_hidden_fields(HiddenFields fields) const;
    event::AggregatedFields get_cached_aggregated_fields() const;
    void set_cached_aggregated_fields(event::AggregatedFields fields) const;

    void set_viewport_guard(const std::vector<std::string>& log_ids, bool paused) const;
    /// Sets the store's entry limit; returns the ids it removed.
    std::vector<std::string> set_log_limit(std::uint64_t limit) const;

    std::vector<std::string> clear_logs(log_store::KeepPinned keep) const;
    /// Copies every received line to `path` while enabled; an absent path
    /// leaves piping off.
    Result<void> configure_pipe_logs(bool enabled, std::optional<std::string> path) const;

    void set_query_state(std::optional<std::string> query,
                         std::optional<FieldFilters> field_filters) const;
    std::optional<QueryState> get_query_state() const { return state_->query_state.copy(); }
    log_store::WindowedLogs filtered_window(const std::string& query,
                                            const std::string& message_field,
                                            const FieldFilters* field_filters,
                                            const std::optional<std::string>& anchor,
                                            log_store::WindowDirection direction,
                                            std::uint64_t limit) const;

    auto_detect::AutoDetectStatus get_auto_detect_status() const;
    void start_auto_detection() const;
    void complete_auto_detection_success(const Uuid& processor_id,
                                         std::string processor_name) const;
    void complete_auto_detection_failure(std::string error, bool can_retry) const;
    void set_auto_detect_enabled(bool enabled) const;
    void clear_auto_detect_history() const;
    void reset_auto_detect() const;
    void cancel_auto_detect() const;
    std::vector<std::string> get_unparsed_samples(std::size_t max) const;

    std::optional<log_parser::LogPipeline> get_pipeline() const;
    /// Installs the pipeline and rebuilds the multi-line joiner; lines the old
    /// joiner still held are stored first.
    void set_pipeline(std::optional<log_parser::LogPipeline> pipeline) const;
    void set_processors(log_parser::pipeline::ProcessorMap processors) const;
    /// Parses every stored entry again with the current pipeline.
    std::size_t reparse_logs() const;

    void emit_window_update() const { state_->emit_window_update(); }

  private:
    TabContext(std::shared_ptr<TabState> state, TabSender sender)
        : state_(std::move(state)), sender_(std::move(sender)) {}

    std::shared_ptr<TabState> state_;
    TabSender sender_;
};

}  // namespace tarnwick::tabs
