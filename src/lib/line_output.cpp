#include "lib/line_output.hpp"

#include "util/unique_fd.hpp"

namespace tarnwick::lib {

LineOutput::LineOutput(int fd, std::size_t event_backlog_bytes)
    : fd_(fd), event_backlog_bytes_(event_backlog_bytes), thread_([this] { run(); }) {}

LineOutput::~LineOutput() {
    close();
}

void LineOutput::write(std::string line, LineKind kind) {
    {
        std::lock_guard lock(mutex_);
        if (closing_ || broken_)
            return;
        if (kind == LineKind::Event && queued_bytes_ + line.size() > event_backlog_bytes_) {
            ++dropped_events_;
            return;
        }
        line.push_back('\n');
        queued_bytes_ += line.size();
        queue_.push_back(std::move(line));
    }
    wake_.notify_one();
}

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
    std::string batch;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            // Whatever has gathered goes out in one write.
            batch.clear();
            while (!queue_.empty()) {
                batch += queue_.front();
                queue_.pop_front();
            }
            queued_bytes_ = 0;
        }
        if (util::write_all(fd_, batch).error) {
            std::lock_guard lock(mutex_);
            broken_ = true;
            queue_.clear();
            return;
        }
    }
}

}  // namespace tarnwick::lib
