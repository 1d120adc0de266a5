#include "tabs/worker.hpp"

#include <spdlog/spdlog.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "log_store_line_reader.hpp"
#include "log_store_reparse.hpp"
#include "member_signature.hpp"
#include "query_engine/field_aggregation.hpp"
#include "runtime/runtime.hpp"
#include "util/free_memory.hpp"
#include "util/json_writer.hpp"

namespace tarnwick::tabs {

namespace le = server::log_entry;

namespace {

// Lines read and stored together: enough to spread the work over threads
// and give readers of the store way once per chunk, and few enough that a
// chunk never holds more unannounced entries than a forced update allows.
constexpr std::size_t kChunkLines = kForcedUpdatePending + 1;
// Chunks waiting to be read beyond which the worker reads them itself
// rather than receive more: the tab's input then fills and its sources wait.
constexpr std::size_t kMaxWaiting = 32;
// A chunk ends early once its lines hold this many bytes.
constexpr std::size_t kChunkBytes = 4 << 20;
// Threads of the runtime that read one tab's chunks at once, at most.
constexpr std::size_t kMaxHelpers = 8;

// How lines are read while nothing changes the tab's pipeline: copies of it
// and of its processors, taken once per change.
struct Reading {
    std::uint64_t generation = 0;
    bool has_steps = false;
    bool parses = false;
    std::optional<log_parser::LogPipeline> pipeline;
    log_parser::pipeline::ProcessorMap processors;
};

// A line's record by the fallback reading ("Json" or "Plain" with its
// stamps), read straight into its tape; `make(parts)` writes the record.
template <class MakeRecord>
log_store::LogRef fallback_record(std::string_view raw, Timestamp received_at,
                                  const std::string* source, MakeRecord&& make) {
    thread_local log_store::LineReader reader;
    const auto line = reader.read(raw, &now_utc);
    log_store::RecordParts parts;
    parts.raw = line.text;
    parts.received_at = received_at;
    if (source)
        parts.source = *source;
    if (line.json) {
        parts.kind = log_store::EntryKind::Json;
        parts.tape = reader.tape();
        parts.tape_ascii = line.ascii;
        parts.signature = line.signature;
        parts.tape_text_size = line.text_size;
    }
    return make(parts);
}

// A line's record by a reading: the pipeline's shape when a step matched,
// else the fallback reading's.
template <class MakeRecord>
log_store::LogRef read_line(const Reading& reading, std::string_view raw, Timestamp received_at,
                            const std::string* source, MakeRecord&& make) {
    if (reading.parses) {
        auto result =
            log_parser::pipeline::parse_for_ingestion(raw, *reading.pipeline, reading.processors);
        if (!result.unparsed) {
            std::string processor_id;
            auto parts = log_store::pipeline_parsed_parts(raw, result, processor_id);
            parts.received_at = received_at;
            if (source)
                parts.source = *source;
            return make(parts);
        }
    }
    return fallback_record(raw, received_at, source, make);
}

// Counts the fields of `logs`, read where they are stored, and sends them.
void aggregate_and_send(TabState& tab, const log_store::RecordSnapshot& logs,
                        const HiddenFields& hidden) {
    event::FieldsAggregated payload{tab.id, {}};
    {
        std::lock_guard lock(tab.field_counts.mutex);
        payload.fields =
            tab.field_counts.value.update(logs, hidden, query_engine::kDefaultMessageField);
    }
    tab.aggregation_cache.set(payload.fields);
    tab.emit(event::kFieldsAggregated, json::write_text(payload));
    tab.last_aggregation.set(tab.clock->steady_now());
}

}  // namespace

// Lines cut from what arrived together, read beside the worker.
struct Chunk {
    std::uint64_t seq = 0;
    std::vector<le::SourcedLogEntry> items;
    std::shared_ptr<const Reading> reading;
    std::size_t sources = 0;
    std::int64_t id_ms = 0;
    std::uint64_t first_counter = 0;
    std::vector<log_store::LogRef> records;
    std::size_t bytes = 0;  // of its lines
};

struct TabWorker::Pipeline : std::enable_shared_from_this<Pipeline> {
    explicit Pipeline(std::shared_ptr<TabState> t) : tab(std::move(t)) {
        last_update = last_flush_check = tab->clock->steady_now();
    }

    const std::shared_ptr<TabState> tab;

    // What arrived and is not read yet, in order, and the helpers reading it.
    mutable std::mutex queue_mutex;
    std::condition_variable queue_changed;
    std::deque<std::unique_ptr<Chunk>> waiting;
    std::size_t helpers = 0;
    std::size_t reading_now = 0;      // chunks taken from `waiting`, not stored yet
    std::size_t bytes_in_flight = 0;  // of the chunks handed on, not stored yet
    std::uint64_t next_seq = 0;
    std::shared_ptr<const Reading> reading;  // the last one taken

    // Storing, in order; everything below is guarded by `order_mutex`.
    mutable std::mutex order_mutex;
    std::uint64_t next_to_store = 0;
    std::map<std::uint64_t, std::unique_ptr<Chunk>> read_ahead;
    std::vector<log_store::LogRef> unstored;
    std::size_t unstored_sources = 0;
    std::uint64_t pending = 0;
    // Entries arrived since the last aggregation: an idle pass aggregates
    // them once the interval is over, so a burst's fields arrive without a
    // next line.
    bool aggregation_due = false;
    // Entries stored since the worker last asked for the free memory to be
    // given back (see `util::trim_free_memory`).
    bool stored_since_trim = false;
    util::SteadyTime last_update;
    util::SteadyTime last_flush_check;

    std::shared_ptr<const Reading> current_reading();
    void write_pipe(const std::vector<le::SourcedLogEntry>& items);
    bool grouping() const;

    // Reading beside the worker.
    void hand_on(std::vector<le::SourcedLogEntry>& items);
    bool read_one();
    void read(Chunk& chunk) const;
    void helper();
    void finished(std::unique_ptr<Chunk> chunk);
    void wait_until_stored();

    // With `order_mutex` held.
    void store_chunk(Chunk& chunk);
    void take(le::SourcedLogEntry& item);
    void process(const le::SourcedLogEntry& entry);
    void after_stored(std::size_t count);
    void store_unstored();
    void count_stored(std::size_t count, std::size_t sources);
    void announce();
    void feed_auto_detect(std::span<const std::string_view> raws);
    void maybe_aggregate(util::SteadyTime now);
    void maybe_trim();
    /// How long windows wait between updates: longer while a query is active.
    std::chrono::nanoseconds update_interval() const;
    std::optional<log_parser::pipeline::IngestionResult> parse_with_pipeline(std::string_view raw,
                                                                             bool& has_steps);
};

// ---------------------------------------------------------------------------
// The worker's calls

TabWorker::TabWorker(std::shared_ptr<TabState> tab)
    : pipeline_(std::make_shared<Pipeline>(std::move(tab))) {
    spdlog::info("Tab {} log listener task started", pipeline_->tab->id);
}

TabWorker::~TabWorker() {
    pipeline_->wait_until_stored();
}

void TabWorker::on_item(le::SourcedLogEntry item) {
    std::vector<le::SourcedLogEntry> items;
    items.push_back(std::move(item));
    on_items(items);
}

void TabWorker::on_items(std::vector<le::SourcedLogEntry>& items) {
    dispatch(items);
    pipeline_->wait_until_stored();
}

void TabWorker::dispatch(std::vector<le::SourcedLogEntry>& items) {
    Pipeline& p = *pipeline_;
    if (items.empty())
        return;
    p.write_pipe(items);
    // A multi-line rule groups lines in order; without a runtime, or for a
    // lone line with nothing ahead of it, reading here costs least.
    const bool alone = items.size() == 1 && !in_flight();
    if (!p.tab->batch_runtime || alone || p.grouping()) {
        p.wait_until_stored();
        std::lock_guard lock(p.order_mutex);
        for (auto& item : items)
            p.take(item);
        p.store_unstored();
        items.clear();
        return;
    }
    p.hand_on(items);
    items.clear();
    // Too much waits: read here instead of receiving more. Chunks read
    // behind a slow one wait to be stored in order: they count until then.
    for (;;) {
        {
            std::unique_lock lock(p.queue_mutex);
            if (p.waiting.size() <= kMaxWaiting && p.bytes_in_flight <= kMaxBytesInFlight)
                break;
            if (p.waiting.empty()) {
                p.queue_changed.wait(lock, [&] {
                    return !p.waiting.empty() || p.bytes_in_flight <= kMaxBytesInFlight;
                });
                continue;
            }
        }
        p.read_one();
    }
}

bool TabWorker::in_flight() const {
    std::lock_guard lock(pipeline_->queue_mutex);
    return !pipeline_->waiting.empty() || pipeline_->reading_now > 0;
}

std::size_t TabWorker::bytes_in_flight() const {
    std::lock_guard lock(pipeline_->queue_mutex);
    return pipeline_->bytes_in_flight;
}

std::uint64_t TabWorker::pending() const {
    std::lock_guard lock(pipeline_->order_mutex);
    return pipeline_->pending;
}

TabWorker::IdleOutcome TabWorker::on_idle() {
    Pipeline& p = *pipeline_;
    std::lock_guard lock(p.order_mutex);
    const util::SteadyTime now = p.tab->clock->steady_now();
    if (now - p.last_flush_check >= kFlushCheckInterval) {
        p.last_flush_check = now;
        std::vector<le::SourcedLogEntry> released;
        {
            std::unique_lock joiner_lock(p.tab->accumulator.mutex);
            if (auto& joiner = p.tab->accumulator.value)
                released = joiner->flush_timed_out();
        }
        if (!released.empty()) {
            for (const auto& entry : released)
                p.process(entry);
            p.store_unstored();
            return IdleOutcome::Worked;
        }
    }
    if (p.pending > 0 && now - p.last_update >= kUpdateInterval)
        p.announce();
    if (p.aggregation_due)
        p.maybe_aggregate(now);
    p.maybe_trim();
    return IdleOutcome::Pause;
}

void TabWorker::on_disconnected() {
    Pipeline& p = *pipeline_;
    p.wait_until_stored();
    std::lock_guard lock(p.order_mutex);
    p.store_unstored();
    {
        // Groups still open when the input ends are kept as plain text.
        std::unique_lock joiner_lock(p.tab->accumulator.mutex);
        if (auto& joiner = p.tab->accumulator.value) {
            for (auto& group : joiner->flush_all()) {
                boost::json::object value;
                value.emplace("Plain", group.entry.raw_text());
                p.tab->store.add_log(std::move(value));
            }
        }
    }
    // The last update goes out before the worker ends, not in the background.
    if (p.pending > 0) {
        p.tab->emit_window_update();
        p.pending = 0;
    }
    spdlog::info("Tab {} log listener task: channel disconnected", p.tab->id);
    spdlog::info("Tab {} log listener task stopped", p.tab->id);
}

// ---------------------------------------------------------------------------
// Reading beside the worker

std::shared_ptr<const Reading> TabWorker::Pipeline::current_reading() {
    // Both parts are changed under their write locks, each raising the
    // generation there: read under both, it names what was read.
    const std::uint64_t now = tab->parsing_generation.load(std::memory_order_acquire);
    {
        std::lock_guard lock(queue_mutex);
        if (reading && reading->generation == now)
            return reading;
    }
    auto fresh = std::make_shared<Reading>();
    {
        std::shared_lock pipeline_lock(tab->pipeline.mutex);
        std::shared_lock processors_lock(tab->processors.mutex);
        fresh->generation = tab->parsing_generation.load(std::memory_order_acquire);
        const auto& pipeline = tab->pipeline.value;
        fresh->has_steps = pipeline && !pipeline->steps.empty();
        fresh->parses = fresh->has_steps && !tab->processors.value.empty();
        if (fresh->parses) {
            fresh->pipeline = pipeline;
            fresh->processors = tab->processors.value;
        }
    }
    std::lock_guard lock(queue_mutex);
    reading = fresh;
    return fresh;
}

void TabWorker::Pipeline::write_pipe(const std::vector<le::SourcedLogEntry>& items) {
    // Every received line is piped as it came, before any grouping. A
    // failure is logged by the writer, not once per line.
    std::lock_guard lock(tab->pipe_writer.mutex);
    for (const auto& item : items) {
        SPDLOG_TRACE("Tab {} received log entry: \"{}\"", tab->id, item.entry.raw_text());
        (void)tab->pipe_writer.value.write_log(item.entry);
    }
}

bool TabWorker::Pipeline::grouping() const {
    std::shared_lock lock(tab->accumulator.mutex);
    return tab->accumulator.value.has_value();
}

void TabWorker::Pipeline::hand_on(std::vector<le::SourcedLogEntry>& items) {
    const auto now_reading = current_reading();
    const std::size_t sources = tab->subscription_count();
    // The ids are drawn here, in arrival order, for all of them at once.
    const log_store::IdBlock ids = tab->store.reserve_ids(items.size());
    std::size_t wanted_helpers = 0;
    {
        std::lock_guard lock(queue_mutex);
        for (std::size_t from = 0, to = 0; from < items.size(); from = to) {
            auto chunk = std::make_unique<Chunk>();
            chunk->seq = next_seq++;
            // Up to kChunkLines lines, fewer when they are long.
            const std::size_t most = std::min(items.size(), from + kChunkLines);
            for (to = from; to < most && (to == from || chunk->bytes < kChunkBytes); ++to)
                chunk->bytes += items[to].entry.raw_text().size();
            bytes_in_flight += chunk->bytes;
            chunk->items.reserve(to - from);
            for (std::size_t i = from; i < to; ++i)
                chunk->items.push_back(std::move(items[i]));
            chunk->reading = now_reading;
            chunk->sources = sources;
            chunk->id_ms = ids.ms();
            chunk->first_counter = ids.counter(from);
            waiting.push_back(std::move(chunk));
        }
        const std::size_t limit =
            std::min<std::size_t>(kMaxHelpers, tab->batch_runtime->worker_count());
        while (helpers < limit && helpers < waiting.size()) {
            ++helpers;
            ++wanted_helpers;
        }
    }
    for (std::size_t i = 0; i < wanted_helpers; ++i)
        boost::asio::post(tab->batch_runtime->context(),
                          [self = shared_from_this()] { self->helper(); });
}

bool TabWorker::Pipeline::read_one() {
    std::unique_ptr<Chunk> chunk;
    {
        std::lock_guard lock(queue_mutex);
        if (waiting.empty())
            return false;
        chunk = std::move(waiting.front());
        waiting.pop_front();
        ++reading_now;
    }
    try {
        read(*chunk);
    } catch (const std::exception& e) {
        // Stored as they are read in order, one by one.
        spdlog::error("Reading lines of tab {} beside its worker failed: {}", tab->id, e.what());
        chunk->records.clear();
    }
    finished(std::move(chunk));
    return true;
}

void TabWorker::Pipeline::read(Chunk& chunk) const {
    log_store::RecordWriter writer(tab->store.blocks());
    const auto write = [&](std::uint64_t counter) {
        return [&writer, &chunk, counter](const log_store::RecordParts& parts) {
            return writer.write(parts, chunk.id_ms, counter);
        };
    };
    chunk.records.reserve(chunk.items.size());
    for (std::size_t i = 0; i < chunk.items.size(); ++i) {
        const le::SourcedLogEntry& item = chunk.items[i];
        const std::string* source = item.source && chunk.sources >= 2 ? &*item.source : nullptr;
        chunk.records.push_back(read_line(*chunk.reading, item.entry.raw_text(),
                                          tab->clock->utc_now(), source,
                                          write(chunk.first_counter + i)));
    }
}

void TabWorker::Pipeline::helper() {
    for (;;) {
        try {
            while (read_one()) {
            }
        } catch (const std::exception& e) {
            // The runtime's thread must live on; what was being stored is lost.
            spdlog::error("Storing lines of tab {} failed: {}", tab->id, e.what());
        }
        // Chunks handed on after the last look counted this helper as
        // reading them: it leaves only once none waits.
        std::lock_guard lock(queue_mutex);
        if (waiting.empty()) {
            --helpers;
            return;
        }
    }
}

void TabWorker::Pipeline::finished(std::unique_ptr<Chunk> chunk) {
    std::vector<std::unique_ptr<Chunk>> stored;
    {
        std::lock_guard lock(order_mutex);
        read_ahead.emplace(chunk->seq, std::move(chunk));
        // Whoever finishes the oldest chunk stores it and what was read after it.
        for (auto it = read_ahead.find(next_to_store); it != read_ahead.end();
             it = read_ahead.find(next_to_store)) {
            try {
                store_chunk(*it->second);
            } catch (const std::exception& e) {
                // The lines after it must not wait for it for ever.
                spdlog::error("Storing lines of tab {} failed: {}", tab->id, e.what());
            }
            stored.push_back(std::move(it->second));
            read_ahead.erase(it);
            ++next_to_store;
        }
    }
    {
        std::lock_guard lock(queue_mutex);
        reading_now -= stored.size();
        for (const auto& c : stored)
            bytes_in_flight -= c->bytes;
    }
    queue_changed.notify_all();
    // The chunks' lines and what truncation removed are let go of here, off
    // the worker's thread.
}

void TabWorker::Pipeline::wait_until_stored() {
    // What waits is read here; what helpers read is waited for.
    while (read_one()) {
    }
    std::unique_lock lock(queue_mutex);
    queue_changed.wait(lock, [&] { return waiting.empty() && reading_now == 0; });
}

// ---------------------------------------------------------------------------
// Storing, in order

void TabWorker::Pipeline::store_chunk(Chunk& chunk) {
    const std::size_t sources = tab->subscription_count();
    // Read with what the tab no longer reads lines with (a pipeline changed
    // meanwhile), or for other sources: read again, now, under the ids drawn
    // for them; lines a multi-line rule now groups go to it in order.
    if (chunk.records.size() != chunk.items.size() || sources != chunk.sources ||
        tab->parsing_generation.load(std::memory_order_acquire) != chunk.reading->generation) {
        if (grouping()) {
            for (auto& item : chunk.items)
                take(item);
            store_unstored();
            return;
        }
        chunk.reading = current_reading();
        chunk.sources = sources;
        chunk.records.clear();
        read(chunk);
    }
    if (!chunk.reading->has_steps) {
        std::vector<std::string_view> raws;
        raws.reserve(chunk.items.size());
        for (const auto& item : chunk.items)
            raws.push_back(item.entry.raw_text());
        feed_auto_detect(raws);
    }
    unstored_sources = sources;
    const std::chrono::nanoseconds interval = update_interval();
    const util::SteadyTime now = tab->clock->steady_now();
    for (auto& record : chunk.records) {
        if (spdlog::should_log(spdlog::level::trace))
            spdlog::trace("Tab {} log added with id: {}", tab->id, record->id());
        unstored.push_back(std::move(record));
        ++pending;
        if (pending > kForcedUpdatePending || now - last_update >= interval)
            announce();
    }
    store_unstored();
    maybe_aggregate(now);
}

std::chrono::nanoseconds TabWorker::Pipeline::update_interval() const {
    std::lock_guard lock(tab->query_state.mutex);
    const bool query_active = tab->query_state.value && tab->query_state.value->is_active();
    return query_active ? std::chrono::nanoseconds(kQueryUpdateInterval)
                        : std::chrono::nanoseconds(kUpdateInterval);
}

void TabWorker::Pipeline::take(le::SourcedLogEntry& item) {
    std::vector<le::SourcedLogEntry> batch;
    {
        std::unique_lock lock(tab->accumulator.mutex);
        if (auto& joiner = tab->accumulator.value) {
            batch = joiner->process(std::move(item));
        } else {
            lock.unlock();
            process(item);
            return;
        }
    }
    for (const auto& entry : batch)
        process(entry);
}

void TabWorker::Pipeline::process(const le::SourcedLogEntry& entry) {
    const std::string_view raw = entry.entry.raw_text();
    const std::size_t sources = tab->subscription_count();
    const std::string* source = entry.source && sources >= 2 ? &*entry.source : nullptr;
    bool pipeline_steps = false;
    std::optional<log_parser::pipeline::IngestionResult> parsed =
        parse_with_pipeline(raw, pipeline_steps);
    if (parsed) {
        std::string processor_id;
        auto parts = log_store::pipeline_parsed_parts(raw, *parsed, processor_id);
        parts.received_at = tab->clock->utc_now();
        if (source)
            parts.source = *source;
        unstored.push_back(tab->store.new_record(parts));
    } else {
        if (!pipeline_steps)
            feed_auto_detect(std::span<const std::string_view>(&raw, 1));
        unstored.push_back(fallback_record(
            raw, tab->clock->utc_now(), source,
            [&](const log_store::RecordParts& parts) { return tab->store.new_record(parts); }));
    }
    unstored_sources = sources;
    if (spdlog::should_log(spdlog::level::trace))
        spdlog::trace("Tab {} log added with id: {}", tab->id, unstored.back()->id());

    ++pending;
    const std::chrono::nanoseconds interval = update_interval();
    const util::SteadyTime now = tab->clock->steady_now();
    if (pending > kForcedUpdatePending || now - last_update >= interval)
        announce();

    maybe_aggregate(now);
}

std::optional<log_parser::pipeline::IngestionResult> TabWorker::Pipeline::parse_with_pipeline(
    std::string_view raw, bool& has_steps) {
    std::shared_lock pipeline_lock(tab->pipeline.mutex);
    std::shared_lock processors_lock(tab->processors.mutex);
    const auto& pipeline = tab->pipeline.value;
    const auto& processors = tab->processors.value;
    has_steps = pipeline && !pipeline->steps.empty();
    if (!has_steps || processors.empty())
        return std::nullopt;
    auto result = log_parser::pipeline::parse_for_ingestion(raw, *pipeline, processors);
    if (result.unparsed)
        return std::nullopt;
    return result;
}

void TabWorker::Pipeline::store_unstored() {
    if (unstored.empty())
        return;
    std::vector<log_store::LogRef> retired;
    const std::size_t count = tab->store.add_records(unstored, &retired);
    unstored.clear();
    count_stored(count, unstored_sources);
    // `retired` lets go of what truncation removed here, after the store's lock.
}

void TabWorker::Pipeline::count_stored(std::size_t count, std::size_t sources) {
    stored_since_trim = true;
    std::lock_guard lock(tab->stats.mutex);
    tab->stats.value.log_count = count;
    tab->stats.value.memory_usage = count * kBytesPerEntry;
    tab->stats.value.source_count = sources;
}

void TabWorker::Pipeline::maybe_trim() {
    // The cadence is the process's, in real time, whatever clock the tab keeps.
    if (!stored_since_trim || !tab->batch_runtime ||
        !util::process_trim_schedule().take(std::chrono::steady_clock::now()))
        return;
    stored_since_trim = false;
    boost::asio::post(tab->batch_runtime->blocking_pool(), [] { util::trim_free_memory(); });
}

void TabWorker::Pipeline::announce() {
    store_unstored();
    tab->publish_window_update();
    pending = 0;
    last_update = tab->clock->steady_now();
}

void TabWorker::Pipeline::feed_auto_detect(std::span<const std::string_view> raws) {
    namespace ad = auto_detect;
    std::unique_lock state_lock(tab->auto_detect.mutex);
    std::shared_lock config_lock(tab->auto_detect_config.mutex);
    auto& state = tab->auto_detect.value;
    const auto& config = tab->auto_detect_config.value;
    for (const std::string_view raw : raws) {
        // Only a line that is taken as a sample can change the status or
        // send anything; once the samples are full (the rule under a flood)
        // the rest of the lines can change nothing either.
        if (!state.enabled() || state.in_progress() ||
            state.samples().size() >= config.max_samples) {
            (void)state.on_parse_failed(raw, config);
            return;
        }
        const ad::AutoDetectStatus before = state.get_status();
        if (!state.on_parse_failed(raw, config))
            continue;
        ad::AutoDetectStatus after = state.get_status();
        if (after != before) {
            tab->emit(ad::kStatusChangedEvent,
                      json::write_text(ad::AutoDetectStatusChanged{tab->id, std::move(after)}));
        }
        if (state.should_trigger(config)) {
            tab->emit(ad::kReadyEvent, json::write_text(ad::AutoDetectReadyToTrigger{
                                           tab->id, state.samples().size()}));
        }
    }
}

void TabWorker::Pipeline::maybe_aggregate(util::SteadyTime now) {
    if (tab->aggregating.load(std::memory_order_acquire))
        return;
    {
        std::lock_guard last_lock(tab->last_aggregation.mutex);
        std::lock_guard interval_lock(tab->aggregation_interval->mutex);
        if (now - tab->last_aggregation.value < tab->aggregation_interval->value) {
            aggregation_due = true;
            return;
        }
    }
    aggregation_due = false;
    store_unstored();
    auto logs = tab->store.snapshot_records();
    HiddenFields hidden = tab->hidden_fields.copy();
    if (!tab->batch_runtime) {
        aggregate_and_send(*tab, logs, hidden);
        return;
    }
    // A full tab takes a second or more to count: storing goes on meanwhile,
    // and looks again once this one is done.
    tab->aggregating.store(true, std::memory_order_release);
    boost::asio::post(tab->batch_runtime->blocking_pool(), [t = tab, logs = std::move(logs),
                                                            hidden = std::move(hidden)] {
        try {
            aggregate_and_send(*t, logs, hidden);
        } catch (const std::exception& e) {
            spdlog::error("Field aggregation of tab {} failed: {}", t->id, e.what());
        }
        t->aggregating.store(false, std::memory_order_release);
    });
}

}  // namespace tarnwick::tabs
