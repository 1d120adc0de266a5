#pragma once
// The few entries one thread used last, most recent first. Put in front of a
// shared cache, it lets a worker that runs the same patterns line after line
// find them without taking a lock or touching a reference count that other
// threads share. A fixed number of slots, so nothing grows.

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace tarnwick {

template <class Slot, std::size_t N = 8>
class RecentSlots {
  public:
    /// The first slot that satisfies `matches`, moved to the front; null
    /// when none does.
    template <class Matches>
    Slot* find(Matches&& matches) {
        for (std::size_t i = 0; i < used_; ++i) {
            if (!matches(std::as_const(slots_[i])))
                continue;
            if (i > 0)
                std::rotate(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(i),
                            slots_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            return &slots_[0];
        }
        return nullptr;
    }

    /// The front slot, for the caller to fill: an unused one while there is
    /// room, else the least recently used, whose old contents it replaces.
    Slot& add() {
        if (used_ < N)
            ++used_;
        std::rotate(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(used_) - 1,
                    slots_.begin() + static_cast<std::ptrdiff_t>(used_));
        return slots_[0];
    }

  private:
    std::array<Slot, N> slots_;
    std::size_t used_ = 0;
};

}  // namespace tarnwick
