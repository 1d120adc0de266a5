#include "mcp/event_channel.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <memory>
#include <utility>

namespace tarnwick::mcp {

namespace asio = boost::asio;

namespace {

/// A wait that the channel ends from any thread: a timer of the waiting
/// task, cancelled on the task's own executor (a strand). The pending wait
/// belongs to the runtime, so a runtime that stops destroys it, and with it
/// the task, even though the channel still holds the waker.
struct Wait {
    std::shared_ptr<asio::steady_timer> timer;

    explicit Wait(const asio::any_io_executor& executor)
        : timer(std::make_shared<asio::steady_timer>(executor,
                                                     asio::steady_timer::time_point::max())) {}

    std::function<void()> waker() const {
        return [weak = std::weak_ptr<asio::steady_timer>(timer), executor = timer->get_executor()] {
            asio::post(executor, [weak] {
                if (auto t = weak.lock())
                    t->cancel();
            });
        };
    }

    /// Until woken; false when the task itself was cancelled meanwhile.
    runtime::Task<bool> until_woken() {
        boost::system::error_code ended;
        co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ended));
        timer->expires_at(asio::steady_timer::time_point::max());
        const auto state = co_await asio::this_coro::cancellation_state;
        co_return state.cancelled() == asio::cancellation_type::none;
    }
};

}  // namespace

std::string EventChannel::format(std::string_view name, std::string_view data) {
    std::string out;
    out.reserve(name.size() + data.size() + 16);
    out += "event: ";
    out += name;
    out += "\ndata: ";
    out += data;
    out += "\n\n";
    return out;
}

EventChannel::Offer EventChannel::offer(std::string& text, std::function<void()> on_room) {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return Offer::Closed;
        if (events_.size() >= kCapacity) {
            if (on_room)
                room_wakers_.push_back(std::move(on_room));
            return Offer::Full;
        }
        events_.push_back(std::move(text));
        wake = std::exchange(receiver_waker_, nullptr);
    }
    if (wake)
        wake();
    return Offer::Queued;
}

EventChannel::Take EventChannel::take(std::string& out, std::function<void()> on_event) {
    std::deque<std::function<void()>> senders;
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return Take::Closed;
        if (events_.empty()) {
            if (on_event)
                receiver_waker_ = std::move(on_event);
            return Take::Empty;
        }
        out = std::move(events_.front());
        events_.pop_front();
        // A place was made: the waiting senders try again, and those that
        // find it taken wait anew.
        senders.swap(room_wakers_);
    }
    for (auto& wake : senders)
        wake();
    return Take::Event;
}

void EventChannel::close() {
    std::deque<std::string> dropped;
    std::function<void()> receiver;
    std::deque<std::function<void()>> senders;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(events_);
        receiver = std::exchange(receiver_waker_, nullptr);
        senders.swap(room_wakers_);
    }
    if (receiver)
        receiver();
    for (auto& wake : senders)
        wake();
}

runtime::Task<bool> EventChannel::send(std::string_view name, std::string_view data) {
    std::string text = format(name, data);
    // Without suspending while there is room.
    Offer outcome = offer(text, {});
    if (outcome != Offer::Full)
        co_return outcome == Offer::Queued;
    Wait wait(co_await asio::this_coro::executor);
    while ((outcome = offer(text, wait.waker())) == Offer::Full) {
        if (!co_await wait.until_woken())
            co_return false;
    }
    co_return outcome == Offer::Queued;
}

runtime::Task<std::optional<std::string>> EventChannel::receive() {
    std::string text;
    Take outcome = take(text, {});
    if (outcome == Take::Empty) {
        Wait wait(co_await asio::this_coro::executor);
        while ((outcome = take(text, wait.waker())) == Take::Empty) {
            if (!co_await wait.until_woken())
                co_return std::nullopt;
        }
    }
    if (outcome == Take::Closed)
        co_return std::nullopt;
    co_return std::move(text);
}

}  // namespace tarnwick::mcp
