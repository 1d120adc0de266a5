/*
 * Hands out numbers for opened stores and finds, closes or sweeps the stores by them.
 */
#include "desktop/store_handles.hpp"

namespace tarnwick::desktop {

std::uint64_t StoreHandles::add(std::string_view window, std::shared_ptr<KvStore> store) {
    // Numbers only count up from 1, so a closed handle's number is not given to a later store.
    auto id = next_++;
    handles_[id] = {std::string(window), std::move(store)};
    return id;
}

// The pointer is borrowed: the handle keeps its share until it is closed.
KvStore* StoreHandles::find(std::uint64_t id) const {
    auto found = handles_.find(id);
    return found == handles_.end() ? nullptr : found->second.store.get();
}

void StoreHandles::close(std::uint64_t id) {
    handles_.erase(id);
}

void StoreHandles::window_closed(std::string_view window) {
    std::erase_if(handles_, [&](const auto& entry) { return entry.second.window == window; });
}

}  // namespace tarnwick::desktop
