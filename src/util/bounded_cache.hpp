#pragma once
// A thread-safe cache of immutable values (compiled patterns) keyed by text,
// bounded in entries, evicting the least recently used. The value is built
// outside the lock, so a slow compile never blocks other lookups.

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tarnwick {

template <class V>
class BoundedCache {
  public:
    explicit BoundedCache(std::size_t capacity) : capacity_(capacity ? capacity : 1) {}

    /// The cached value for `key`, building it with `make` (which returns a
    /// std::shared_ptr<const V>, or null for "do not cache") when absent.
    template <class Make>
    std::shared_ptr<const V> get_or_make(std::string_view key, Make&& make) {
        {
            std::lock_guard lock(mutex_);
            if (auto it = index_.find(key); it != index_.end()) {
                order_.splice(order_.begin(), order_, it->second);
                return it->second->second;
            }
        }
        std::shared_ptr<const V> made = make();
        if (!made)
            return made;
        std::lock_guard lock(mutex_);
        if (auto it = index_.find(key); it != index_.end())
            return it->second->second;
        order_.emplace_front(std::string(key), made);
        index_.emplace(order_.front().first, order_.begin());
        if (order_.size() > capacity_) {
            index_.erase(order_.back().first);
            order_.pop_back();
        }
        return made;
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return order_.size();
    }

    void clear() {
        std::lock_guard lock(mutex_);
        index_.clear();
        order_.clear();
    }

  private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept {
            return std::hash<std::string_view>{}(s);
        }
    };
    using Entry = std::pair<std::string, std::shared_ptr<const V>>;

    std::size_t capacity_;
    mutable std::mutex mutex_;
    std::list<Entry> order_;
    // Keys view the strings held in `order_`, which never move.
    std::unordered_map<std::string_view, typename std::list<Entry>::iterator, Hash, std::equal_to<>>
        index_;
};

}  // namespace tarnwick
