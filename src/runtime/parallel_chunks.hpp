#pragma once
// Spreading one step's work over a few of the runtime's workers, for a task
// that would otherwise do it all on its own thread, while it goes on with
// what must stay in order.

#include <cstddef>
#include <functional>
#include <memory>

namespace tarnwick::runtime {

class Runtime;

/// Work over the items [0, count) in chunks of at most `chunk` items, begun
/// at once by up to `helpers` of `runtime`'s workers. Its owner walks the
/// items in order with `await_item`; while the chunk it needs is not done,
/// it does chunks nobody has begun itself, so it never waits for a worker
/// that is busy elsewhere, and without a runtime it does every chunk itself.
/// `work(begin, end)` must leave what the owner reads of items outside
/// [begin, end) alone.
class ParallelChunks {
  public:
    ParallelChunks(Runtime* runtime, std::size_t count, std::size_t chunk, std::size_t helpers,
                   std::function<void(std::size_t begin, std::size_t end)> work);
    /// Waits for the chunks still running (see `finish`).
    ~ParallelChunks();
    ParallelChunks(const ParallelChunks&) = delete;
    ParallelChunks& operator=(const ParallelChunks&) = delete;

    /// Returns once item `i`'s chunk is done.
    void await_item(std::size_t i);
    /// Returns once every chunk is done; rethrows the first exception that
    /// `work` threw.
    void finish();

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace tarnwick::runtime
