#pragma once
// Where asynchronous commands run. The dispatcher only needs to start a
// detached task; the backend's runtime provides this.

#include <functional>

namespace tarnwick::lib {

class AsyncRunner {
  public:
    virtual ~AsyncRunner() = default;
    /// Starts `task` on a worker and returns at once. A task that can no
    /// longer run (the runner is stopping) is destroyed unrun; whatever it
    /// owns must cope with that.
    virtual void spawn(std::function<void()> task) = 0;
};

}  // namespace tarnwick::lib
