#pragma once
// The event channel of one event-stream session: bounded, many senders, one
// receiver (the stream). Sending waits while the channel is full and fails
// once the receiver is gone, also for a sender that is already waiting.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/spawn.hpp"

namespace tarnwick::mcp {

class EventChannel {
  public:
    static constexpr std::size_t kCapacity = 100;

    /// Queues one event in its stream form; false when the receiver is gone,
    /// or goes while the channel is full.
    runtime::Task<bool> send(std::string_view name, std::string_view data);

    /// The next event text; nothing once the channel is closed.
    runtime::Task<std::optional<std::string>> receive();

    /// Called by the receiver when the stream ends: the events not taken are
    /// dropped, and pending and later sends fail.
    void close();

    /// "event: NAME\ndata: DATA\n\n".
    static std::string format(std::string_view name, std::string_view data);

    enum class Offer { Queued, Full, Closed };
    enum class Take { Event, Empty, Closed };

    /// Queues `text` (moved from) if there is room. When the channel is full,
    /// registers `on_room` (unless empty) to be called once an event is taken
    /// out or the channel closes.
    Offer offer(std::string& text, std::function<void()> on_room);
    /// Takes the oldest event into `out`. When there is none, registers
    /// `on_event` (unless empty) to be called once one is queued or the
    /// channel closes.
    Take take(std::string& out, std::function<void()> on_event);

  private:
    std::mutex mutex_;
    std::deque<std::string> events_;
    bool closed_ = false;
    std::function<void()> receiver_waker_;
    std::deque<std::function<void()>> room_wakers_;
};

}  // namespace tarnwick::mcp
