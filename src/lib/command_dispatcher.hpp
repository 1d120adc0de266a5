#pragma once
// The single entry through which the front end reaches the backend: a command
// name, its JSON arguments and the label of the calling window in, exactly one
// answer out. It knows nothing of the transport: the window bridge and the
// headless harness both call `dispatch`.

#include <boost/json/value.hpp>
#include <functional>
#include <string>
#include <string_view>

#include "command_api/command_result.hpp"
#include "lib/async_runner.hpp"

namespace tarnwick::command_api {
struct CommandServices;
}

namespace tarnwick::lib {

class CommandDispatcher {
  public:
    /// Both must outlive the dispatcher and every task it starts.
    CommandDispatcher(command_api::CommandServices& services, AsyncRunner& runner)
        : services_(services), runner_(runner) {}

    /// Answers through `reply` exactly once, from the calling thread for
    /// synchronous commands, binding errors of those and unknown names, and
    /// from a runtime worker for asynchronous ones.
    void dispatch(std::string_view command, boost::json::value args, std::string window_label,
                  command_api::ReplyFn reply);

    /// The same for a call whose body is raw bytes rather than JSON: it binds
    /// no argument, so only commands without JSON arguments run.
    void dispatch_bytes(std::string_view command, std::string window_label,
                        command_api::ReplyFn reply);

    /// "Command {} not found": what a name that is no command is answered.
    static std::string not_found(std::string_view command);

  private:
    enum class Body : unsigned char { Json, Bytes };
    void run(std::string_view command, boost::json::value args, Body body, std::string window_label,
             command_api::ReplyFn reply);

    command_api::CommandServices& services_;
    AsyncRunner& runner_;
};

}  // namespace tarnwick::lib
