/*
 * Builds the user text for system errors; only codes of the system and generic categories get a
 * number, others their message alone.
 */
#include "util/os_error.hpp"

namespace tarnwick::util {

std::string describe_os_error(int code) {
    return describe_os_error(std::error_code(code, std::system_category()));
}

std::string describe_os_error(std::error_code code) {
    if (code.category() == std::system_category() || code.category() == std::generic_category())
        return code.message() + " (os error " + std::to_string(code.value()) + ")";
    return code.message();
}

}  // namespace tarnwick::util
