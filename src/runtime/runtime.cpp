/*
 * Serves handlers from one Asio event loop on a fixed set of worker threads and keeps a second
 * pool for work that blocks. The constructor starts the workers, which stay in the loop even when
 * it is idle because a work guard holds it open. Shutdown ends both sets of threads once, whether
 * it is called directly or through the destructor.
 */
#include "runtime/runtime.hpp"

#include <sched.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tarnwick::runtime {

namespace asio = boost::asio;

// The workers start in the constructor body, when every member they could reach is already built.
// `context` must stay declared ahead of `work`, whose guard is made from it.
struct Runtime::Impl {
    explicit Impl(RuntimeOptions options)
        : context(static_cast<int>(worker_count_for(options))),
          work(asio::make_work_guard(context)),
          blocking(std::max<std::size_t>(1, options.blocking_threads)) {
        const std::size_t n = worker_count_for(options);
        workers.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            workers.emplace_back([this] { run_worker(); });
        }
    }

    static std::size_t worker_count_for(const RuntimeOptions& options) {
        if (options.worker_threads != 0)
            return options.worker_threads;
        // One usable core still gives 2 workers, and 8 give 8. The floor also covers
        // `hardware_concurrency`, which may return 0.
        return std::max<std::size_t>(2, usable_cores());
    }

    // The cores this process may run on, not all the machine has: workers
    // beyond them only take turns, and a turn lost mid-request is latency.
    static std::size_t usable_cores() {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
            return static_cast<std::size_t>(CPU_COUNT(&set));
        return std::thread::hardware_concurrency();
    }

    void run_worker() {
        for (;;) {
            try {
                // Returns normally once the context is stopped. After an exception the context is
                // not stopped, so the loop can simply call it again.
                context.run();
                return;
            } catch (const std::exception& e) {
                // A handler threw past its task's boundary: log it and keep serving.
                spdlog::error("Runtime worker caught an escaped exception: {}", e.what());
            } catch (...) {
                spdlog::error("Runtime worker caught an escaped exception of unknown type");
            }
        }
    }

    void shutdown() {
        // A second caller waits here until the first has joined everything. No worker may call
        // this, because a thread cannot join itself.
        std::call_once(once, [this] {
            work.reset();
            // Dropping the guard alone would let the workers run all queued handlers first;
            // stopping makes them return after the handler in hand.
            context.stop();
            for (auto& t : workers) {
                if (t.joinable())
                    t.join();
            }
            blocking.stop();
            // Waits for blocking calls already running; those still queued are not begun.
            blocking.join();
        });
    }

    asio::io_context context;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    asio::thread_pool blocking;
    std::vector<std::thread> workers;
    std::once_flag once;
};

Runtime::Runtime(RuntimeOptions options) : impl_(std::make_unique<Impl>(options)) {}

Runtime::~Runtime() {
    shutdown();
}

asio::io_context& Runtime::context() {
    return impl_->context;
}
asio::thread_pool& Runtime::blocking_pool() {
    return impl_->blocking;
}
// At least 1, so `parallel_for` can subtract one without wrapping.
std::size_t Runtime::worker_count() const {
    return impl_->workers.size();
}
void Runtime::shutdown() {
    impl_->shutdown();
}

}  // namespace tarnwick::runtime
