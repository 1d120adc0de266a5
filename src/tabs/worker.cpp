#include "tabs/worker.hpp"

#include <spdlog/spdlog.h>

#include "tabs/engine.hpp"

namespace tarnwick::tabs {

namespace le = server::log_entry;

TabWorker::TabWorker(std::shared_ptr<TabState> tab) : tab_(std::move(tab)) {
    spdlog::info("Tab {} log listener task started", tab_->id);
    last_update_ = last_flush_check_ = tab_->clock->steady_now();
}

void TabWorker::on_item(le::SourcedLogEntry item) {
    SPDLOG_TRACE("Tab {} received log entry: \"{}\"", tab_->id, item.entry.raw_text());
    process(std::move(item));
}

TabWorker::IdleOutcome TabWorker::on_idle() {
    const SteadyTime now = tab_->clock->steady_now();
    if (now - last_flush_check_ >= kFlushCheckInterval) {
        last_flush_check_ = now;
    }
    if (pending_ > 0 && now - last_update_ >= kUpdateInterval)
        announce();
    return IdleOutcome::Pause;
}

void TabWorker::on_disconnected() {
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
    std::optional<boost::json::object> value;
    if (!value) {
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

void TabWorker::maybe_aggregate() {
    {
        std::lock_guard last_lock(tab_->last_aggregation.mutex);
        std::lock_guard interval_lock(tab_->aggregation_interval->mutex);
        if (tab_->clock->steady_now() - tab_->last_aggregation.value <
            tab_->aggregation_interval->value)
            return;
    }
    const auto logs = tab_->store.snapshot();
    const auto hidden = tab_->hidden_fields.copy();
    event::FieldsAggregated payload{tab_->id, engine::aggregate(logs, hidden, "message")};
    tab_->aggregation_cache.set(payload.fields);
    tab_->emit(event::kFieldsAggregated, json::write_text(payload));
    tab_->last_aggregation.set(tab_->clock->steady_now());
}

}  // namespace tarnwick::tabs
