#pragma once
// Running a command body that waits on a peer as a task of the runtime, so
// that the wait holds no worker, and answering the call when it ends.

#include <string>
#include <utility>

#include "command_api/command_call.hpp"
#include "command_api/command_result.hpp"
#include "runtime/spawn.hpp"

namespace tarnwick::commands {

/// Spawns `make_task()` (a `runtime::Task<command_api::CommandResult>`) and answers
/// with its result; without a runtime the call is answered that there is
/// none. An exception escaping the task is answered as a failure.
template <class MakeTask>
void answer_from_task(command_api::CommandCall& call, command_api::Answer answer,
                      MakeTask make_task) {
    if (!call.services.runtime) {
        answer(Err{command_api::no_application_state(call.name)});
        return;
    }
    std::string name(call.name);
    runtime::spawn(*call.services.runtime, name,
                   [answer = std::move(answer), make_task = std::move(make_task),
                    name]() mutable -> runtime::Task<void> {
                       command_api::CommandResult result = Err{"Command " + name + " failed"};
                       try {
                           result = co_await make_task();
                       } catch (const std::exception& e) {
                           result = Err{"Command " + name + " failed: " + e.what()};
                       }
                       answer(std::move(result));
                   });
}

}  // namespace tarnwick::commands
