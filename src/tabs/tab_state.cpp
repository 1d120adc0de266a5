/*
 * Sets up the state shared by a tab's holders and sends its events. Window updates take two routes
 * through window_publisher: emit_window_update gathers and sends on the calling thread, while
 * publish_window_update hands over a callback that gathers only when it is run. The latter needs
 * the state to be owned by a shared_ptr, since otherwise the weak pointer is empty and nothing is
 * sent.
 */
#include "tabs/tab_state.hpp"

namespace tarnwick::tabs {

// Members are initialised in declaration order. The later ones read the members id, sink and
// clock, as the parameters have been moved from by then, so those three must stay declared first.
TabState::TabState(std::string tab_id, std::string tab_name, std::uint64_t log_limit,
                   std::shared_ptr<event::EventSink> event_sink,
                   std::shared_ptr<AggregationInterval> interval,
                   std::shared_ptr<const util::Clock> tab_clock,
                   WindowPublisher::Background window_background, runtime::Runtime* runtime)
    : id(std::move(tab_id)),
      sink(std::move(event_sink)),
      clock(std::move(tab_clock)),
      name(std::move(tab_name)),
      store(log_limit),
      last_aggregation(clock->steady_now()),
      aggregation_interval(std::move(interval)),
      pipe_writer(runtime ? log_writer::LogWriter(*runtime) : log_writer::LogWriter()),
      auto_detect(auto_detect::TabAutoDetectState(clock)),
      window_publisher(
          std::make_shared<WindowPublisher>(id, sink, std::move(window_background), clock)),
      batch_runtime(runtime) {
    pipe_writer.value.report_failures_as("Failed to pipe log for tab " + id, clock);
}

std::size_t TabState::subscription_count() const {
    std::lock_guard lock(subscriptions.mutex);
    return subscriptions.value.size();
}

void TabState::emit_window_update() const {
    auto snapshot =
        gather_window_snapshot(store, markers, query_state, window_publisher->held_place());
    // The number lets the publisher drop this snapshot if a later one has already gone out.
    snapshot.sequence = window_publisher->next_sequence();
    window_publisher->send_now(std::move(snapshot));
}

void TabState::publish_window_update() const {
    // Weak: an update still waiting must not keep a closed tab alive.
    window_publisher->send_later([weak = weak_from_this()]() -> std::optional<WindowSnapshot> {
        // The strong pointer keeps the tab alive until the snapshot is complete.
        auto tab = weak.lock();
        if (!tab)
            return std::nullopt;
        auto snapshot = gather_window_snapshot(tab->store, tab->markers, tab->query_state,
                                               tab->window_publisher->held_place());
        snapshot.sequence = tab->window_publisher->next_sequence();
        return snapshot;
    });
}

void TabState::emit(std::string_view event_name, std::string payload) const {
    sink->emit(event_name, event::make_payload(std::move(payload)));
}

}  // namespace tarnwick::tabs
