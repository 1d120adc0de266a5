#pragma once
// A count of work still running elsewhere (answers on other threads, writer
// threads) that a caller can wait to see fall to zero.

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace tarnwick::util {

class PendingCount {
  public:
    void add() {
        std::lock_guard lock(mutex_);
        ++count_;
    }
    void done() {
        std::lock_guard lock(mutex_);
        if (--count_ == 0)
            idle_.notify_all();
    }
    /// Returns once every `add` has had its `done`.
    void wait_idle() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return count_ == 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable idle_;
    std::size_t count_ = 0;
};

}  // namespace tarnwick::util
