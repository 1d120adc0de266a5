#pragma once
// The window operations that commands ask for. The desktop shell provides
// them; a backend without windows (the headless harness) has none, and those
// commands then answer an error.

#include <string_view>

#include "command_api/command_result.hpp"

namespace tarnwick::command_api {

class WindowHost {
  public:
    virtual ~WindowHost() = default;

    /// Sizes the calling window to fractions of its monitor and centres it.
    virtual CommandResult center_window(std::string_view calling_label, double width_ratio,
                                        double height_ratio) = 0;
    virtual CommandResult open_child_window(std::string_view label, std::string_view url,
                                            std::string_view title, double width,
                                            double height) = 0;
    virtual CommandResult close_child_window(std::string_view label) = 0;
    virtual CommandResult focus_child_window(std::string_view label) = 0;
    virtual CommandResult save_window_state(std::string_view calling_label) = 0;
    virtual CommandResult restore_window_state(std::string_view calling_label) = 0;
};

}  // namespace tarnwick::command_api
