#pragma once
// Awaiting a channel's receiver inside a task. Heavy (Asio) header.

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "runtime/channel.hpp"

namespace tarnwick::runtime {

namespace detail {

// What resumes a suspended task from another thread. The waker may be copied
// and is destroyed on the other thread, so it holds the handler only until it
// moves it into the post: the task then resumes, and if it ends, is
// destroyed, on its own executor. A second call does nothing.
template <class Handler>
auto resumer(Handler handler) {
    auto executor = boost::asio::get_associated_executor(handler);
    auto shared = std::make_shared<std::optional<Handler>>(std::move(handler));
    return [shared, executor = executor] {
        if (!shared->has_value())
            return;
        boost::asio::post(executor, [h = std::move(**shared)]() mutable { std::move(h)(); });
        shared->reset();
    };
}

// A named initiation rather than a lambda in the co_await expression: g++ 12
// mishandles lambdas with captures there.
template <class T>
struct WaitInitiation {
    Receiver<T>* receiver;

    template <class Handler>
    void operator()(Handler handler) {
        auto resume = resumer(std::move(handler));
        if (!receiver->wait_async(resume))
            resume();
    }
};

// Resumes the sending task once the receiver has made room (or gone), and
// sends what fits meanwhile; `progress` tells the task how far it got.
template <class T, class Container>
struct SendSomeInitiation {
    const Sender<T>* sender;
    Container* items;
    std::size_t* next;
    SendProgress* progress;

    template <class Handler>
    void operator()(Handler handler) {
        auto resume = resumer(std::move(handler));
        *progress = sender->send_some(*items, *next, resume);
        if (*progress != SendProgress::Full)
            resume();
    }
};

template <class T>
struct DrainedInitiation {
    const Sender<T>* sender;

    template <class Handler>
    void operator()(Handler handler) {
        auto resume = resumer(std::move(handler));
        if (sender->drained(resume))
            resume();
    }
};
}  // namespace detail

/// Waits until the receiver has taken out everything queued (or has gone).
/// A producer that sends batches of a bounded size and waits for this before
/// each one keeps at most one batch waiting and one in the receiver's hands,
/// however large the items of a batch are.
template <class T>
boost::asio::awaitable<void> drained(const Sender<T>& sender) {
    namespace asio = boost::asio;
    while (!sender.drained({})) {
        co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
            detail::DrainedInitiation<T>{&sender}, asio::use_awaitable);
    }
}

/// Sends every item of `items`, in order, and empties it. While the channel
/// is full the task is suspended until the receiver makes room, so a task
/// never outruns a bounded channel's receiver and never blocks its thread.
/// Fails once the receiver is gone; items not sent then are dropped with it.
template <class T, class Container>
boost::asio::awaitable<Result<void, SendError>> send_all(const Sender<T>& sender,
                                                         Container& items) {
    namespace asio = boost::asio;
    std::size_t next = 0;
    // Without suspending while everything fits, the rule for a channel that
    // keeps up.
    SendProgress progress = sender.send_some(items, next, {});
    while (progress == SendProgress::Full) {
        co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
            detail::SendSomeInitiation<T, Container>{&sender, &items, &next, &progress},
            asio::use_awaitable);
    }
    items.clear();
    if (progress == SendProgress::Closed)
        co_return Err{SendError::Closed};
    co_return ok;
}

/// The next item; nothing once every sender is gone and the channel is drained.
template <class T>
boost::asio::awaitable<std::optional<T>> receive(Receiver<T>& receiver) {
    namespace asio = boost::asio;
    T item{};
    ReceiveStatus status;
    while ((status = receiver.try_receive(item)) == ReceiveStatus::Empty) {
        co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
            detail::WaitInitiation<T>{&receiver}, asio::use_awaitable);
    }
    if (status == ReceiveStatus::Disconnected)
        co_return std::nullopt;
    co_return std::optional<T>(std::move(item));
}

/// Waits for items and appends every item queued then to `out`; false once
/// every sender is gone and the channel is drained.
template <class T>
boost::asio::awaitable<bool> receive_all(Receiver<T>& receiver, std::vector<T>& out) {
    namespace asio = boost::asio;
    ReceiveStatus status;
    while ((status = receiver.try_receive_all(out)) == ReceiveStatus::Empty) {
        co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
            detail::WaitInitiation<T>{&receiver}, asio::use_awaitable);
    }
    co_return status == ReceiveStatus::Item;
}

/// A polling receiver's pause: sleeps `limit`, or less once the channel fills
/// up or its last sender leaves. A bounded channel's producers wait while it
/// is full, so a receiver that went on sleeping then would only hold them up.
/// The task's executor is a strand (runtime/spawn.hpp): the timer is touched
/// on it alone.
template <class T, class Rep, class Period>
boost::asio::awaitable<void> pause_unless_full(Receiver<T>& receiver,
                                               std::chrono::duration<Rep, Period> limit) {
    namespace asio = boost::asio;
    const auto executor = co_await asio::this_coro::executor;
    auto timer = std::make_shared<asio::steady_timer>(executor, limit);
    std::weak_ptr<asio::steady_timer> weak = timer;
    if (!receiver.wake_when_full([weak, executor] {
            asio::post(executor, [weak] {
                if (auto t = weak.lock())
                    t->cancel();
            });
        }))
        co_return;
    boost::system::error_code ended_early;
    co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ended_early));
    receiver.stop_waking_when_full();
}

}  // namespace tarnwick::runtime
