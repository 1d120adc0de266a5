#include "tabs/window_update.hpp"

#include <spdlog/spdlog.h>

#include "query_engine/log_filter.hpp"
#include "query_engine/result_window.hpp"

namespace tarnwick::tabs {

std::vector<event::TabMarker> list_markers(const Guarded<MarkerMap>& markers) {
    std::vector<event::TabMarker> out;
    std::lock_guard lock(markers.mutex);
    out.reserve(markers.value.size());
    for (const auto& [id, marker] : markers.value)
        out.push_back(marker);
    return out;
}

void emit_tab_window_update(event::EventSink& sink, const std::string& tab_id,
                            const log_store::LogStore& store, const Guarded<MarkerMap>& markers,
                            const Guarded<std::optional<QueryState>>& query_state) {
    const std::uint64_t limit = store.current_limit();
    event::TabWindowUpdated update;
    update.tab_id = tab_id;
    {
        std::lock_guard lock(query_state.mutex);
        const auto& state = query_state.value;
        if (state && state->is_active()) {
            const query_engine::LogFilter keep(
                state->query, query_engine::kDefaultMessageField,
                state->field_filters.empty() ? nullptr : &state->field_filters);
            update.window = query_engine::window_from_vec(
                store.filter([&](const boost::json::value& v) { return keep(v); }), std::nullopt,
                log_store::WindowDirection::Latest, limit);
        } else {
            update.window =
                store.get_window(std::nullopt, log_store::WindowDirection::Latest, limit);
        }
    }
    const auto pinned = store.get_pinned_ids();
    update.pinned_ids.assign(pinned.begin(), pinned.end());
    update.markers = list_markers(markers);
    update.unfiltered_total = store.len();
    SPDLOG_TRACE("Emitting tab-window-updated for tab {}: {} logs in window, {} total", tab_id,
                 update.window.logs.size(), update.unfiltered_total);
    sink.emit(event::kTabWindowUpdated, event::make_payload(event::to_payload_text(update)));
}

}  // namespace tarnwick::tabs
