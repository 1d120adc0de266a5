#pragma once
// The one builder of "tab-window-updated": the newest `limit` entries of the
// tab's store, or the newest `limit` matches while a query is set.

#include <optional>
#include <string>
#include <unordered_map>

#include "event/event_sink.hpp"
#include "event/payloads.hpp"
#include "log_store.hpp"
#include "tabs/guarded.hpp"
#include "tabs/query_state.hpp"

namespace tarnwick::tabs {

using MarkerMap = std::unordered_map<std::string, event::TabMarker>;

void emit_tab_window_update(event::EventSink& sink, const std::string& tab_id,
                            const log_store::LogStore& store, const Guarded<MarkerMap>& markers,
                            const Guarded<std::optional<QueryState>>& query_state);

/// The markers in the map's iteration order.
std::vector<event::TabMarker> list_markers(const Guarded<MarkerMap>& markers);

}  // namespace tarnwick::tabs
