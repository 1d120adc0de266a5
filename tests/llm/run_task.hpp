#pragma once
// Runs one coroutine on a runtime and waits for its value, for tests of
// code that awaits a peer.

#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>

#include "runtime/spawn.hpp"

namespace tarnwick::testing {

template <class T, class MakeTask>
T run_task(runtime::Runtime& rt, MakeTask make_task,
           std::chrono::seconds limit = std::chrono::seconds(60)) {
    auto done = std::make_shared<std::promise<T>>();
    auto answer = done->get_future();
    runtime::spawn(rt, "test", [done, make_task]() mutable -> runtime::Task<void> {
        done->set_value(co_await make_task());
    });
    if (answer.wait_for(limit) != std::future_status::ready)
        throw std::runtime_error("the task did not finish in time");
    return answer.get();
}

}  // namespace tarnwick::testing
