#pragma once
// Spawning coroutine tasks on the runtime. Heavy (Asio) header: include it only
// in files that write tasks.

#include <spdlog/spdlog.h>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "runtime/runtime.hpp"
#include "runtime/task_handle.hpp"

namespace tarnwick::runtime {

namespace asio = boost::asio;

template <class T = void>
using Task = asio::awaitable<T>;

using Strand = asio::strand<asio::io_context::executor_type>;

namespace detail {
// Keeps the callable, and so a lambda's captures, alive in the frame for as
// long as the task it made runs.
template <class MakeTask>
Task<void> run_owned(MakeTask make_task) {
    co_await make_task();
}
}  // namespace detail

/// Spawns `make_task()` (a callable returning `Task<void>`) on a strand of its
/// own. An exception that escapes the task is logged with the task's name,
/// except the cancellation that an abort causes. `abort_hook` runs at once on
/// the thread that aborts.
template <class MakeTask>
TaskHandle spawn_on(Strand strand, std::string name, MakeTask&& make_task,
                    std::function<void()> abort_hook = {}) {
    struct Spawned : detail::TaskState {
        asio::cancellation_signal signal;
    };
    auto state = std::make_shared<Spawned>();
    state->abort_hook = std::move(abort_hook);
    std::weak_ptr<Spawned> weak = state;
    state->cancel = [weak, strand] {
        asio::post(strand, [weak] {
            if (auto s = weak.lock(); s && !s->finished)
                s->signal.emit(asio::cancellation_type::terminal);
        });
    };
    asio::co_spawn(
        strand, detail::run_owned(std::decay_t<MakeTask>(std::forward<MakeTask>(make_task))),
        asio::bind_cancellation_slot(
            state->signal.slot(), [state, name = std::move(name)](std::exception_ptr e) {
                state->finished = true;
                if (!e)
                    return;
                try {
                    std::rethrow_exception(e);
                } catch (const boost::system::system_error& error) {
                    if (state->aborted && error.code() == asio::error::operation_aborted)
                        return;
                    spdlog::error("Task {} ended with an exception: {}", name, error.what());
                } catch (const std::exception& error) {
                    spdlog::error("Task {} ended with an exception: {}", name, error.what());
                } catch (...) {
                    spdlog::error("Task {} ended with an unknown exception", name);
                }
            }));
    return TaskHandle(std::move(state));
}

template <class MakeTask>
TaskHandle spawn(Runtime& runtime, std::string name, MakeTask&& make_task,
                 std::function<void()> abort_hook = {}) {
    return spawn_on(asio::make_strand(runtime.context()), std::move(name),
                    std::forward<MakeTask>(make_task), std::move(abort_hook));
}

/// Runs `fn` on `strand` and waits for it, unless already on that strand.
/// For the abort hooks of tasks whose sockets only their strand may touch.
template <class Fn>
void run_on_strand_and_wait(const Strand& strand, Fn fn) {
    if (strand.running_in_this_thread()) {
        fn();
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    asio::post(strand, [fn = std::move(fn), done]() mutable {
        fn();
        done->set_value();
    });
    // Bounded: a stopped runtime never runs the posted work.
    future.wait_for(std::chrono::seconds(2));
}

/// Waits `duration` on a timer (never on the thread).
template <class Rep, class Period>
Task<void> sleep_for(std::chrono::duration<Rep, Period> duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

namespace detail {
// A named initiation rather than a lambda in the co_await expression: g++ 12
// mishandles lambdas with captures there.
template <class R, class Fn>
struct BlockingInitiation {
    Runtime* runtime;
    Fn fn;

    template <class Handler>
    void operator()(Handler handler) {
        auto executor = asio::get_associated_executor(handler);
        asio::post(runtime->blocking_pool(), [executor = std::move(executor), fn = std::move(fn),
                                              handler = std::move(handler)]() mutable {
            std::exception_ptr error;
            std::optional<R> value;
            try {
                value.emplace(fn());
            } catch (...) {
                error = std::current_exception();
            }
            asio::post(executor,
                       [handler = std::move(handler), error, value = std::move(value)]() mutable {
                           std::move(handler)(error, std::move(value));
                       });
        });
    }
};
}  // namespace detail

/// Runs `fn` on the blocking pool and resumes with its result on the task's
/// own executor. `fn` returns a value (use a Result for failures).
template <class Fn>
auto run_blocking(Runtime& runtime, Fn fn) -> Task<std::invoke_result_t<Fn&>> {
    using R = std::invoke_result_t<Fn&>;
    static_assert(!std::is_void_v<R>);
    detail::BlockingInitiation<R, Fn> initiation{&runtime, std::move(fn)};
    std::optional<R> result =
        co_await asio::async_initiate<decltype(asio::use_awaitable),
                                      void(std::exception_ptr, std::optional<R>)>(
            std::move(initiation), asio::use_awaitable);
    co_return std::move(*result);
}

}  // namespace tarnwick::runtime
