#pragma once
// Asynchronous commands run as tasks on the backend runtime's workers.

#include "lib/async_runner.hpp"

namespace tarnwick::runtime {
class Runtime;
}

namespace tarnwick::lib {

class RuntimeRunner final : public AsyncRunner {
  public:
    explicit RuntimeRunner(runtime::Runtime& runtime) : runtime_(runtime) {}
    void spawn(std::function<void()> task) override;

  private:
    runtime::Runtime& runtime_;
};

}  // namespace tarnwick::lib
