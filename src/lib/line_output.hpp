#pragma once
// Lines of text written to a file descriptor by one thread of their own, so
// that writers on any thread never interleave and never wait on the reader.
// Replies are always kept. A tab's window update still waiting is replaced by
// the tab's newer one (each carries the whole window), so those are never
// dropped and never pile up; other events are dropped while too much output
// waits, so a reader that stops reading cannot make the backend grow without
// bound. An event's payload is written from the shared text it came in, or
// from its parts where they lie, never copied into the line whole.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "event/event_sink.hpp"
#include "event/joined_payload.hpp"
#include "util/text_stream.hpp"

namespace tarnwick::lib {

enum class LineKind : unsigned char { Reply, Event };

class LineOutput {
  public:
    static constexpr std::size_t kDefaultEventBacklog = 64u << 20;

    explicit LineOutput(int fd, std::size_t event_backlog_bytes = kDefaultEventBacklog);
    /// Writes what is queued, then stops.
    ~LineOutput();
    LineOutput(const LineOutput&) = delete;
    LineOutput& operator=(const LineOutput&) = delete;

    /// Queues `line` (without its newline).
    void write(std::string line, LineKind kind);
    /// Queues the line `head`, `parts`, `tail` (without its newline), each
    /// large part written from where it lies.
    void write(std::string head, std::vector<std::string> parts, std::string tail, LineKind kind);
    /// Queues the line `head`, `text`, `tail` (without its newline): each
    /// piece of `text` is written as soon as it is written, while later
    /// ones are still being written.
    void write(std::string head, std::shared_ptr<const json::TextStream> text, std::string tail,
               LineKind kind);
    /// Queues the event line `head`, `payload`, `tail`. With a `replaces`
    /// key, a line queued under the same key and not yet written is replaced
    /// in its place, and the line is never dropped.
    void write_event(std::string head, event::Payload payload, std::string tail,
                     std::string replaces = {});
    /// The same with a payload kept as parts.
    void write_event(std::string head, event::JoinedPayloadRef payload, std::string tail,
                     std::string replaces = {});
    /// Writes what is queued and stops the writer; later lines are dropped.
    void close();

    std::size_t dropped_events() const;

  private:
    struct Line {
        std::string head;
        event::Payload payload;          // may be null
        event::JoinedPayloadRef joined;  // may be null; never beside `payload`
        std::string tail;                // ends with the newline
        std::string key;                 // non-empty: replaced by a newer line of the same key
        std::vector<std::string> parts;  // between `head` and `tail`, beside no payload
        std::shared_ptr<const json::TextStream> stream;  // the same, still being written
        std::size_t size() const {
            std::size_t bytes = head.size() + (payload ? payload->size() : 0) +
                                (joined ? joined->size() : 0) + tail.size();
            for (const auto& part : parts)
                bytes += part.size();
            return bytes;
        }
    };
    void queue(Line line, LineKind kind);
    void run();

    int fd_;
    std::size_t event_backlog_bytes_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Line> queue_;
    std::size_t queued_bytes_ = 0;
    std::size_t dropped_events_ = 0;
    bool closing_ = false;
    bool broken_ = false;
    std::thread thread_;
};

}  // namespace tarnwick::lib
