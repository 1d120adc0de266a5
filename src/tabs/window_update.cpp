/*
 * Gathers a tab's visible window and sends it to the event sink, at once or through a background
 * chain that holds at most one waiting request. Gathering copies what it needs under the locks of
 * the parts, and filtering, trimming and serialising follow in build_and_send. mutex_ guards the
 * sequence and the background state, send_mutex_ the held place and the order of sends. While
 * draining_ is set, one drain is scheduled or running and reschedules itself until nothing waits.
 */
#include "tabs/window_update.hpp"

#include <spdlog/spdlog.h>

#include "query_engine/log_filter.hpp"
#include "query_engine/result_window.hpp"

namespace tarnwick::tabs {

// Copies under the lock, so the caller's list is unaffected by later marker changes.
std::vector<event::TabMarker> list_markers(const Guarded<MarkerMap>& markers) {
    std::vector<event::TabMarker> out;
    std::lock_guard lock(markers.mutex);
    out.reserve(markers.value.size());
    for (const auto& [id, marker] : markers.value)
        out.push_back(marker);
    return out;
}

// With an active query all records are taken, as filtering comes later; without one the store cuts
// the window directly. The query lock is held across the store read, so the query cannot change
// between the test and the records.
WindowSnapshot gather_window_snapshot(const log_store::LogStore& store,
                                      const Guarded<MarkerMap>& markers,
                                      const Guarded<std::optional<QueryState>>& query_state,
                                      HeldPlace place) {
    WindowSnapshot s;
    s.limit = store.current_limit();
    {
        std::lock_guard lock(query_state.mutex);
        if (query_state.value && query_state.value->is_active()) {
            s.query = query_state.value;
            s.all = store.snapshot_records();
        } else {
            std::optional<log_store::WindowedLogs> held;
            if (place.holding && place.first_id)
                held = store.window_starting_at(*place.first_id, s.limit, event::kWindowTextBudget);
            if (held)
                s.window = std::move(*held);
            else {
                s.window = store.newest_window(s.limit, event::kWindowTextBudget);
                // Gone: the newest window is the place from now on.
                place.first_id.reset();
            }
        }
    }
    s.place = std::move(place);
    // Read after the query lock is released, so pins, markers and total may be slightly newer than
    // the window.
    const auto pinned = store.get_pinned_ids();
    s.pinned_ids.assign(pinned.begin(), pinned.end());
    s.markers = list_markers(markers);
    s.unfiltered_total = store.len();
    return s;
}

WindowPublisher::WindowPublisher(std::string tab_id, std::shared_ptr<event::EventSink> sink,
                                 Background background, std::shared_ptr<const util::Clock> clock)
    : tab_id_(std::move(tab_id)),
      sink_(std::move(sink)),
      background_(std::move(background)),
      clock_(std::move(clock)) {}

// Call with mutex_ held. If the gap were 100 ms, a send 30 ms ago would give 70 ms and one 250 ms
// ago would give 0.
std::chrono::nanoseconds WindowPublisher::wait_before_next() const {
    if (!last_background_send_)
        return {};
    const auto due = *last_background_send_ + kBackgroundUpdateGap;
    const auto now = clock_->steady_now();
    return due > now ? std::chrono::nanoseconds(due - now) : std::chrono::nanoseconds(0);
}

// The first number is 1, which leaves 0 to mark a snapshot without a number; such a one is exempt
// from the staleness check.
std::uint64_t WindowPublisher::next_sequence() {
    std::lock_guard lock(mutex_);
    return ++sequence_;
}

// The place is the first entry of the last window sent, or unknown if there was none. The raised
// epoch keeps a snapshot gathered under an earlier place from filling it in.
void WindowPublisher::hold_place() {
    std::lock_guard lock(send_mutex_);
    place_ = {true, last_first_id_, place_.epoch + 1};
}

void WindowPublisher::follow_newest() {
    std::lock_guard lock(send_mutex_);
    place_ = {false, std::nullopt, place_.epoch + 1};
}

// Keeps holding but forgets the entry, so the next window sent under this epoch supplies a new
// one.
void WindowPublisher::lose_place() {
    std::lock_guard lock(send_mutex_);
    if (place_.holding)
        place_ = {true, std::nullopt, place_.epoch + 1};
}

HeldPlace WindowPublisher::held_place() const {
    std::lock_guard lock(send_mutex_);
    return place_;
}

void WindowPublisher::send_now(WindowSnapshot snapshot) {
    build_and_send(std::move(snapshot));
}

// Without a background runner the update is gathered and sent right here, with no gap between
// updates.
void WindowPublisher::send_later(Gather gather) {
    if (!background_) {
        if (auto snapshot = gather())
            build_and_send(std::move(*snapshot));
        return;
    }
    std::chrono::nanoseconds delay;
    {
        std::lock_guard lock(mutex_);
        // Replaces a request that has not started, whose gather then never runs: ten calls during
        // one wait lead to one update.
        waiting_ = std::move(gather);
        if (draining_)
            return;
        draining_ = true;
        delay = wait_before_next();
    }
    // Called with the lock released, since a runner that executes the task at once would otherwise
    // block on mutex_ in drain.
    background_([self = shared_from_this()] { self->drain(); }, delay);
}

void WindowPublisher::drain() {
    Gather next;
    {
        std::lock_guard lock(mutex_);
        if (!waiting_) {
            draining_ = false;
            return;
        }
        // The last payload still has an owner, so the sink has not finished with it. The time
        // limit stops a sink that keeps it for long from blocking updates for good.
        const bool held = !held_.expired() && clock_->steady_now() - held_since_ < kHeldUpdateWait;
        if (!held) {
            next = std::move(waiting_);
            // Moving need not leave the source empty, and the checks for a waiting request depend
            // on that.
            waiting_ = nullptr;
        }
    }
    if (!next) {
        // Come back once the sink may have let go of the last one.
        background_([self = shared_from_this()] { self->drain(); }, kBackgroundUpdateGap);
        return;
    }
    // Gathering runs without mutex_, because the tab's callback calls next_sequence, which takes
    // it.
    event::JoinedPayloadRef sent;
    if (auto snapshot = next())
        sent = build_and_send(std::move(*snapshot));
    std::chrono::nanoseconds delay;
    {
        std::lock_guard lock(mutex_);
        // The gap counts from the end of this send, so slow writing does not eat into the pause.
        last_background_send_ = clock_->steady_now();
        held_ = sent;
        held_since_ = *last_background_send_;
        // Drops this function's own reference, so that held_ expires as soon as the other holders
        // let go.
        sent.reset();
        // Checked under the same lock as draining_: a send_later that found it set scheduled
        // nothing and relies on this test.
        if (!waiting_) {
            draining_ = false;
            return;
        }
        delay = wait_before_next();
    }
    // Asked for again while this one was written: come back after the gap.
    background_([self = shared_from_this()] { self->drain(); }, delay);
}

event::JoinedPayloadRef WindowPublisher::build_and_send(WindowSnapshot s) {
    event::TabWindowUpdated update;
    update.tab_id = tab_id_;
    if (s.query) {
        const query_engine::LogFilter keep(
            s.query->query, query_engine::kDefaultMessageField,
            s.query->field_filters.empty() ? nullptr : &s.query->field_filters);
        auto matches = query_engine::filter_records(s.all, keep);
        std::optional<log_store::WindowedLogs> held;
        if (s.place.holding && s.place.first_id)
            held = log_store::window_starting_at(std::move(matches), *s.place.first_id, s.limit);
        if (held) {
            update.window = std::move(*held);
        } else {
            // The held entry is no longer among the matches. Clearing the id also makes the
            // trimming below keep the newest end.
            s.place.first_id.reset();
            update.window = query_engine::window_from_vec(
                std::move(matches), std::nullopt, log_store::WindowDirection::Latest, s.limit);
        }
    } else {
        update.window = std::move(s.window);
    }
    // A held window keeps its first entry, where the reader stands.
    if (s.place.holding && s.place.first_id)
        log_store::keep_oldest_within(update.window, event::kWindowTextBudget);
    else
        log_store::keep_newest_within(update.window, event::kWindowTextBudget);
    // Read after trimming, which can remove the front entry, and before update is moved away.
    const std::optional<std::string> first_id = update.window.first_id;
    update.pinned_ids = std::move(s.pinned_ids);
    update.markers = std::move(s.markers);
    update.unfiltered_total = s.unfiltered_total;
    SPDLOG_TRACE("Emitting tab-window-updated for tab {}: {} logs in window, {} total", tab_id_,
                 update.window.logs.size(), update.unfiltered_total);
    auto payload = event::to_joined_payload(std::move(update), texts_);
    std::lock_guard lock(send_mutex_);
    // A newer update already went out: this one would show an older window.
    if (s.sequence != 0 && s.sequence < last_sent_)
        return nullptr;
    // The maximum keeps an unnumbered update from lowering the mark: after 8, a 0 leaves it at 8
    // and a late 7 is still dropped.
    last_sent_ = std::max(last_sent_, s.sequence);
    last_first_id_ = first_id;
    // A window cut while the place was held but not known (or gone) is the
    // newest: its first entry is the place from now on.
    if (place_.holding && s.place.holding && !s.place.first_id && s.place.epoch == place_.epoch)
        place_.first_id = first_id;
    // Emitted under send_mutex_, so the sink receives updates in the order they were checked. The
    // sink must not call back into methods that take this lock.
    sink_->emit_joined(event::kTabWindowUpdated, payload);
    // drain watches this reference to learn when the sink is done.
    return payload;
}

}  // namespace tarnwick::tabs
