#pragma once
// The tab manager with its slot's lock held, for the auto-detection steps
// that must not interleave with other users of the tab manager: changing a
// tab's detection status and telling the front end, setting a pipeline and
// re-parsing. Never held across a wait.

#include <mutex>
#include <string>

#include "commands/tab.hpp"

namespace tarnwick::commands {

class HeldTabManager {
  public:
    /// Locks the slot; "TabManager not initialized" while start-up has not
    /// created the manager.
    static Result<HeldTabManager> lock(const command_api::TabManagerSlot& slot) {
        if (!slot)
            return Err{std::string(tab::kNotInitialized)};
        std::unique_lock lock(slot->mutex);
        if (!slot->value)
            return Err{std::string(tab::kNotInitialized)};
        return HeldTabManager(std::move(lock), &*slot->value);
    }

    const tabs::TabManager& operator*() const { return *manager_; }
    const tabs::TabManager* operator->() const { return manager_; }

  private:
    HeldTabManager(std::unique_lock<std::mutex> lock, const tabs::TabManager* manager)
        : lock_(std::move(lock)), manager_(manager) {}

    std::unique_lock<std::mutex> lock_;
    const tabs::TabManager* manager_;
};

}  // namespace tarnwick::commands
