#include "tabs/worker.hpp"

#include <spdlog/spdlog.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/json/monotonic_resource.hpp>

#include "log_store_reparse.hpp"
#include "member_signature.hpp"
#include "query_engine/field_aggregation.hpp"
#include "runtime/parallel_chunks.hpp"
#include "runtime/runtime.hpp"
#include "util/json_writer.hpp"

namespace tarnwick::tabs {

namespace le = server::log_entry;

namespace {

// Records a truncation removed are let go of elsewhere this many at a time,
// or sooner once they hold this much text: a few huge lines must not pile up.
constexpr std::size_t kRetireFrom = 256;
constexpr std::size_t kRetireFromBytes = std::size_t{64} << 20;

// A batch's records are written on other threads from this many lines on,
// in chunks of `kSpreadChunk`, by at most `kSpreadHelpers` threads besides
// the worker's, while the worker handles the lines already written in
// order: enough to keep up with a firehose, and few enough to leave the
// runtime's other tasks their threads.
constexpr std::size_t kSpreadFrom = 64;
constexpr std::size_t kSpreadChunk = 16;
constexpr std::size_t kSpreadHelpers = 4;

}  // namespace

TabWorker::TabWorker(std::shared_ptr<TabState> tab) : tab_(std::move(tab)) {
    spdlog::info("Tab {} log listener task started", tab_->id);
    last_update_ = last_flush_check_ = tab_->clock->steady_now();
}

void TabWorker::on_item(le::SourcedLogEntry item) {
    take(item);
    store_unstored();
}

void TabWorker::on_items(std::vector<le::SourcedLogEntry>& items) {
    std::optional<runtime::ParallelChunks> writing = prepare_records(items);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (writing)
            writing->await_item(i);
        take(items[i], writing ? &prepared_[i] : nullptr);
    }
    if (writing)
        writing->finish();
    prepared_.clear();
    store_unstored();
    if (tab_->batch_runtime && items.size() >= kSpreadFrom) {
        const std::size_t capacity = items.capacity();
        let_go_elsewhere(std::move(items));
        items = {};
        items.reserve(capacity);
    }
}

template <class Things>
void TabWorker::let_go_elsewhere(Things things) {
    boost::asio::post(tab_->batch_runtime->blocking_pool(), [dead = std::move(things)] {});
}

void TabWorker::take(le::SourcedLogEntry& item, log_store::LogRef* prepared) {
    SPDLOG_TRACE("Tab {} received log entry: \"{}\"", tab_->id, item.entry.raw_text());
    {
        // Every received line is piped as it came, before any grouping. A
        // failure is logged by the writer, not once per line.
        std::lock_guard lock(tab_->pipe_writer.mutex);
        (void)tab_->pipe_writer.value.write_log(item.entry);
    }
    std::vector<le::SourcedLogEntry> batch;
    {
        std::unique_lock lock(tab_->accumulator.mutex);
        if (auto& joiner = tab_->accumulator.value) {
            batch = joiner->process(std::move(item));
        } else {
            lock.unlock();
            process(item, prepared);
            return;
        }
    }
    process_all(std::move(batch));
}

void TabWorker::process_all(std::vector<le::SourcedLogEntry> batch) {
    for (const auto& entry : batch)
        process(entry);
}

TabWorker::IdleOutcome TabWorker::on_idle() {
    const util::SteadyTime now = tab_->clock->steady_now();
    if (now - last_flush_check_ >= kFlushCheckInterval) {
        last_flush_check_ = now;
        std::vector<le::SourcedLogEntry> released;
        {
            std::unique_lock lock(tab_->accumulator.mutex);
            if (auto& joiner = tab_->accumulator.value)
                released = joiner->flush_timed_out();
        }
        if (!released.empty()) {
            process_all(std::move(released));
            store_unstored();
            return IdleOutcome::Worked;
        }
    }
    if (pending_ > 0 && now - last_update_ >= kUpdateInterval)
        announce();
    if (aggregation_due_)
        maybe_aggregate(now);
    return IdleOutcome::Pause;
}

void TabWorker::on_disconnected() {
    store_unstored();
    {
        // Groups still open when the input ends are kept as plain text.
        std::unique_lock lock(tab_->accumulator.mutex);
        if (auto& joiner = tab_->accumulator.value) {
            for (auto& group : joiner->flush_all()) {
                boost::json::object value;
                value.emplace("Plain", group.entry.raw_text());
                tab_->store.add_log(std::move(value));
            }
        }
    }
    // The last update goes out before the worker ends, not in the background.
    if (pending_ > 0) {
        tab_->emit_window_update();
        pending_ = 0;
    }
    spdlog::info("Tab {} log listener task: channel disconnected", tab_->id);
    spdlog::info("Tab {} log listener task stopped", tab_->id);
}

void TabWorker::store_unstored() {
    if (unstored_.empty())
        return;
    const std::size_t retired_before = retired_.size();
    const std::size_t count =
        tab_->store.add_records(unstored_, tab_->batch_runtime ? &retired_ : nullptr);
    unstored_.clear();
    for (std::size_t i = retired_before; i < retired_.size(); ++i)
        retired_bytes_ += retired_[i]->json().size();
    if (retired_.size() >= kRetireFrom || retired_bytes_ >= kRetireFromBytes) {
        let_go_elsewhere(std::move(retired_));
        retired_ = {};
        retired_bytes_ = 0;
    }
    count_stored(count, unstored_sources_);
}

void TabWorker::count_stored(std::size_t count, std::size_t sources) {
    std::lock_guard lock(tab_->stats.mutex);
    tab_->stats.value.log_count = count;
    tab_->stats.value.memory_usage = count * kBytesPerEntry;
    tab_->stats.value.source_count = sources;
}

void TabWorker::announce() {
    store_unstored();
    tab_->publish_window_update();
    pending_ = 0;
    last_update_ = tab_->clock->steady_now();
}

void TabWorker::feed_auto_detect(std::string_view raw) {
    namespace ad = auto_detect;
    std::unique_lock state_lock(tab_->auto_detect.mutex);
    std::shared_lock config_lock(tab_->auto_detect_config.mutex);
    auto& state = tab_->auto_detect.value;
    const auto& config = tab_->auto_detect_config.value;
    // Only a line that is taken as a sample can change the status or send
    // anything; with the samples full (the rule under a flood) the status is
    // not copied per line.
    if (!state.enabled() || state.in_progress() || state.samples().size() >= config.max_samples) {
        (void)state.on_parse_failed(raw, config);
        return;
    }
    const ad::AutoDetectStatus before = state.get_status();
    if (!state.on_parse_failed(raw, config))
        return;
    ad::AutoDetectStatus after = state.get_status();
    if (after != before) {
        tab_->emit(ad::kStatusChangedEvent,
                   json::write_text(ad::AutoDetectStatusChanged{tab_->id, std::move(after)}));
    }
    if (state.should_trigger(config)) {
        tab_->emit(ad::kReadyEvent, json::write_text(ad::AutoDetectReadyToTrigger{
                                        tab_->id, state.samples().size()}));
    }
}

namespace {

// The members of a line's fallback form, written as the generic writer would
// write the object {"Json": {"raw", "value"}} or {"Plain"} with its stamps:
// the keys "Json"/"Plain", "_received_at", "_source" already sort that way,
// and all of them before the "id" the store adds. Returns what filters need
// to know of the record.
log_store::LogRecord::FromMembers write_fallback_members(std::string& out,
                                                         const le::ParsedLine& line,
                                                         Timestamp received_at,
                                                         const std::string* source) {
    log_store::LogRecord::FromMembers facts{.signature = 0, .value_at = 0};
    if (line.value) {
        out += R"("Json":{"raw":)";
        json::append_quoted(out, line.text);
        out += R"(,"value":)";
        facts.value_at = out.size();
        facts.signature = log_store::member_signature(*line.value);
        json::Writer(out).value(*line.value);
        out += R"(},"_received_at":")";
    } else {
        out += R"("Plain":)";
        json::append_quoted(out, line.text);
        out += R"(,"_received_at":")";
    }
    le::append_utc_offset(out, received_at);  // RFC 3339 needs no escapes
    out.push_back('"');
    if (source) {
        out += R"(,"_source":)";
        json::append_quoted(out, *source);
    }
    return facts;
}

// A line's record by the fallback reading. Its value lives in the thread's
// arena only until its text is written; `make(members, facts)` makes the
// record of that text.
template <class MakeRecord>
log_store::LogRef fallback_record(std::string_view raw, Timestamp received_at,
                                  const std::string* source, MakeRecord&& make) {
    struct Scratch {
        alignas(16) unsigned char buffer[16 * 1024];
        // Rebuilt per line rather than released: Boost.JSON 1.81's release()
        // breaks a resource that grows again afterwards.
        std::optional<boost::json::monotonic_resource> arena;
        // The stored text is written here, then copied once into its record.
        std::string members;
    };
    thread_local Scratch s;
    s.arena.emplace(s.buffer, sizeof s.buffer);
    log_store::LogRef record;
    {
        const le::ParsedLine line = le::parse_line(raw, boost::json::storage_ptr(&*s.arena));
        s.members.clear();
        const auto facts = write_fallback_members(s.members, line, received_at, source);
        record = make(std::string_view(s.members), facts);
    }
    if (s.members.capacity() > (1U << 20))
        std::string().swap(s.members);  // one huge line must not pin its buffer
    return record;
}

}  // namespace

bool TabWorker::take_reading_for_batch() {
    {
        std::shared_lock lock(tab_->accumulator.mutex);
        if (tab_->accumulator.value)
            return false;
    }
    std::shared_lock pipeline_lock(tab_->pipeline.mutex);
    std::shared_lock processors_lock(tab_->processors.mutex);
    // Both parts are changed under their write locks, each raising the
    // generation there: read under both, it names what was read.
    prepared_generation_ = tab_->parsing_generation.load(std::memory_order_acquire);
    const auto& pipeline = tab_->pipeline.value;
    prepared_has_steps_ = pipeline && !pipeline->steps.empty();
    prepared_parses_ = prepared_has_steps_ && !tab_->processors.value.empty();
    if (prepared_parses_) {
        prepared_pipeline_ = pipeline;
        prepared_processors_ = tab_->processors.value;
    }
    return true;
}

log_store::LogRef TabWorker::prepared_record(std::string_view raw, Timestamp received_at,
                                             const std::string* source, std::string id) const {
    if (prepared_parses_) {
        auto result = log_parser::pipeline::parse_for_ingestion(raw, *prepared_pipeline_,
                                                                prepared_processors_);
        if (!result.unparsed) {
            auto value = log_store::pipeline_parsed_value(raw, std::move(result));
            value.emplace("_received_at", le::format_utc_offset(received_at));
            if (source)
                value.emplace("_source", *source);
            return std::make_shared<const log_store::LogRecord>(
                std::move(id), boost::json::value(std::move(value)));
        }
    }
    return fallback_record(raw, received_at, source,
                           [&](std::string_view members, log_store::LogRecord::FromMembers facts) {
                               return std::make_shared<const log_store::LogRecord>(std::move(id),
                                                                                   members, facts);
                           });
}

std::optional<runtime::ParallelChunks> TabWorker::prepare_records(
    const std::vector<le::SourcedLogEntry>& items) {
    if (!tab_->batch_runtime || items.size() < kSpreadFrom || !take_reading_for_batch())
        return std::nullopt;
    // What the steps would read per line is read here, in the same order:
    // the sources, each line's time of arrival, its id.
    const std::size_t sources = tab_->subscription_count();
    received_at_.clear();
    for (std::size_t i = 0; i < items.size(); ++i)
        received_at_.push_back(tab_->clock->utc_now());
    prepared_.assign(items.size(), nullptr);
    prepared_sources_ = sources;
    return std::optional<runtime::ParallelChunks>(
        std::in_place, tab_->batch_runtime, items.size(), kSpreadChunk, kSpreadHelpers,
        [this, &items, sources, ids = tab_->store.reserve_ids(items.size())](std::size_t begin,
                                                                             std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                const le::SourcedLogEntry& item = items[i];
                const std::string* source = item.source && sources >= 2 ? &*item.source : nullptr;
                prepared_[i] =
                    prepared_record(item.entry.raw_text(), received_at_[i], source, ids.id(i));
            }
        });
}

void TabWorker::process(const le::SourcedLogEntry& entry, log_store::LogRef* prepared) {
    const std::string_view raw = entry.entry.raw_text();
    const std::size_t sources = tab_->subscription_count();
    const std::string* source = entry.source && sources >= 2 ? &*entry.source : nullptr;
    // A record written beforehand holds if the reading and the sources it was
    // written for are still the tab's.
    if (prepared && *prepared && sources == prepared_sources_ &&
        tab_->parsing_generation.load(std::memory_order_acquire) == prepared_generation_) {
        if (!prepared_has_steps_)
            feed_auto_detect(raw);
        unstored_.push_back(std::move(*prepared));
    } else {
        bool pipeline_steps = false;
        std::optional<boost::json::object> structured = parse_with_pipeline(raw, pipeline_steps);
        if (structured) {
            structured->emplace("_received_at", le::format_utc_offset(tab_->clock->utc_now()));
            if (source)
                structured->emplace("_source", *source);
            unstored_.push_back(
                tab_->store.new_value_record(boost::json::value(std::move(*structured))));
        } else {
            if (!pipeline_steps)
                feed_auto_detect(raw);
            unstored_.push_back(fallback_record(
                raw, tab_->clock->utc_now(), source,
                [&](std::string_view members, log_store::LogRecord::FromMembers facts) {
                    return tab_->store.new_record(members, facts);
                }));
        }
    }
    unstored_sources_ = sources;
    SPDLOG_TRACE("Tab {} log added with id: {}", tab_->id, unstored_.back()->id());

    ++pending_;
    bool query_active;
    {
        std::lock_guard lock(tab_->query_state.mutex);
        query_active = tab_->query_state.value && tab_->query_state.value->is_active();
    }
    const auto interval = query_active ? std::chrono::nanoseconds(kQueryUpdateInterval)
                                       : std::chrono::nanoseconds(kUpdateInterval);
    const util::SteadyTime now = tab_->clock->steady_now();
    if (pending_ > kForcedUpdatePending || now - last_update_ >= interval)
        announce();

    maybe_aggregate(now);
}

std::optional<boost::json::object> TabWorker::parse_with_pipeline(std::string_view raw,
                                                                  bool& has_steps) {
    std::shared_lock pipeline_lock(tab_->pipeline.mutex);
    std::shared_lock processors_lock(tab_->processors.mutex);
    const auto& pipeline = tab_->pipeline.value;
    const auto& processors = tab_->processors.value;
    has_steps = pipeline && !pipeline->steps.empty();
    if (!has_steps || processors.empty())
        return std::nullopt;
    auto result = log_parser::pipeline::parse_for_ingestion(raw, *pipeline, processors);
    if (result.unparsed)
        return std::nullopt;
    return log_store::pipeline_parsed_value(raw, std::move(result));
}

namespace {

// Counts the fields of `logs` and sends them. A JSON entry's parsed value is
// read alone: its raw line, the larger half of its text, is not read at all.
void aggregate_and_send(TabState& tab, const std::vector<log_store::LogRef>& logs,
                        const HiddenFields& hidden) {
    query_engine::FieldAggregator aggregator(hidden, query_engine::kDefaultMessageField);
    for (const auto& log : logs) {
        if (log->has_json_value())
            log->with_json_value([&](const boost::json::value& v) { aggregator.add_fields(v); });
        else
            log->with_value([&](const boost::json::value& v) { aggregator.add(v); });
    }
    event::FieldsAggregated payload{tab.id, aggregator.finish()};
    tab.aggregation_cache.set(payload.fields);
    tab.emit(event::kFieldsAggregated, json::write_text(payload));
    tab.last_aggregation.set(tab.clock->steady_now());
}

}  // namespace

void TabWorker::maybe_aggregate(util::SteadyTime now) {
    if (tab_->aggregating.load(std::memory_order_acquire))
        return;
    {
        std::lock_guard last_lock(tab_->last_aggregation.mutex);
        std::lock_guard interval_lock(tab_->aggregation_interval->mutex);
        if (now - tab_->last_aggregation.value < tab_->aggregation_interval->value) {
            aggregation_due_ = true;
            return;
        }
    }
    aggregation_due_ = false;
    store_unstored();
    auto logs = tab_->store.snapshot();
    HiddenFields hidden = tab_->hidden_fields.copy();
    if (!tab_->batch_runtime) {
        aggregate_and_send(*tab_, logs, hidden);
        return;
    }
    // A full tab takes a second or more to count: the worker goes on storing
    // meanwhile, and looks again once this one is done.
    tab_->aggregating.store(true, std::memory_order_release);
    boost::asio::post(tab_->batch_runtime->blocking_pool(), [tab = tab_, logs = std::move(logs),
                                                             hidden = std::move(hidden)] {
        try {
            aggregate_and_send(*tab, logs, hidden);
        } catch (const std::exception& e) {
            spdlog::error("Field aggregation of tab {} failed: {}", tab->id, e.what());
        }
        tab->aggregating.store(false, std::memory_order_release);
    });
}

}  // namespace tarnwick::tabs
