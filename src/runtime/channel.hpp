#pragma once
// A channel with many senders and one receiver. The receiver learns when
// every sender is gone: it then sees "disconnected" after the last item.
// Receiving works by polling, by blocking a thread (for consumers that own
// a thread), or by awaiting in a task (runtime/channel_async.hpp).
//
// A channel may have a capacity: the number of items that may wait in it
// beyond the batch the receiver has already taken. Producers that can wait
// keep to it: `send_waiting` blocks a thread and `runtime::send_all`
// (channel_async.hpp) suspends a task until the receiver has made room, so a
// fast producer is slowed to the receiver's pace and nothing is dropped.
// `send` and `send_all` never wait, whatever the capacity: they are for
// callers that must not (the window's thread, a single pushed line). Every
// send fails only once the receiver is gone.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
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

/// The capacity of a channel without one.
inline constexpr std::size_t kUnbounded = static_cast<std::size_t>(-1);

/// How far `Sender::send_some` got.
enum class SendProgress { Done, Full, Closed };

namespace detail {
template <class T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    // Vectors rather than a deque: the receiver swaps its used-up buffer for
    // this one, so that a steady stream allocates nothing per item.
    std::vector<T> items;
    std::size_t senders = 1;
    const std::size_t capacity;
    bool receiver_alive = true;
    bool thread_waiting = false;
    /// Producers waiting for room: threads on `room`, tasks by a waker each.
    std::condition_variable room;
    std::size_t threads_waiting_for_room = 0;
    std::vector<std::function<void()>> room_wakers;
    /// Items were queued, or the last sender left, since the receiver last
    /// looked: read without the lock by a receiver about to sleep.
    std::atomic<bool> pending{false};
    /// Set by an awaiting receiver; called once, outside the lock.
    std::function<void()> waker;
    /// Set by a receiver that pauses; called once, outside the lock, when the
    /// channel fills up (producers that can wait then wait for it) or the
    /// last sender leaves.
    std::function<void()> full_waker;

    explicit ChannelState(std::size_t cap) : capacity(cap == 0 ? 1 : cap) {}

    bool full() const { return items.size() >= capacity; }

    /// With the lock held, once items were taken out or the receiver left:
    /// wakes the waiting threads and hands back the tasks' wakers, to be
    /// called outside the lock.
    std::vector<std::function<void()>> take_room_wake_ups() {
        if (threads_waiting_for_room > 0)
            room.notify_all();
        return std::exchange(room_wakers, {});
    }

    /// With the lock held: what the receiver must be told.
    std::function<void()> take_wake_up(std::unique_lock<std::mutex>&) {
        pending.store(true, std::memory_order_release);
        // Only the first send after the receiver went to sleep wakes it; it
        // then takes everything queued in one go.
        if (thread_waiting) {
            thread_waiting = false;
            ready.notify_one();
        }
        std::function<void()> wake = std::exchange(waker, nullptr);
        if (full_waker && (full() || senders == 0)) {
            std::function<void()> end_pause = std::exchange(full_waker, nullptr);
            if (!wake)
                return end_pause;
            return [wake = std::move(wake), end_pause = std::move(end_pause)] {
                wake();
                end_pause();
            };
        }
        return wake;
    }
};
}  // namespace detail

template <class T>
class Sender;
template <class T>
class Receiver;

/// A channel holding at most `capacity` waiting items for the producers that
/// wait (see the top of this file); unbounded by default. A capacity of 0
/// counts as 1.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity = kUnbounded);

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

    Result<void, SendError> send(T item) const { return push(std::move(item), Wait::No); }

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

    /// As `send`, but while the channel is full the calling thread waits for
    /// the receiver to make room. Not for runtime workers.
    Result<void, SendError> send_waiting(T item) const {
        return push(std::move(item), Wait::ForRoom);
    }

    /// As `send_all`, but sends as much as there is room for and waits for
    /// the receiver to make room for the rest. Not for runtime workers. Once
    /// the receiver is gone the items not sent yet are dropped with it.
    template <class Container>
    Result<void, SendError> send_all_waiting(Container& items) const {
        std::size_t next = 0;
        for (;;) {
            std::function<void()> wake;
            SendProgress progress;
            {
                std::unique_lock lock(state_->mutex);
                wait_for_room(lock);
                progress = push_locked(items, next, lock, wake);
            }
            if (wake)
                wake();
            if (progress != SendProgress::Full) {
                items.clear();
                if (progress == SendProgress::Closed)
                    return Err{SendError::Closed};
                return ok;
            }
        }
    }

    /// Sends items of `items` from position `next` on, in order, while there
    /// is room, and moves `next` past them. When the channel is full before
    /// the end, registers `on_room` (unless empty) to be called once the
    /// receiver takes items out or goes; the caller then sends the rest.
    /// Does not clear `items`. For tasks: see `runtime::send_all`.
    template <class Container>
    SendProgress send_some(Container& items, std::size_t& next,
                           std::function<void()> on_room) const {
        std::function<void()> wake;
        SendProgress progress;
        {
            std::unique_lock lock(state_->mutex);
            progress = push_locked(items, next, lock, wake);
            if (progress == SendProgress::Full && on_room)
                state_->room_wakers.push_back(std::move(on_room));
        }
        if (wake)
            wake();
        return progress;
    }

    /// Whether nothing waits in the channel (or the receiver has gone). When
    /// items do, registers `on_drained` (unless empty) to be called once the
    /// receiver takes them out or goes; the caller then looks again. For a
    /// producer that paces itself by what it has handed over, not by count:
    /// see `runtime::drained`.
    bool drained(std::function<void()> on_drained) const {
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive || state_->items.empty())
            return true;
        if (on_drained)
            state_->room_wakers.push_back(std::move(on_drained));
        return false;
    }

    /// Whether the receiver has gone.
    bool is_closed() const {
        std::lock_guard lock(state_->mutex);
        return !state_->receiver_alive;
    }

  private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t);
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    enum class Wait : bool { No, ForRoom };
    Result<void, SendError> push(T item, Wait wait) const {
        std::function<void()> wake;
        {
            std::unique_lock lock(state_->mutex);
            if (wait == Wait::ForRoom)
                wait_for_room(lock);
            if (!state_->receiver_alive)
                return Err{SendError::Closed};
            state_->items.push_back(std::move(item));
            wake = state_->take_wake_up(lock);
        }
        if (wake)
            wake();
        return ok;
    }

    void wait_for_room(std::unique_lock<std::mutex>& lock) const {
        while (state_->receiver_alive && state_->full()) {
            ++state_->threads_waiting_for_room;
            state_->room.wait(lock);
            --state_->threads_waiting_for_room;
        }
    }

    template <class Container>
    SendProgress push_locked(Container& items, std::size_t& next,
                             std::unique_lock<std::mutex>& lock,
                             std::function<void()>& wake) const {
        if (!state_->receiver_alive)
            return SendProgress::Closed;
        const std::size_t before = next;
        while (next < items.size() && !state_->full())
            state_->items.push_back(std::move(items[next++]));
        if (next != before)
            wake = state_->take_wake_up(lock);
        return next == items.size() ? SendProgress::Done : SendProgress::Full;
    }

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
    Receiver(Receiver&& other) noexcept
        : state_(std::move(other.state_)),
          local_(std::move(other.local_)),
          head_(std::exchange(other.head_, 0)) {}
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
            local_ = std::move(other.local_);
            head_ = std::exchange(other.head_, 0);
        }
        return *this;
    }
    ~Receiver() { close(); }

    /// Takes one item without waiting.
    ReceiveStatus try_receive(T& out) {
        if (local_used_up() && !refill()) {
            return disconnected() ? ReceiveStatus::Disconnected : ReceiveStatus::Empty;
        }
        out = std::move(local_[head_++]);
        return ReceiveStatus::Item;
    }

    /// Appends every item queued now to `out` without waiting.
    ReceiveStatus try_receive_all(std::vector<T>& out) {
        if (local_used_up() && !refill()) {
            return disconnected() ? ReceiveStatus::Disconnected : ReceiveStatus::Empty;
        }
        for (std::size_t i = head_; i < local_.size(); ++i)
            out.push_back(std::move(local_[i]));
        head_ = local_.size();
        return ReceiveStatus::Item;
    }

    /// Blocks the calling thread until an item arrives; nothing once every
    /// sender is gone and the channel is drained. Not for runtime workers.
    std::optional<T> receive_blocking() {
        if (local_used_up()) {
            spin_for_items();
            std::unique_lock lock(state_->mutex);
            while (state_->items.empty() && state_->senders != 0) {
                state_->thread_waiting = true;
                state_->ready.wait(lock);
            }
            state_->thread_waiting = false;
            take_all(lock);
            if (local_used_up())
                return std::nullopt;
        }
        return std::optional<T>(std::move(local_[head_++]));
    }

    /// As `receive_blocking`, waiting at most `limit`: Empty when it passed.
    template <class Rep, class Period>
    ReceiveStatus receive_for(T& out, std::chrono::duration<Rep, Period> limit) {
        if (local_used_up()) {
            std::unique_lock lock(state_->mutex);
            const auto until = std::chrono::steady_clock::now() + limit;
            while (state_->items.empty() && state_->senders != 0) {
                state_->thread_waiting = true;
                if (state_->ready.wait_until(lock, until) == std::cv_status::timeout)
                    break;
            }
            state_->thread_waiting = false;
            take_all(lock);
            if (local_used_up())
                return state_->senders == 0 ? ReceiveStatus::Disconnected : ReceiveStatus::Empty;
        }
        out = std::move(local_[head_++]);
        return ReceiveStatus::Item;
    }

    /// Registers `wake` to be called once an item or the disconnection is
    /// there; returns false (without registering) when one already is.
    bool wait_async(std::function<void()> wake) {
        if (!local_used_up())
            return false;
        std::lock_guard lock(state_->mutex);
        if (!state_->items.empty() || state_->senders == 0)
            return false;
        state_->waker = std::move(wake);
        return true;
    }

    /// For a receiver that polls and pauses while its channel is empty:
    /// registers `wake` to be called once the channel is full or the last
    /// sender leaves, so that the pause can end early rather than hold up
    /// producers that wait for room. False, registering nothing, when that is
    /// already so. Replaces an earlier registration.
    bool wake_when_full(std::function<void()> wake) {
        std::lock_guard lock(state_->mutex);
        if (state_->full() || state_->senders == 0)
            return false;
        state_->full_waker = std::move(wake);
        return true;
    }
    /// Drops what `wake_when_full` registered, if it is still there.
    void stop_waking_when_full() {
        std::lock_guard lock(state_->mutex);
        state_->full_waker = nullptr;
    }

    /// Items queued and not yet taken.
    std::size_t size() const {
        std::lock_guard lock(state_->mutex);
        return local_.size() - head_ + state_->items.size();
    }

  private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t);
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
        std::unique_lock lock(state_->mutex);
        take_all(lock);
        return !local_used_up();
    }

    bool local_used_up() const { return head_ == local_.size(); }

    // With the lock held, which it releases for a moment when producers wait
    // for the room this makes. `local_` is used up.
    void take_all(std::unique_lock<std::mutex>& lock) {
        local_.clear();
        head_ = 0;
        local_.swap(state_->items);
        state_->pending.store(false, std::memory_order_relaxed);
        if (local_.empty()) {
            // Idle: give back what a burst made the two buffers grow to.
            if (local_.capacity() != 0)
                std::vector<T>().swap(local_);
            if (state_->items.capacity() != 0)
                std::vector<T>().swap(state_->items);
            return;
        }
        if (state_->threads_waiting_for_room == 0 && state_->room_wakers.empty())
            return;
        auto wakers = state_->take_room_wake_ups();
        if (wakers.empty())
            return;
        lock.unlock();
        for (auto& wake : wakers)
            wake();
        lock.lock();
    }

    bool disconnected() const {
        std::lock_guard lock(state_->mutex);
        return state_->senders == 0 && state_->items.empty();
    }

    void close() {
        if (!state_)
            return;
        std::vector<T> dropped;
        std::function<void()> waker;
        std::vector<std::function<void()>> room_wakers;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->items);
            waker = std::exchange(state_->waker, nullptr);
            // Waiting producers learn that the channel has closed.
            room_wakers = state_->take_room_wake_ups();
        }
        state_.reset();
        for (auto& wake : room_wakers)
            wake();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
    // Taken items; those before `head_` have been handed out.
    std::vector<T> local_;
    std::size_t head_ = 0;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
    auto state = std::make_shared<detail::ChannelState<T>>(capacity);
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace tarnwick::runtime
