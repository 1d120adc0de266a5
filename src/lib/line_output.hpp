#pragma once
// Lines of text written to a file descriptor by one thread of their own, so
// that writers on any thread never interleave and never wait on the reader.
// Replies are always kept; events are dropped while too much output waits,
// so a reader that stops reading cannot make the backend grow without bound.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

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
    /// Writes what is queued and stops the writer; later lines are dropped.
    void close();

    std::size_t dropped_events() const;

  private:
    void run();

    int fd_;
    std::size_t event_backlog_bytes_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> queue_;
    std::size_t queued_bytes_ = 0;
    std::size_t dropped_events_ = 0;
    bool closing_ = false;
    bool broken_ = false;
    std::thread thread_;
};

}  // namespace tarnwick::lib
