#pragma once
// Events on their way to the windows. Any thread may emit; each window has an
// outbox that its page drains when it is ready for more. A "tab-window-updated"
// still waiting in an outbox is replaced by a newer one for the same tab: each
// carries the tab's whole window of entries, so nothing is lost, and a page
// that falls behind a busy tab is never flooded.

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "event/event_sink.hpp"

namespace tarnwick::desktop {

inline constexpr std::string_view tab_window_updated = "tab-window-updated";

/// The tab id a "tab-window-updated" payload starts with, read without parsing
/// the (possibly multi-megabyte) rest; empty when the payload does not start so.
std::string leading_tab_id(std::string_view payload_json);

/// Whether the event service accepts `name`: letters, digits, "-", "/", ":" and "_".
bool is_valid_event_name(std::string_view name);

class EventOutbox {
  public:
    /// Queues an event; a queued "tab-window-updated" of the same tab is replaced.
    /// Returns false when the outbox was full and the event was dropped.
    bool push(std::string_view name, event::Payload payload);
    bool empty() const { return queue_.empty(); }
    std::size_t size() const { return queue_.size(); }
    /// The queued events as one JSON array of [name, payload] pairs; empties
    /// the outbox.
    std::string take_batch();

    /// A page that never drains must not grow memory without bound.
    static constexpr std::size_t capacity = 10000;

  private:
    struct Queued {
        std::string name;
        event::Payload payload;
    };
    std::vector<Queued> queue_;
    std::unordered_map<std::string, std::size_t> tab_updates_;  // tab id -> index in queue_
};

class EventHub final : public event::EventSink {
  public:
    /// `wake` is called (from the emitting thread) when a window that waits
    /// for events gets some; it must hand the work to the window's thread.
    explicit EventHub(std::function<void()> wake) : wake_(std::move(wake)) {}

    void emit(std::string_view name, event::Payload payload_json) override;

    void add_window(const std::string& label);
    void remove_window(const std::string& label);
    /// Drops a window's subscriptions and queued events (its page was replaced).
    void reset_window(const std::string& label);

    /// Subscribes the window to `name`; returns the subscription's id.
    std::uint64_t listen(const std::string& label, std::string_view name);
    void unlisten(const std::string& label, std::uint64_t id);

    /// Marks the window as waiting; true when events are already queued for it.
    bool set_waiting(const std::string& label);
    /// Takes the queued events of a waiting window; empty when it has none or
    /// does not wait. Clears the waiting mark when events are returned.
    std::optional<std::string> take_if_waiting(const std::string& label);
    /// Labels of the windows that wait and have events; clears the wake flag.
    std::vector<std::string> ready_windows();

  private:
    struct Window {
        EventOutbox outbox;
        std::map<std::uint64_t, std::string> subscriptions;
        std::map<std::string, std::size_t, std::less<>> counts;  // name -> subscriptions
        bool waiting = false;
    };

    std::mutex mutex_;
    std::map<std::string, Window, std::less<>> windows_;
    std::uint64_t next_id_ = 1;
    std::atomic<bool> wake_pending_{false};
    std::function<void()> wake_;
};

}  // namespace tarnwick::desktop
