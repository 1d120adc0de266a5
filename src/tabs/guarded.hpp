#pragma once
// A value behind its own lock, shared between a tab's context, its worker and
// the manager: copying the handle shares the value.

#include <memory>
#include <mutex>
#include <shared_mutex>

namespace tarnwick::tabs {

template <class T, class Mutex = std::mutex>
struct Guarded {
    mutable Mutex mutex;
    T value;

    Guarded() = default;
    explicit Guarded(T v) : value(std::move(v)) {}

    T copy() const {
        if constexpr (std::is_same_v<Mutex, std::shared_mutex>) {
            std::shared_lock lock(mutex);
            return value;
        } else {
            std::lock_guard lock(mutex);
            return value;
        }
    }
    void set(T v) {
        std::lock_guard lock(mutex);
        value = std::move(v);
    }
};

template <class T, class Mutex = std::mutex>
using Shared = std::shared_ptr<Guarded<T, Mutex>>;

template <class T, class Mutex = std::mutex, class... A>
Shared<T, Mutex> make_shared_guarded(A&&... args) {
    return std::make_shared<Guarded<T, Mutex>>(T(std::forward<A>(args)...));
}

}  // namespace tarnwick::tabs
