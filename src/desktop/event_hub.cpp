/*
 * Carries events from emitting threads to an outbox per window and hands them out as JSON batches.
 * The emit methods read a tab window ahead of delivery; deliver then queues it for each subscribed
 * window and calls wake_ if one of them waits. The window's side answers with ready_windows and
 * take_if_waiting, and a page must be marked through set_waiting again before its next batch.
 * mutex_ guards the windows and their outboxes.
 */
#include "desktop/event_hub.hpp"

#include <cctype>

#include "util/json_writer.hpp"

namespace tarnwick::desktop {

// Matches the raw text byte for byte: {"tabId":"a1","x":2} gives a1, while a space after the
// colon, another first key or a missing closing quote gives an empty id.
std::string leading_tab_id(std::string_view payload) {
    constexpr std::string_view prefix = R"({"tabId":")";
    if (!payload.starts_with(prefix))
        return {};
    payload.remove_prefix(prefix.size());
    std::string id;
    for (std::size_t i = 0; i < payload.size(); ++i) {
        char c = payload[i];
        if (c == '"')
            return id;
        // Tab ids are UUIDs; an escaped id is rare enough to go uncoalesced.
        if (c == '\\')
            return {};
        id += c;
    }
    return {};
}

bool is_valid_event_name(std::string_view name) {
    if (name.empty())
        return false;
    // The unsigned type matters: isalnum is undefined for the negative values a plain char can
    // hold.
    for (unsigned char c : name) {
        if (!(std::isalnum(c) != 0 || c == '-' || c == '/' || c == ':' || c == '_'))
            return false;
    }
    return true;
}

bool EventOutbox::push(std::string_view name, event::Payload payload,
                       std::shared_ptr<const IndexedWindow> window) {
    if (name == tab_window_updated) {
        auto tab =
            window ? window->tab_id() : leading_tab_id(payload ? *payload : std::string_view{});
        if (!tab.empty()) {
            // Stores the index the event would get if appended: 3 when three events are queued. If
            // the tab is already there, its waiting event is overwritten in place, so it keeps its
            // turn and needs no room even in a full outbox.
            auto [it, inserted] = tab_updates_.try_emplace(std::move(tab), queue_.size());
            if (!inserted) {
                queue_[it->second].payload = std::move(payload);
                queue_[it->second].window = std::move(window);
                return true;
            }
            if (queue_.size() >= capacity) {
                // The entry was added before the capacity test; left behind, it would point past
                // the end of the queue.
                tab_updates_.erase(it);
                return false;
            }
            queue_.push_back({std::string(name), std::move(payload), std::move(window)});
            return true;
        }
    }
    if (queue_.size() >= capacity)
        return false;
    queue_.push_back({std::string(name), std::move(payload), nullptr});
    return true;
}

void EventOutbox::append_window(std::string& out, const IndexedWindow& window) {
    // A tab that is new or was forgotten gets a blank record here, so its window is written
    // against a null index and numbered 1.
    auto& last = delivered_[window.tab_id()];
    const std::uint64_t seq = last.seq + 1;
    window.append_for_page(out, last.index.get(), last.seq, seq);
    last = {window.index(), seq, ++takes_};
    // One call adds at most one record, so dropping one restores the limit. The record just
    // written has the highest used value and is never the one dropped.
    if (delivered_.size() > remembered_windows) {
        auto oldest = delivered_.begin();
        for (auto it = delivered_.begin(); it != delivered_.end(); ++it) {
            if (it->second.used < oldest->second.used)
                oldest = it;
        }
        delivered_.erase(oldest);
    }
}

std::string EventOutbox::take_batch() {
    // Only a reservation: 2 for the outer brackets, 4 for the word null. A low guess costs a
    // reallocation, not correctness.
    std::size_t size = 2;
    for (const auto& item : queue_)
        // A window usually goes out as a short difference: no room for all of it.
        size += item.name.size() +
                (item.window    ? 256
                 : item.payload ? item.payload->size()
                                : 4) +
                8;
    std::string out;
    out.reserve(size);
    out += '[';
    for (const auto& item : queue_) {
        if (out.size() > 1)
            out += ',';
        out += '[';
        json::append_quoted(out, item.name);
        out += ',';
        if (item.window) {
            append_window(out, *item.window);
        } else if (item.payload && !item.payload->empty()) {
            out += *item.payload;
        } else {
            out += "null";
        }
        out += ']';
    }
    out += ']';
    queue_.clear();
    // These indexes point into the queue just emptied, so both are cleared together. delivered_
    // stays, because the next differences build on it.
    tab_updates_.clear();
    return out;
}

void EventHub::emit(std::string_view name, event::Payload payload_json) {
    // Read once here, on the emitting thread, for every window that gets it.
    std::shared_ptr<const IndexedWindow> indexed;
    if (name == tab_window_updated)
        indexed = IndexedWindow::read(payload_json);
    deliver(name, payload_json, indexed);
}

void EventHub::emit_joined(std::string_view name, event::JoinedPayloadRef payload) {
    if (!payload)
        return emit(name, nullptr);
    if (name == tab_window_updated) {
        if (auto indexed = IndexedWindow::read(payload))
            return deliver(name, nullptr, indexed);
    }
    // A tab window that could not be read from its parts gets a second attempt from its text in
    // emit.
    emit(name, event::make_payload(payload->text()));
}

void EventHub::deliver(std::string_view name, const event::Payload& payload_json,
                       const std::shared_ptr<const IndexedWindow>& indexed) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        for (auto& [label, window] : windows_) {
            auto count = window.counts.find(name);
            if (count == window.counts.end() || count->second == 0)
                continue;
            window.outbox.push(name, payload_json, indexed);
            // The need to wake is only noted here; the callback runs after the lock is released,
            // so it may call into the hub without deadlock.
            wake = wake || window.waiting;
        }
    }
    // The exchange lets one wake through until ready_windows clears the flag, so a burst of events
    // causes a single call.
    if (wake && !wake_pending_.exchange(true) && wake_)
        wake_();
}

void EventHub::add_window(const std::string& label) {
    std::lock_guard lock(mutex_);
    windows_.try_emplace(label);
}

void EventHub::remove_window(const std::string& label) {
    std::lock_guard lock(mutex_);
    windows_.erase(label);
}

void EventHub::reset_window(const std::string& label) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it != windows_.end())
        it->second = Window{};
}

std::uint64_t EventHub::listen(const std::string& label, std::string_view name) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end())
        return 0;
    auto id = next_id_++;
    it->second.subscriptions.emplace(id, std::string(name));
    ++it->second.counts[std::string(name)];
    return id;
}

void EventHub::unlisten(const std::string& label, std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end())
        return;
    auto& window = it->second;
    auto sub = window.subscriptions.find(id);
    if (sub == window.subscriptions.end())
        return;
    if (auto count = window.counts.find(sub->second);
        count != window.counts.end() && --count->second == 0)
        window.counts.erase(count);
    window.subscriptions.erase(sub);
}

bool EventHub::set_waiting(const std::string& label) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end())
        return false;
    it->second.waiting = true;
    // Events queued before the mark was set caused no wake for this window, so the caller must
    // learn of them here.
    return !it->second.outbox.empty();
}

void EventHub::forget_window(const std::string& label, const std::string& tab_id) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it != windows_.end())
        it->second.outbox.forget_window(tab_id);
}

std::optional<std::string> EventHub::take_if_waiting(const std::string& label) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end() || !it->second.waiting || it->second.outbox.empty())
        return std::nullopt;
    it->second.waiting = false;
    return it->second.outbox.take_batch();
}

std::vector<std::string> EventHub::ready_windows() {
    // Cleared before the scan, so an event that arrives after it causes a new wake. Clearing the
    // flag afterwards could swallow that wake and leave the event lying.
    wake_pending_.store(false);
    std::vector<std::string> ready;
    std::lock_guard lock(mutex_);
    for (const auto& [label, window] : windows_) {
        if (window.waiting && !window.outbox.empty())
            ready.push_back(label);
    }
    return ready;
}

}  // namespace tarnwick::desktop
