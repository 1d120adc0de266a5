#pragma once
// The handle of a spawned task. Aborting asks the task to end at its next
// pause (every wait of a task is cancellable) and first runs the task's own
// abort hook at once, on the calling thread, for effects that must not wait
// for the task to be scheduled, such as closing a listening socket.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace tarnwick::runtime {

namespace detail {
struct TaskState {
    std::atomic<bool> finished{false};
    std::atomic<bool> aborted{false};
    std::mutex hook_mutex;
    std::function<void()> abort_hook;
    /// Delivers terminal cancellation to the task on its own executor.
    std::function<void()> cancel;
};
}  // namespace detail

class TaskHandle {
  public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}

    /// Idempotent; does nothing for an empty handle or a finished task.
    void abort() {
        if (!state_ || state_->aborted.exchange(true))
            return;
        std::function<void()> hook;
        {
            std::lock_guard lock(state_->hook_mutex);
            hook = std::move(state_->abort_hook);
        }
        if (hook)
            hook();
        if (state_->cancel)
            state_->cancel();
    }

    bool is_finished() const { return !state_ || state_->finished.load(); }
    bool valid() const { return static_cast<bool>(state_); }

  private:
    std::shared_ptr<detail::TaskState> state_;
};

}  // namespace tarnwick::runtime
