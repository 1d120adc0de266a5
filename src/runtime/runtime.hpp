#pragma once
// The async runtime of the backend: one event loop served by one worker thread
// per core, and a separate pool for work that blocks. Asio stays out of this
// header; code that writes tasks includes runtime/spawn.hpp.

#include <cstddef>
#include <memory>

namespace boost::asio {
class io_context;
class thread_pool;
}  // namespace boost::asio

namespace tarnwick::runtime {

struct RuntimeOptions {
    /// 0: one per core the process may run on.
    std::size_t worker_threads = 0;
    std::size_t blocking_threads = 4;
};

class Runtime {
  public:
    explicit Runtime(RuntimeOptions options = {});
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    boost::asio::io_context& context();
    boost::asio::thread_pool& blocking_pool();
    std::size_t worker_count() const;

    /// Stops the event loop and the blocking pool and joins their threads.
    /// Tasks still pending are dropped. Called by the destructor.
    void shutdown();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwick::runtime
