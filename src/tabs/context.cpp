/*
 * Carries out the operations on one tab: its creation, statistics, markers, query, format
 * detection and pipeline. A TabContext is a handle to a shared TabState plus the sender of its
 * input channel, which is why methods that change the tab are const. The parts of the state have
 * separate locks, so a method changes one part, releases its lock and only then sends a window
 * update. Changes to which entries show also drop the place kept for a paused reader, before that
 * update goes out.
 */
#include "tabs/context.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include "log_store_reparse.hpp"
#include "query_engine/log_filter.hpp"
#include "query_engine/result_window.hpp"
#include "server/log_entry.hpp"

namespace tarnwick::tabs {

namespace ad = auto_detect;

namespace {

// Saturates instead of wrapping, since a wrapped product could be smaller than n: 25 gives 100,
// and anything above a quarter of the maximum gives the maximum.
std::uint64_t saturating_mul4(std::uint64_t n) {
    return n > UINT64_MAX / 4 ? UINT64_MAX : n * 4;
}

}  // namespace

TabContext TabContext::create(const TabEnvironment& env, std::string id,
                              std::optional<std::string> name, std::uint64_t log_limit,
                              std::shared_ptr<AggregationInterval> aggregation_interval) {
    std::string tab_name = name ? std::move(*name) : std::string(kDefaultTabName);
    auto [sender, receiver] =
        runtime::make_channel<server::log_entry::SourcedLogEntry>(kInputCapacity);
    // Window texts are written on the blocking pool, so a tab under load
    // never waits for its own updates.
    runtime::Runtime* rt = env.runtime;
    // Captures the runtime as a plain pointer, so the runtime must outlive the state that holds
    // this function and any timer still waiting.
    auto background = [rt](std::function<void()> job, std::chrono::nanoseconds delay) {
        if (delay <= std::chrono::nanoseconds(0)) {
            boost::asio::post(rt->blocking_pool(), std::move(job));
            return;
        }
        // The handler owns the timer through its captured pointer. Without that the timer would be
        // destroyed on return, which cancels the wait, and a cancelled wait drops the job.
        auto timer = std::make_shared<boost::asio::steady_timer>(rt->context(), delay);
        timer->async_wait([timer, rt, job = std::move(job)](boost::system::error_code ec) mutable {
            if (!ec)
                boost::asio::post(rt->blocking_pool(), std::move(job));
        });
    };
    auto state = std::make_shared<TabState>(std::move(id), std::move(tab_name), log_limit, env.sink,
                                            std::move(aggregation_interval), env.clock,
                                            std::move(background), env.runtime);
    // The worker shares the state, so the state is built first and the worker's handle is put into
    // it afterwards.
    state->worker.set(spawn_tab_worker(*env.runtime, std::move(receiver), state));
    TabContext context(std::move(state), std::move(sender));
    // Sends a first window before the caller holds the context and can pass entries through it.
    context.emit_window_update();
    return context;
}

bool TabContext::worker_finished() const {
    std::lock_guard lock(state_->worker.mutex);
    return state_->worker.value.is_finished();
}

// ---------------------------------------------------------------------------
// Statistics

TabStats TabContext::get_stats() const {
    // The copy is finished before the pipe lock is taken, so the two locks are not nested.
    // pipe_error is filled in from the writer on each call, whatever the stored statistics hold.
    TabStats stats = state_->stats.copy();
    std::lock_guard lock(state_->pipe_writer.mutex);
    stats.pipe_error = state_->pipe_writer.value.failure();
    return stats;
}

// Takes the statistics lock and then the subscriptions lock. Code that needs both must keep this
// order, or two threads could block each other.
void TabContext::update_stats() const {
    std::lock_guard stats_lock(state_->stats.mutex);
    state_->stats.value.log_count = state_->store.len();
    std::lock_guard subscriptions_lock(state_->subscriptions.mutex);
    state_->stats.value.source_count = state_->subscriptions.value.size();
}

TabMemoryStats TabContext::get_memory_stats() const {
    TabMemoryStats m;
    m.log_store_bytes = state_->store.estimate_memory_bytes_fast();
    {
        std::lock_guard lock(state_->aggregation_cache.mutex);
        // A field with a 5-byte name and 10 values counts as 5 + 480 + 64 = 549 bytes. This is an
        // estimate: the length of the values does not enter it.
        for (const auto& [field, values] : state_->aggregation_cache.value)
            m.aggregation_cache_bytes += field.size() + 48 * values.size() + 64;
    }
    m.tab_id = state_->id;
    m.tab_name = get_name();
    // Read separately from the byte estimate above, so under load the two may describe slightly
    // different moments.
    m.log_count = state_->store.len();
    m.total_bytes = m.log_store_bytes + m.aggregation_cache_bytes;
    return m;
}

// ---------------------------------------------------------------------------
// Subscriptions

void TabContext::add_subscription(Subscription source) const {
    {
        // The inner scope ends this lock before update_stats(), which locks the same mutex again.
        std::lock_guard lock(state_->subscriptions.mutex);
        auto& list = state_->subscriptions.value;
        // A source already listed is not added twice, so source_count counts distinct sources.
        if (std::find(list.begin(), list.end(), source) == list.end())
            list.push_back(std::move(source));
    }
    update_stats();
}

void TabContext::remove_subscription(const Subscription& source) const {
    {
        std::lock_guard lock(state_->subscriptions.mutex);
        // Removing a source that is not listed changes nothing and is not reported as an error.
        std::erase(state_->subscriptions.value, source);
    }
    update_stats();
}

std::vector<Subscription> TabContext::get_subscriptions() const {
    return state_->subscriptions.copy();
}

// ---------------------------------------------------------------------------
// Markers

std::string TabContext::add_marker(std::string label,
                                   std::optional<std::string> inserted_after_log_id,
                                   std::optional<std::string> color) const {
    std::string marker_id;
    {
        // The counter stays locked until the marker is stored, so concurrent calls insert in the
        // order of their numbers. The lock order is counter, then markers.
        std::lock_guard counter_lock(state_->marker_counter.mutex);
        // The number only grows, so the id of a removed marker is not given out again. The third
        // marker of tab "t1" becomes "marker-t1-3".
        const std::uint64_t n = ++state_->marker_counter.value;
        marker_id = "marker-" + state_->id + "-" + std::to_string(n);
        event::TabMarker marker{marker_id, std::move(label),
                                server::log_entry::format_utc_offset(state_->clock->utc_now()),
                                std::move(color), std::move(inserted_after_log_id)};
        std::lock_guard markers_lock(state_->markers.mutex);
        state_->markers.value.insert_or_assign(marker_id, std::move(marker));
    }
    emit_window_update();
    return marker_id;
}

Result<void> TabContext::update_marker(const std::string& marker_id,
                                       std::optional<std::string> label,
                                       std::optional<std::string> color) const {
    {
        std::lock_guard lock(state_->markers.mutex);
        auto it = state_->markers.value.find(marker_id);
        // Returns before the window update, so an unknown id changes nothing and sends nothing.
        if (it == state_->markers.value.end())
            return Err{"Marker " + marker_id + " not found"};
        // An absent argument leaves its field as it is; it does not clear it.
        if (label)
            it->second.label = std::move(*label);
        if (color)
            it->second.color = std::move(*color);
    }
    emit_window_update();
    return ok;
}

Result<void> TabContext::remove_marker(const std::string& marker_id) const {
    {
        std::lock_guard lock(state_->markers.mutex);
        // erase() returns the number of markers removed, so lookup and removal are one step under
        // one lock.
        if (state_->markers.value.erase(marker_id) == 0)
            return Err{"Marker " + marker_id + " not found"};
    }
    emit_window_update();
    return ok;
}

std::vector<event::TabMarker> TabContext::list_markers() const {
    return tabs::list_markers(state_->markers);
}

// ---------------------------------------------------------------------------
// View and aggregation

HiddenFields TabContext::get_hidden_fields() const {
    return state_->hidden_fields.copy();
}

void TabContext::set_hidden_fields(HiddenFields fields) const {
    state_->hidden_fields.set(std::move(fields));
}

event::AggregatedFields TabContext::get_cached_aggregated_fields() const {
    return state_->aggregation_cache.copy();
}

void TabContext::set_cached_aggregated_fields(event::AggregatedFields fields) const {
    state_->aggregation_cache.set(std::move(fields));
    // The time is stamped along with the cache, so the age of the aggregation counts from this
    // moment.
    state_->last_aggregation.set(state_->clock->steady_now());
}

void TabContext::set_viewport_guard(const std::vector<std::string>& log_ids, bool paused) const {
    // Guards first: the truncation that ends a pause must already spare them.
    state_->store.set_guard_ids(std::unordered_set<std::string>(log_ids.begin(), log_ids.end()));
    // set_paused() returns the former state. Only a real switch touches the publisher; a repeated
    // call with the same value just replaces the guarded ids.
    const bool was = state_->store.set_paused(paused);
    // A paused reader keeps the window they read while entries arrive; when
    // they follow again the newest goes out at once, even if none arrive.
    if (paused && !was) {
        state_->window_publisher->hold_place();
    } else if (!paused && was) {
        state_->window_publisher->follow_newest();
        state_->publish_window_update();
    }
}

std::vector<std::string> TabContext::set_log_limit(std::uint64_t limit) const {
    auto removed = state_->store.set_limit(limit);
    // Another number of entries shows: a paused reader's place is taken afresh.
    state_->window_publisher->lose_place();
    return removed;
}

std::vector<std::string> TabContext::clear_logs(log_store::KeepPinned keep) const {
    auto ids = state_->store.clear_logs_with_mode(keep);
    // Comes before the window update below, which would otherwise still go by a place among
    // entries that may be gone.
    state_->window_publisher->lose_place();
    update_stats();
    // Aggregates are emptied only when pinned entries go too. With pinned entries kept, the cached
    // values stay until the next aggregation replaces them.
    if (keep == log_store::KeepPinned::No) {
        state_->aggregation_cache.set({});
        state_->last_aggregation.set(state_->clock->steady_now());
    }
    emit_window_update();
    return ids;
}

// ---------------------------------------------------------------------------
// Piping

Result<void> TabContext::configure_pipe_logs(bool enabled, std::optional<std::string> path) const {
    // get_stats() reads the writer's failure under this same lock, so it sees the state before or
    // after a new configuration, not one halfway.
    std::lock_guard lock(state_->pipe_writer.mutex);
    return state_->pipe_writer.value.configure(
        enabled ? log_writer::Piping::Enabled : log_writer::Piping::Disabled,
        path ? std::move(*path) : std::string());
}

// ---------------------------------------------------------------------------
// Query

void TabContext::set_query_state(std::optional<std::string> query,
                                 std::optional<FieldFilters> field_filters) const {
    std::string text = query_engine::normalize_query_text(query);
    FieldFilters filters = field_filters ? std::move(*field_filters) : FieldFilters{};
    // These two differ in one case: setting the same non-empty query again sends an update but
    // keeps a paused reader's place. Clearing a query that is already clear does neither.
    bool send;
    bool changed;
    {
        std::lock_guard lock(state_->query_state.mutex);
        auto& current = state_->query_state.value;
        if (!text.empty() || !filters.empty()) {
            QueryState next{std::move(text), std::move(filters)};
            // Compared before the next line moves the new state away.
            changed = current != next;
            current = std::move(next);
            send = true;
        } else {
            // Both follow from whether there was a query to clear, which must be read before the
            // reset.
            send = changed = current.has_value();
            current.reset();
        }
    }
    // Other entries show: a paused reader's place is taken afresh.
    if (changed)
        state_->window_publisher->lose_place();
    if (send)
        emit_window_update();
}

// Reads the store in chunks and filters each one until enough matches are found, the store ends or
// the number of reads runs out. Apart from the full scan, it does not look at the whole store, so
// a page may come back short although more matches lie further on.
log_store::WindowedLogs TabContext::filtered_window(const std::string& query,
                                                    const std::string& message_field,
                                                    const FieldFilters* field_filters,
                                                    const std::optional<std::string>& anchor,
                                                    log_store::WindowDirection direction,
                                                    std::uint64_t limit) const {
    using D = log_store::WindowDirection;
    // Bounds the work for a filter that rarely matches: with a limit of 50 each chunk is 200
    // entries, so at most 1800 are looked at.
    constexpr int kMaxReads = 9;
    // A limit of 0 counts as 1, so a chunk is never empty by request.
    const std::uint64_t chunk = saturating_mul4(std::max<std::uint64_t>(limit, 1));
    const query_engine::LogFilter keep(query, message_field, field_filters);

    // A first read that holds the whole store (the newest entries, a chunk
    // as large as the store) is a scan of it: done side by side, with
    // handles for the matches only.
    if ((direction == D::Latest || (direction == D::Before && !anchor)) &&
        chunk >= state_->store.len())
        return query_engine::window_from_vec(
            query_engine::filter_records(state_->store.snapshot_records(), keep), anchor, direction,
            limit);

    std::vector<log_store::LogRef> collected;
    std::optional<std::string> cursor = anchor;
    D d = direction;
    bool more_after_scanned = false;
    for (int read = 1; read <= kMaxReads; ++read) {
        auto w = state_->store.get_window(cursor, d, chunk);
        if (w.logs.empty())
            break;
        std::vector<log_store::LogRef> matches = query_engine::filter_refs(std::move(w.logs), keep);
        // Each further read here is older than the last, so its matches go in front to keep the
        // list oldest first: 7, 9 followed by 2, 4 becomes 2, 4, 7, 9.
        if (d == D::Before) {
            matches.insert(matches.end(), std::make_move_iterator(collected.begin()),
                           std::make_move_iterator(collected.end()));
            collected = std::move(matches);
        } else {
            collected.insert(collected.end(), std::make_move_iterator(matches.begin()),
                             std::make_move_iterator(matches.end()));
        }
        // Overwritten by each read, so after the loop it tells whether entries lie beyond the last
        // chunk read. Only the forward case below uses it.
        more_after_scanned = w.has_more_after;
        if (collected.size() >= limit)
            break;
        // Forward paging goes on from the last id of the chunk. Every other direction turns to
        // older entries after its first read, starting from the chunk's first id.
        if (d == D::After) {
            if (!w.has_more_after)
                break;
            cursor = w.last_id;
        } else {
            if (!w.has_more_before)
                break;
            cursor = w.first_id;
            d = D::Before;
        }
    }
    if (direction != D::After)
        return query_engine::window_from_vec(std::move(collected), anchor, direction, limit);

    // Paging towards newer entries: the matches nearest after the anchor,
    // oldest first; more follow when some were collected beyond the page or
    // the scan stopped before the end of the store.
    const std::uint64_t page = std::max<std::uint64_t>(limit, 1);
    log_store::WindowedLogs w;
    // Counts the matches collected before the page is cut, not all matches in the store.
    w.total = collected.size();
    w.has_more_before = true;
    // With a page of 50 and 60 matches collected, 10 are left over and this is true even when the
    // scan reached the end of the store.
    w.has_more_after = collected.size() > page || more_after_scanned;
    // Cuts from the back, so the matches nearest to the anchor are the ones kept.
    if (collected.size() > page)
        collected.resize(static_cast<std::size_t>(page));
    w.logs = std::move(collected);
    // An empty page has no first or last entry, and front() or back() on it would be undefined.
    if (!w.logs.empty()) {
        w.first_id = w.logs.front()->id();
        w.last_id = w.logs.back()->id();
    }
    return w;
}

// ---------------------------------------------------------------------------
// Auto-detection

ad::AutoDetectStatus TabContext::get_auto_detect_status() const {
    // Readers share this lock; the methods that change the detection state take it exclusively.
    std::shared_lock lock(state_->auto_detect.mutex);
    return state_->auto_detect.value.get_status();
}

// Changes the state without sending a status event, as do the complete, enable, clear and reset
// methods below. Of these methods only cancel_auto_detect() sends one itself.
void TabContext::start_auto_detection() const {
    std::unique_lock lock(state_->auto_detect.mutex);
    state_->auto_detect.value.start();
}

void TabContext::complete_auto_detection_success(const Uuid& processor_id,
                                                 std::string processor_name) const {
    std::unique_lock lock(state_->auto_detect.mutex);
    state_->auto_detect.value.complete_success(processor_id, std::move(processor_name));
}

void TabContext::complete_auto_detection_failure(std::string error, bool can_retry) const {
    std::unique_lock lock(state_->auto_detect.mutex);
    state_->auto_detect.value.complete_failure(std::move(error), can_retry);
}

void TabContext::set_auto_detect_enabled(bool enabled) const {
    std::unique_lock lock(state_->auto_detect.mutex);
    state_->auto_detect.value.set_enabled(enabled);
}

void TabContext::clear_auto_detect_history() const {
    std::unique_lock lock(state_->auto_detect.mutex);
    state_->auto_detect.value.clear_history();
}

void TabContext::reset_auto_detect() const {
    std::unique_lock lock(state_->auto_detect.mutex);
    state_->auto_detect.value.reset();
}

void TabContext::cancel_auto_detect() const {
    bool was_active;
    {
        std::unique_lock lock(state_->auto_detect.mutex);
        was_active = state_->auto_detect.value.cancel();
    }
    // The event goes out after the lock is released, so a sink that asks for the status does not
    // block on it. Cancelling an inactive detection sends nothing.
    if (was_active) {
        state_->emit(ad::kStatusChangedEvent,
                     json::write_text(ad::AutoDetectStatusChanged{state_->id, ad::status::Idle{}}));
    }
}

std::vector<std::string> TabContext::get_unparsed_samples(std::size_t max) const {
    std::vector<std::string> samples;
    {
        std::shared_lock lock(state_->auto_detect.mutex);
        const auto& held = state_->auto_detect.value.samples();
        const std::size_t n = std::min(max, held.size());
        // Copied while the lock is held, because held refers into the shared state.
        samples.assign(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(n));
        spdlog::debug("get_unparsed_samples: auto_detect has {} samples", samples.size());
    }
    // The store is asked only when detection holds no samples; the two sources are not mixed.
    if (!samples.empty())
        return samples;
    samples = state_->store.get_unparsed_logs(max);
    spdlog::debug("get_unparsed_samples: log_store returned {} unparsed logs", samples.size());
    return samples;
}

// ---------------------------------------------------------------------------
// Pipeline

std::optional<log_parser::LogPipeline> TabContext::get_pipeline() const {
    return state_->pipeline.copy();
}

void TabContext::set_pipeline(std::optional<log_parser::LogPipeline> pipeline) const {
    const bool has_rule = pipeline && pipeline->multiline_rule.has_value();
    spdlog::info("set_pipeline called: has_pipeline={}, has_multiline_rule={}",
                 pipeline.has_value(), has_rule);
    // Runs before the other locks are taken, as it locks the detection state and may send an
    // event. Removing the pipeline leaves a running detection alone.
    if (pipeline)
        cancel_auto_detect();
    {
        std::unique_lock lock(state_->accumulator.mutex);
        auto& joiner = state_->accumulator.value;
        // Lines still waiting in the old accumulator are stored as plain text before it is
        // dropped; without this they would be lost. This happens on every call, even when the new
        // rule equals the old one.
        if (joiner) {
            for (auto& group : joiner->flush_all()) {
                boost::json::object value;
                value.emplace("Plain", group.entry.raw_text());
                state_->store.add_log(std::move(value));
            }
        }
        joiner.reset();
        if (!pipeline) {
            spdlog::info("No pipeline, disabling accumulator");
        } else if (has_rule) {
            const auto& rule = *pipeline->multiline_rule;
            spdlog::info("Creating accumulator with pattern: '{}' (type: {})", rule.start_pattern,
                         log_parser::diagnostic_name(rule.pattern_type));
            auto created =
                multiline_accumulator::StreamingMultilineAccumulator::create(rule, state_->clock);
            // An invalid pattern is only logged: the accumulator stays empty, so lines are not
            // joined, but the pipeline is still set below.
            if (created) {
                spdlog::info("Multiline accumulator created successfully");
                joiner.emplace(std::move(*created));
            } else {
                spdlog::error("Invalid multiline pattern: {}", created.error());
            }
        } else {
            spdlog::info("No multiline rule in pipeline, disabling accumulator");
        }
    }
    std::unique_lock lock(state_->pipeline.mutex);
    // Moved only now, since the rule used above refers into this pipeline.
    state_->pipeline.value = std::move(pipeline);
    // Raised after the pipeline is in place and with release order, so a thread that loads the new
    // number with acquire order also sees the new pipeline.
    state_->parsing_generation.fetch_add(1, std::memory_order_release);
}

void TabContext::set_processors(log_parser::pipeline::ProcessorMap processors) const {
    std::unique_lock lock(state_->processors.mutex);
    state_->processors.value = std::move(processors);
    // Counts in the same number as pipeline changes, so one comparison reveals a change of either.
    state_->parsing_generation.fetch_add(1, std::memory_order_release);
}

std::size_t TabContext::reparse_logs() const {
    // Works on copies, so the locks are free during a long pass and a pipeline set meanwhile does
    // not affect this one.
    auto pipeline = state_->pipeline.copy();
    std::optional<log_parser::pipeline::ProcessorMap> processors = state_->processors.copy();
    const std::size_t count = log_store::reparse_all(state_->store, pipeline, processors);
    emit_window_update();
    // The cached values came from the fields of the former parse, so they are dropped once the
    // entries have been parsed again.
    state_->aggregation_cache.set({});
    // An hour back: the next stored entry is aggregated afresh.
    state_->last_aggregation.set(state_->clock->steady_now() - std::chrono::hours(1));
    return count;
}

}  // namespace tarnwick::tabs
