#pragma once
// Everything one tab owns, each part behind its own lock. The tab's context
// copies and its worker share one `TabState`; the input channel's sending
// end lives in the contexts only, so the worker sees the channel close once
// the last context and source let go.

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "event/event_sink.hpp"
#include "event/payloads.hpp"
#include "log_parser/log_pipeline.hpp"
#include "log_parser/pipeline.hpp"
#include "log_store.hpp"
#include "log_writer.hpp"
#include "query_engine/field_aggregation.hpp"
#include "runtime/task_handle.hpp"
#include "tabs/auto_detect.hpp"
#include "tabs/guarded.hpp"
#include "tabs/multiline_accumulator.hpp"
#include "tabs/query_state.hpp"
#include "tabs/subscription.hpp"
#include "tabs/summaries.hpp"
#include "tabs/window_update.hpp"
#include "util/clock.hpp"

namespace tarnwick::tabs {

/// The time between field aggregations, shared by the server state and every tab.
using AggregationInterval = Guarded<std::chrono::nanoseconds>;

struct TabState : std::enable_shared_from_this<TabState> {
    TabState(std::string tab_id, std::string tab_name, std::uint64_t log_limit,
             std::shared_ptr<event::EventSink> event_sink,
             std::shared_ptr<AggregationInterval> interval,
             std::shared_ptr<const util::Clock> tab_clock,
             WindowPublisher::Background window_background = {},
             runtime::Runtime* runtime = nullptr);

    const std::string id;
    const std::shared_ptr<event::EventSink> sink;
    const std::shared_ptr<const util::Clock> clock;

    Guarded<std::string> name;
    Guarded<TabStats> stats;
    log_store::LogStore store;
    Guarded<std::vector<Subscription>> subscriptions;
    Guarded<event::AggregatedFields> aggregation_cache;
    Guarded<util::SteadyTime> last_aggregation;
    /// Set while the worker's aggregation runs elsewhere: one at a time.
    std::atomic<bool> aggregating{false};
    /// What the worker's aggregations counted, so that the next one counts
    /// only the entries stored since.
    Guarded<query_engine::GrowingAggregation> field_counts;
    const std::shared_ptr<AggregationInterval> aggregation_interval;
    Guarded<MarkerMap> markers;
    Guarded<std::uint64_t> marker_counter{0};
    Guarded<std::optional<QueryState>> query_state;
    Guarded<HiddenFields> hidden_fields;
    Guarded<log_writer::LogWriter> pipe_writer;
    Guarded<std::optional<log_parser::LogPipeline>, std::shared_mutex> pipeline;
    Guarded<log_parser::pipeline::ProcessorMap, std::shared_mutex> processors;
    /// Raised, under the lock of the part it changes, whenever the pipeline or
    /// the processors are replaced: a line read ahead with an older reading
    /// is read again.
    std::atomic<std::uint64_t> parsing_generation{0};
    Guarded<std::optional<multiline_accumulator::StreamingMultilineAccumulator>, std::shared_mutex>
        accumulator;
    Guarded<auto_detect::TabAutoDetectState, std::shared_mutex> auto_detect;
    Guarded<auto_detect::AutoDetectConfig, std::shared_mutex> auto_detect_config;
    /// The worker's task, set once it is spawned.
    Guarded<runtime::TaskHandle> worker;

    const std::shared_ptr<WindowPublisher> window_publisher;
    /// Where the worker may spread a batch's work; null (tests) keeps it on
    /// the worker's thread.
    runtime::Runtime* const batch_runtime;

    std::size_t subscription_count() const;
    /// Sends the tab's window update from the calling thread.
    void emit_window_update() const;
    /// Hands the tab's window update to the background writer.
    void publish_window_update() const;
    void emit(std::string_view name, std::string payload) const;
};

}  // namespace tarnwick::tabs
