/*
 * Words the answers of commands that lack something they need; the second text extends the first,
 * so both begin alike.
 */
#include "command_api/command_call.hpp"

namespace tarnwick::command_api {

std::string not_available(std::string_view command) {
    std::string out = "Command ";
    out.append(command).append(" is not available yet");
    return out;
}

std::string no_application_state(std::string_view command) {
    return not_available(command) + ": the application state is not running";
}

}  // namespace tarnwick::command_api
