#pragma once
// An unbounded channel with many senders and one receiver. A send never
// waits; it fails only once the receiver is gone. The receiver learns when
// every sender is gone: it then sees "disconnected" after the last item.
// Receiving works by polling, by blocking a thread (for consumers that own
// a thread), or by awaiting in a task (runtime/channel_async.hpp).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace tarnwick::runtime {

enum class SendError { Closed };

inline std::string_view to_string(SendError) {
    return "sending on a closed channel";
}

enum class ReceiveStatus { Item, Empty, Disconnected };

namespace detail {
template <class T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> items;
    std::size_t senders = 1;
    bool receiver_alive = true;
    bool thread_waiting = false;
    /// Items were queued, or the last sender left, since the receiver last
    /// looked: read without the lock by a receiver about to sleep.
    std::atomic<bool> pending{false};
    /// Set by an awaiting receiver; called once, outside the lock.
    std::function<void()> waker;

    /// With the lock held: what the receiver must be told.
    std::function<void()> take_wake_up(std::unique_lock<std::mutex>&) {
        pending.store(true, std::memory_order_release);
        // Only the first send after the receiver went to sleep wakes it; it
        // then takes everything queued in one go.
        if (thread_waiting) {
            thread_waiting = false;
            ready.notify_one();
        }
        return std::exchange(waker, nullptr);
    }
};
}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
  public:
    Sender(const Sender& other) : state_(other.state_) {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { release(); }

    Result<void, SendError> send(T item) const {
        std::function<void()> wake;
        {
            std::unique_lock lock(state_->mutex);
            if (!state_->receiver_alive)
                return Err{SendError::Closed};
            state_->items.push_back(std::move(item));
            wake = state_->take_wake_up(lock);
        }
        if (wake)
            wake();
        return ok;
    }

    /// Sends every item of `items`, in order, under one lock, and empties it.
    /// Fails, sending none, only when the receiver is gone.
    template <class Container>
    Result<void, SendError> send_all(Container& items) const {
        if (items.empty())
            return ok;
        std::function<void()> wake;
        {
            std::unique_lock lock(state_->mutex);
            if (!state_->receiver_alive)
                return Err{SendError::Closed};
            for (auto& item : items)
                state_->items.push_back(std::move(item));
            wake = state_->take_wake_up(lock);
        }
        items.clear();
        if (wake)
            wake();
        return ok;
    }

    /// Whether the receiver has gone.
    bool is_closed() const {
        std::lock_guard lock(state_->mutex);
        return !state_->receiver_alive;
    }

  private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel();
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    void release() {
        if (!state_)
            return;
        std::function<void()> wake;
        {
            std::unique_lock lock(state_->mutex);
            if (--state_->senders == 0)
                wake = state_->take_wake_up(lock);
        }
        if (wake)
            wake();
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
  public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
            local_ = std::move(other.local_);
        }
        return *this;
    }
    ~Receiver() { close(); }

    /// Takes one item without waiting.
    ReceiveStatus try_receive(T& out) {
        if (local_.empty() && !refill()) {
            return disconnected() ? ReceiveStatus::Disconnected : ReceiveStatus::Empty;
        }
        out = std::move(local_.front());
        local_.pop_front();
        return ReceiveStatus::Item;
    }

    /// Appends every item queued now to `out` without waiting.
    ReceiveStatus try_receive_all(std::vector<T>& out) {
        if (local_.empty() && !refill()) {
            return disconnected() ? ReceiveStatus::Disconnected : ReceiveStatus::Empty;
        }
        for (auto& item : local_)
            out.push_back(std::move(item));
        local_.clear();
        return ReceiveStatus::Item;
    }

    /// Blocks the calling thread until an item arrives; nothing once every
    /// sender is gone and the channel is drained. Not for runtime workers.
    std::optional<T> receive_blocking() {
        if (local_.empty()) {
            spin_for_items();
            std::unique_lock lock(state_->mutex);
            while (state_->items.empty() && state_->senders != 0) {
                state_->thread_waiting = true;
                state_->ready.wait(lock);
            }
            state_->thread_waiting = false;
            local_.swap(state_->items);
            state_->pending.store(false, std::memory_order_relaxed);
            if (local_.empty())
                return std::nullopt;
        }
        std::optional<T> item(std::move(local_.front()));
        local_.pop_front();
        return item;
    }

    /// As `receive_blocking`, waiting at most `limit`: Empty when it passed.
    template <class Rep, class Period>
    ReceiveStatus receive_for(T& out, std::chrono::duration<Rep, Period> limit) {
        if (local_.empty()) {
            std::unique_lock lock(state_->mutex);
            const auto until = std::chrono::steady_clock::now() + limit;
            while (state_->items.empty() && state_->senders != 0) {
                state_->thread_waiting = true;
                if (state_->ready.wait_until(lock, until) == std::cv_status::timeout)
                    break;
            }
            state_->thread_waiting = false;
            local_.swap(state_->items);
            state_->pending.store(false, std::memory_order_relaxed);
            if (local_.empty())
                return state_->senders == 0 ? ReceiveStatus::Disconnected : ReceiveStatus::Empty;
        }
        out = std::move(local_.front());
        local_.pop_front();
        return ReceiveStatus::Item;
    }

    /// Registers `wake` to be called once an item or the disconnection is
    /// there; returns false (without registering) when one already is.
    bool wait_async(std::function<void()> wake) {
        if (!local_.empty())
            return false;
        std::lock_guard lock(state_->mutex);
        if (!state_->items.empty() || state_->senders == 0)
            return false;
        state_->waker = std::move(wake);
        return true;
    }

    /// Items queued and not yet taken.
    std::size_t size() const {
        std::lock_guard lock(state_->mutex);
        return local_.size() + state_->items.size();
    }

  private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel();
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    // A consumer that outpaces its producers would otherwise sleep and be
    // woken once per item; a short spin lets the next burst gather first.
    void spin_for_items() {
        for (int i = 0; i < 64; ++i) {
            if (state_->pending.load(std::memory_order_acquire))
                return;
            std::this_thread::yield();
        }
    }

    // Takes every queued item at once, so that the receiver locks once per
    // burst rather than once per item.
    bool refill() {
        std::lock_guard lock(state_->mutex);
        local_.swap(state_->items);
        state_->pending.store(false, std::memory_order_relaxed);
        return !local_.empty();
    }

    bool disconnected() const {
        std::lock_guard lock(state_->mutex);
        return state_->senders == 0 && state_->items.empty();
    }

    void close() {
        if (!state_)
            return;
        std::deque<T> dropped;
        std::function<void()> waker;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->items);
            waker = std::exchange(state_->waker, nullptr);
        }
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
    std::deque<T> local_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace tarnwick::runtime
