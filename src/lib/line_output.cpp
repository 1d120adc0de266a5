/*
 * Queues output lines from any thread and writes them to a file descriptor from one thread of its
 * own. The write overloads put their text into a Line, queue() admits, replaces or drops it under
 * mutex_, and run() swaps out the whole queue and writes it without the lock, so callers do not
 * wait for the descriptor. A failed write stops the output for good, while close() lets waiting
 * lines go out first.
 */
#include "lib/line_output.hpp"

#include "util/unique_fd.hpp"

namespace tarnwick::lib {

namespace {

// Pieces from this size on are written from their own text; smaller ones
// are gathered, up to `kGathered` bytes a write.
constexpr std::size_t kWrittenInPlace = std::size_t{64} * 1024;
// 4 times 64 KiB, so gathered text is flushed once it reaches 256 KiB.
constexpr std::size_t kGathered = 4 * kWrittenInPlace;

}  // namespace

// The thread may enter run() before the constructor returns. Members are initialized in
// declaration order, so whatever run() uses must be declared before thread_.
LineOutput::LineOutput(int fd, std::size_t event_backlog_bytes)
    : fd_(fd), event_backlog_bytes_(event_backlog_bytes), thread_([this] { run(); }) {}

LineOutput::~LineOutput() {
    close();
}

void LineOutput::write(std::string line, LineKind kind) {
    line.push_back('\n');
    queue(Line{std::move(line), nullptr, nullptr, {}, {}, {}, {}}, kind);
}

void LineOutput::write(std::string head, std::vector<std::string> parts, std::string tail,
                       LineKind kind) {
    tail.push_back('\n');
    queue(Line{std::move(head), nullptr, nullptr, std::move(tail), {}, std::move(parts), {}}, kind);
}

void LineOutput::write(std::string head, std::shared_ptr<const json::TextStream> text,
                       std::string tail, LineKind kind) {
    tail.push_back('\n');
    queue(Line{std::move(head), nullptr, nullptr, std::move(tail), {}, {}, std::move(text)}, kind);
}

// The payload is handed on by pointer and its text is not joined with head and tail. The newline
// goes on the tail because that is written last.
void LineOutput::write_event(std::string head, event::Payload payload, std::string tail,
                             std::string replaces) {
    tail.push_back('\n');
    queue(Line{std::move(head),
               std::move(payload),
               nullptr,
               std::move(tail),
               std::move(replaces),
               {},
               {}},
          LineKind::Event);
}

void LineOutput::write_event(std::string head, event::JoinedPayloadRef payload, std::string tail,
                             std::string replaces) {
    tail.push_back('\n');
    queue(Line{std::move(head),
               nullptr,
               std::move(payload),
               std::move(tail),
               std::move(replaces),
               {},
               {}},
          LineKind::Event);
}

void LineOutput::queue(Line line, LineKind kind) {
    {
        std::lock_guard lock(mutex_);
        // After close() or a failed write, lines are discarded without being counted as dropped.
        if (closing_ || broken_)
            return;
        if (!line.key.empty()) {
            const auto waiting = std::find_if(queue_.begin(), queue_.end(),
                                              [&](const Line& l) { return l.key == line.key; });
            if (waiting != queue_.end()) {
                // Must run before the move below, which changes both sizes. With 500 bytes queued,
                // replacing a line of 200 by one of 50 leaves 350. The new line keeps the old
                // one's place in the queue.
                queued_bytes_ = queued_bytes_ - waiting->size() + line.size();
                *waiting = std::move(line);
                return;  // the writer is already woken for the one replaced
            }
        } else if (kind == LineKind::Event && queued_bytes_ + line.size() > event_backlog_bytes_) {
            ++dropped_events_;
            return;
        }
        queued_bytes_ += line.size();
        queue_.push_back(std::move(line));
    }
    wake_.notify_one();
}

// Can be called again, as the destructor does after an explicit close: the second call finds the
// thread no longer joinable.
void LineOutput::close() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

std::size_t LineOutput::dropped_events() const {
    std::lock_guard lock(mutex_);
    return dropped_events_;
}

void LineOutput::run() {
    std::deque<Line> batch;
    std::string gathered;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
            // An empty queue here means closing_ ended the wait. Lines still queued at that point
            // are written first, and the thread returns on the next round.
            if (queue_.empty())
                return;
            // Whatever has gathered goes out in one go; a newer window of a
            // tab queued meanwhile waits for the next.
            batch.swap(queue_);
            // Counts waiting lines only, so the batch being written no longer weighs on the event
            // limit.
            queued_bytes_ = 0;
        }
        bool written = true;
        const auto flush = [&] {
            // After a failure the && skips every further write of the batch, so nothing follows a
            // line that was cut short.
            written = written && !util::write_all(fd_, gathered).error;
            gathered.clear();
        };
        const auto add = [&](std::string_view piece) {
            if (piece.size() >= kWrittenInPlace) {
                // Smaller pieces gathered earlier must go out before this one to keep the text in
                // order.
                flush();
                written = written && !util::write_all(fd_, piece).error;
                return;
            }
            gathered += piece;
            if (gathered.size() >= kGathered)
                flush();
        };
        // A line carries at most one kind of body, and the unset ones add nothing, so head, body
        // and tail come out in sequence.
        for (const Line& line : batch) {
            add(line.head);
            if (line.payload)
                add(*line.payload);
            else if (line.joined)
                line.joined->for_each_piece(add);
            for (const auto& part : line.parts)
                add(part);
            if (line.stream)
                line.stream->for_each_piece(add);
            add(line.tail);
        }
        flush();
        batch.clear();  // the payloads are let go of here, off the emitting threads
        if (gathered.capacity() > kWrittenInPlace * 16)
            std::string().swap(gathered);
        // Checked once per batch. Setting broken_ and clearing the queue under one lock means no
        // line can be queued afterwards for a thread that has ended.
        if (!written) {
            std::lock_guard lock(mutex_);
            broken_ = true;
            queue_.clear();
            return;
        }
    }
}

}  // namespace tarnwick::lib
