#include "runtime/parallel_for.hpp"

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <exception>
#include <memory>
#include <mutex>

#include "runtime/runtime.hpp"

namespace tarnwick::runtime::detail {

namespace {

struct Loop {
    Loop(std::size_t n, std::size_t g, StepRange s, void* c)
        : count(n), grain(g), steps(s), context(c) {}

    const std::size_t count;
    const std::size_t grain;
    const StepRange steps;
    void* const context;
    /// The first step not taken yet; past `count` once all are.
    std::atomic<std::size_t> next{0};
    /// Helpers that may have taken steps not finished yet. A helper counts
    /// itself in before it takes any, so once the caller has seen every step
    /// taken and this at zero, no step can still be running.
    std::atomic<std::size_t> helpers_inside{0};
    std::mutex error_mutex;
    std::exception_ptr error;
};

void run_steps(Loop& loop) {
    for (;;) {
        const std::size_t begin = loop.next.fetch_add(loop.grain);
        if (begin >= loop.count)
            return;
        try {
            loop.steps(loop.context, begin, std::min(begin + loop.grain, loop.count));
        } catch (...) {
            loop.next.store(loop.count);  // the steps not begun are skipped
            std::lock_guard lock(loop.error_mutex);
            if (!loop.error)
                loop.error = std::current_exception();
            return;
        }
    }
}

void help(const std::shared_ptr<Loop>& loop) {
    loop->helpers_inside.fetch_add(1);
    run_steps(*loop);
    if (loop->helpers_inside.fetch_sub(1) == 1)
        loop->helpers_inside.notify_all();
}

}  // namespace

void parallel_for(Runtime* runtime, std::size_t count, std::size_t grain, std::size_t max_helpers,
                  StepRange steps, void* context) {
    grain = std::max<std::size_t>(grain, 1);
    const std::size_t grains = count / grain + (count % grain != 0);
    std::size_t helpers = grains > 1 ? std::min(max_helpers, grains - 1) : 0;
    if (runtime)
        helpers = std::min(helpers, runtime->worker_count() - 1);
    else
        helpers = 0;
    if (helpers == 0) {
        steps(context, 0, count);
        return;
    }
    // Shared: a helper that starts after the loop is over still looks at it,
    // though it takes no step.
    auto loop = std::make_shared<Loop>(count, grain, steps, context);
    for (std::size_t i = 0; i < helpers; ++i)
        boost::asio::post(runtime->context(), [loop] { help(loop); });
    run_steps(*loop);
    for (std::size_t inside; (inside = loop->helpers_inside.load()) != 0;)
        loop->helpers_inside.wait(inside);
    if (loop->error)
        std::rethrow_exception(loop->error);
}

}  // namespace tarnwick::runtime::detail
