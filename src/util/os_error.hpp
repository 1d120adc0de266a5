#pragma once
// The one way a system error is written for users: the system's message and
// its number, "No such file or directory (os error 2)".

#include <string>
#include <system_error>

namespace tarnwick::util {

/// The system's message and " (os error N)" for an errno value.
std::string describe_os_error(int code);

/// The same for a system or generic error code; another category's message alone.
std::string describe_os_error(std::error_code code);

}  // namespace tarnwick::util
