#include "mcp/event_channel.hpp"

#include <boost/asio/async_result.hpp>
#include <utility>

#include "runtime/channel_async.hpp"

namespace tarnwick::mcp {

namespace asio = boost::asio;

namespace {

// Named initiations rather than lambdas in the co_await expression: g++ 12
// mishandles lambdas with captures there.
struct OfferInitiation {
    EventChannel* channel;
    std::string* text;
    EventChannel::Offer* outcome;

    template <class Handler>
    void operator()(Handler handler) {
        auto resume = runtime::detail::resumer(std::move(handler));
        *outcome = channel->offer(*text, resume);
        if (*outcome != EventChannel::Offer::Full)
            resume();
    }
};

struct TakeInitiation {
    EventChannel* channel;
    std::string* out;
    EventChannel::Take* outcome;

    template <class Handler>
    void operator()(Handler handler) {
        auto resume = runtime::detail::resumer(std::move(handler));
        *outcome = channel->take(*out, resume);
        if (*outcome != EventChannel::Take::Empty)
            resume();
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
    std::function<void()> wake;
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
        // One place was made: one waiting sender tries again.
        if (!room_wakers_.empty()) {
            wake = std::move(room_wakers_.front());
            room_wakers_.pop_front();
        }
    }
    if (wake)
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
    while (outcome == Offer::Full) {
        co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
            OfferInitiation{this, &text, &outcome}, asio::use_awaitable);
    }
    co_return outcome == Offer::Queued;
}

runtime::Task<std::optional<std::string>> EventChannel::receive() {
    std::string text;
    Take outcome = take(text, {});
    while (outcome == Take::Empty) {
        co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
            TakeInitiation{this, &text, &outcome}, asio::use_awaitable);
    }
    if (outcome == Take::Closed)
        co_return std::nullopt;
    co_return std::move(text);
}

}  // namespace tarnwick::mcp
