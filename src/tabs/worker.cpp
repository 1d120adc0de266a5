#include "tabs/worker.hpp"

#include <spdlog/spdlog.h>

#include "log_store_reparse.hpp"
#include "query_engine/field_aggregation.hpp"

namespace tarnwick::tabs {

namespace le = server::log_entry;

TabWorker::TabWorker(std::shared_ptr<TabState> tab) : tab_(std::move(tab)) {
    spdlog::info("Tab {} log listener task started", tab_->id);
    last_update_ = last_flush_check_ = tab_->clock->steady_now();
}

void TabWorker::on_item(le::SourcedLogEntry item) {
    SPDLOG_TRACE("Tab {} received log entry: \"{}\"", tab_->id, item.entry.raw_text());
    std::vector<le::SourcedLogEntry> batch;
    {
        std::unique_lock lock(tab_->accumulator.mutex);
        if (auto& joiner = tab_->accumulator.value) {
            batch = joiner->process(std::move(item));
        } else {
            lock.unlock();
            process(std::move(item));
            return;
        }
    }
    process_all(std::move(batch));
}

void TabWorker::process_all(std::vector<le::SourcedLogEntry> batch) {
    for (auto& entry : batch)
        process(std::move(entry));
}

TabWorker::IdleOutcome TabWorker::on_idle() {
    const SteadyTime now = tab_->clock->steady_now();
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
            return IdleOutcome::Worked;
        }
    }
    if (pending_ > 0 && now - last_update_ >= kUpdateInterval)
        announce();
    return IdleOutcome::Pause;
}

void TabWorker::on_disconnected() {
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
    if (pending_ > 0)
        announce();
    spdlog::info("Tab {} log listener task: channel disconnected", tab_->id);
    spdlog::info("Tab {} log listener task stopped", tab_->id);
}

void TabWorker::announce() {
    tab_->emit_window_update();
    pending_ = 0;
    last_update_ = tab_->clock->steady_now();
}

void TabWorker::feed_auto_detect(std::string_view raw) {
    namespace ad = auto_detect;
    std::unique_lock state_lock(tab_->auto_detect.mutex);
    std::shared_lock config_lock(tab_->auto_detect_config.mutex);
    auto& state = tab_->auto_detect.value;
    const auto& config = tab_->auto_detect_config.value;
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

void TabWorker::process(le::SourcedLogEntry entry) {
    const std::string_view raw = entry.entry.raw_text();
    std::optional<boost::json::object> value = parse_with_pipeline(raw);
    if (!value) {
        if (!pipeline_has_steps())
            feed_auto_detect(raw);
        value = le::LogEntry::parse(raw).into_object();
    }
    value->emplace("_received_at", le::format_utc_offset(tab_->clock->utc_now()));
    if (entry.source && tab_->subscription_count() >= 2)
        value->emplace("_source", std::move(*entry.source));

    [[maybe_unused]] auto [id, truncation] = tab_->store.add_log(std::move(*value));
    SPDLOG_TRACE("Tab {} log added with id: {}", tab_->id, id);

    {
        std::lock_guard lock(tab_->stats.mutex);
        const std::uint64_t count = tab_->store.len();
        tab_->stats.value.log_count = count;
        tab_->stats.value.memory_usage = count * kBytesPerEntry;
        tab_->stats.value.source_count = tab_->subscription_count();
    }

    ++pending_;
    bool query_active;
    {
        std::lock_guard lock(tab_->query_state.mutex);
        query_active = tab_->query_state.value && tab_->query_state.value->is_active();
    }
    const auto interval = query_active ? std::chrono::nanoseconds(kQueryUpdateInterval)
                                       : std::chrono::nanoseconds(kUpdateInterval);
    if (pending_ > kForcedUpdatePending || tab_->clock->steady_now() - last_update_ >= interval)
        announce();

    maybe_aggregate();
}

std::optional<boost::json::object> TabWorker::parse_with_pipeline(std::string_view raw) {
    std::shared_lock pipeline_lock(tab_->pipeline.mutex);
    std::shared_lock processors_lock(tab_->processors.mutex);
    const auto& pipeline = tab_->pipeline.value;
    const auto& processors = tab_->processors.value;
    if (!pipeline || pipeline->steps.empty() || processors.empty())
        return std::nullopt;
    auto result = log_parser::pipeline::parse_for_ingestion(raw, *pipeline, processors);
    if (result.unparsed)
        return std::nullopt;
    return log_store::pipeline_parsed_value(raw, std::move(result));
}

bool TabWorker::pipeline_has_steps() const {
    std::shared_lock lock(tab_->pipeline.mutex);
    return tab_->pipeline.value && !tab_->pipeline.value->steps.empty();
}

void TabWorker::maybe_aggregate() {
    {
        std::lock_guard last_lock(tab_->last_aggregation.mutex);
        std::lock_guard interval_lock(tab_->aggregation_interval->mutex);
        if (tab_->clock->steady_now() - tab_->last_aggregation.value <
            tab_->aggregation_interval->value)
            return;
    }
    const auto logs = tab_->store.snapshot();
    const HiddenFields hidden = tab_->hidden_fields.copy();
    query_engine::FieldAggregator aggregator(hidden, query_engine::kDefaultMessageField);
    for (const auto& log : logs)
        aggregator.add(log->value());
    event::FieldsAggregated payload{tab_->id, aggregator.finish()};
    tab_->aggregation_cache.set(payload.fields);
    tab_->emit(event::kFieldsAggregated, json::write_text(payload));
    tab_->last_aggregation.set(tab_->clock->steady_now());
}

}  // namespace tarnwick::tabs
