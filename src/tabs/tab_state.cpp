#include "tabs/tab_state.hpp"

namespace tarnwick::tabs {

TabState::TabState(std::string tab_id, std::string tab_name, std::uint64_t log_limit,
                   std::shared_ptr<event::EventSink> event_sink,
                   std::shared_ptr<AggregationInterval> interval,
                   std::shared_ptr<const Clock> tab_clock)
    : id(std::move(tab_id)),
      sink(std::move(event_sink)),
      clock(std::move(tab_clock)),
      name(std::move(tab_name)),
      store(log_limit),
      last_aggregation(clock->steady_now()),
      aggregation_interval(std::move(interval)),
      auto_detect(auto_detect::TabAutoDetectState(clock)) {}

std::size_t TabState::subscription_count() const {
    std::lock_guard lock(subscriptions.mutex);
    return subscriptions.value.size();
}

void TabState::emit_window_update() const {
    emit_tab_window_update(*sink, id, store, markers, query_state);
}

void TabState::emit(std::string_view event_name, std::string payload) const {
    sink->emit(event_name, event::make_payload(std::move(payload)));
}

}  // namespace tarnwick::tabs
