#include "runtime/parallel_chunks.hpp"

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <cstdint>
#include <exception>
#include <mutex>

#include "runtime/runtime.hpp"

namespace tarnwick::runtime {

// What the owner and the helpers share. A helper that starts after the work
// has ended finds no chunk left and never calls `work`.
struct ParallelChunks::Shared {
    Shared(std::size_t items, std::size_t chunk_size,
           std::function<void(std::size_t, std::size_t)> to_do)
        : count(items),
          chunk(std::max<std::size_t>(1, chunk_size)),
          total((items + chunk - 1) / chunk),
          work(std::move(to_do)),
          done(std::make_unique<std::atomic<std::uint8_t>[]>(total)) {}

    const std::size_t count;
    const std::size_t chunk;
    const std::size_t total;  // chunks
    const std::function<void(std::size_t, std::size_t)> work;
    std::atomic<std::size_t> next{0};  // the first chunk nobody has begun
    std::unique_ptr<std::atomic<std::uint8_t>[]> done;
    std::mutex failure_mutex;
    std::exception_ptr failure;

    // Begins the next chunk, if any is left, and does it.
    bool take_one() {
        const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
        if (i >= total)
            return false;
        const std::size_t begin = i * chunk;
        try {
            work(begin, std::min(count, begin + chunk));
        } catch (...) {
            std::lock_guard lock(failure_mutex);
            if (!failure)
                failure = std::current_exception();
        }
        done[i].store(1, std::memory_order_release);
        done[i].notify_one();
        return true;
    }

    void await_chunk(std::size_t c) {
        while (done[c].load(std::memory_order_acquire) == 0) {
            if (take_one())
                continue;
            done[c].wait(0, std::memory_order_acquire);
        }
    }

    void await_all() {
        for (std::size_t c = 0; c < total; ++c)
            await_chunk(c);
    }
};

ParallelChunks::ParallelChunks(Runtime* runtime, std::size_t count, std::size_t chunk,
                               std::size_t helpers,
                               std::function<void(std::size_t, std::size_t)> work)
    : shared_(std::make_shared<Shared>(count, chunk, std::move(work))) {
    if (!runtime || shared_->total < 2)
        return;
    // The owner takes the first chunk itself while the helpers wake up.
    const std::size_t n = std::min(helpers, shared_->total - 1);
    for (std::size_t i = 0; i < n; ++i)
        boost::asio::post(runtime->context(), [shared = shared_] {
            while (shared->take_one()) {
            }
        });
}

ParallelChunks::~ParallelChunks() {
    shared_->await_all();
}

void ParallelChunks::await_item(std::size_t i) {
    shared_->await_chunk(i / shared_->chunk);
}

void ParallelChunks::finish() {
    shared_->await_all();
    if (shared_->failure)
        std::rethrow_exception(std::exchange(shared_->failure, nullptr));
}

}  // namespace tarnwick::runtime
