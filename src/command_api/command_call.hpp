#pragma once
// What a command body sees of its call besides its bound arguments, and the
// texts a command answers while something it needs is absent.

#include <string>
#include <string_view>

#include "command_api/command_services.hpp"

namespace tarnwick::command_api {

struct CommandCall {
    std::string_view name;
    const std::string& window_label;
    CommandServices& services;
};

/// "Command {} is not available yet"
std::string not_available(std::string_view command);
/// "Command {} is not available yet: the application state is not running"
std::string no_application_state(std::string_view command);

}  // namespace tarnwick::command_api
