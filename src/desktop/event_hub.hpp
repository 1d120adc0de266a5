#pragma once
// Events on their way to the windows. Any thread may emit; each window has an
// outbox that its page drains when it is ready for more. A "tab-window-updated"
// still waiting in an outbox is replaced by a newer one for the same tab: each
// carries the tab's whole window of entries, so nothing is lost, and a page
// that falls behind a busy tab is never flooded. A page gets a tab's window
// as the difference from the one it received last (window_delta.hpp).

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

#include "desktop/window_delta.hpp"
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
    /// `window` is the payload read for its entries, when it could be.
    /// Returns false when the outbox was full and the event was dropped.
    bool push(std::string_view name, event::Payload payload,
              std::shared_ptr<const IndexedWindow> window = nullptr);
    bool empty() const { return queue_.empty(); }
    std::size_t size() const { return queue_.size(); }
    /// The queued events as one JSON array of [name, payload] pairs; empties
    /// the outbox. Tab windows are written as differences from the ones
    /// taken before.
    std::string take_batch();
    /// The next window of the tab goes out whole (the page lost its copy).
    void forget_window(const std::string& tab_id) { delivered_.erase(tab_id); }

    /// A page that never drains must not grow memory without bound.
    static constexpr std::size_t capacity = 10000;
    /// Tabs whose last window is remembered; a closed tab's is forgotten in time.
    static constexpr std::size_t remembered_windows = 64;

  private:
    struct Queued {
        std::string name;
        event::Payload payload;
        std::shared_ptr<const IndexedWindow> window;
    };
    struct Delivered {
        std::shared_ptr<const WindowIndex> index;
        std::uint64_t seq = 0;
        std::uint64_t used = 0;
    };
    void append_window(std::string& out, const IndexedWindow& window);

    std::vector<Queued> queue_;
    std::unordered_map<std::string, std::size_t> tab_updates_;  // tab id -> index in queue_
    std::unordered_map<std::string, Delivered> delivered_;      // tab id -> last window taken
    std::uint64_t takes_ = 0;
};

class EventHub final : public event::EventSink {
  public:
    /// `wake` is called (from the emitting thread) when a window that waits
    /// for events gets some; it must hand the work to the window's thread.
    explicit EventHub(std::function<void()> wake) : wake_(std::move(wake)) {}

    void emit(std::string_view name, event::Payload payload_json) override;
    /// A window kept as parts is read for its entries where they lie and
    /// written to pages from them.
    void emit_joined(std::string_view name, event::JoinedPayloadRef payload) override;

    void add_window(const std::string& label);
    void remove_window(const std::string& label);
    /// Drops a window's subscriptions and queued events (its page was replaced).
    void reset_window(const std::string& label);

    /// Subscribes the window to `name`; returns the subscription's id.
    std::uint64_t listen(const std::string& label, std::string_view name);
    void unlisten(const std::string& label, std::uint64_t id);

    /// Marks the window as waiting; true when events are already queued for it.
    bool set_waiting(const std::string& label);
    /// The window's page could not rebuild this tab's window: send the next whole.
    void forget_window(const std::string& label, const std::string& tab_id);
    /// Takes the queued events of a waiting window; empty when it has none or
    /// does not wait. Clears the waiting mark when events are returned.
    std::optional<std::string> take_if_waiting(const std::string& label);
    /// Labels of the windows that wait and have events; clears the wake flag.
    std::vector<std::string> ready_windows();

  private:
    void deliver(std::string_view name, const event::Payload& payload,
                 const std::shared_ptr<const IndexedWindow>& indexed);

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
