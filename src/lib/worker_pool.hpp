#pragma once
// A fixed set of worker threads that run spawned tasks in order of arrival.
// Stands in for the backend runtime where none is running (tests, the
// harness before the runtime starts).

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "lib/async_runner.hpp"

namespace tarnwick::lib {

class WorkerPool final : public AsyncRunner {
  public:
    explicit WorkerPool(std::size_t threads);
    /// Runs what is queued, then joins the workers.
    ~WorkerPool() override;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void spawn(std::function<void()> task) override;
    /// Stops taking tasks, runs what is queued and joins the workers.
    void stop();

  private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace tarnwick::lib
