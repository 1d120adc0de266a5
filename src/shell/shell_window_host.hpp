#pragma once
// The window operations of the commands, answered by the running shell.

#include "lib/window_host.hpp"
#include "shell/shell_app.hpp"

namespace tarnwick::shell {

class ShellWindowHost final : public lib::WindowHost {
  public:
    explicit ShellWindowHost(ShellApp& app) : app_(app) {}

    lib::CommandResult center_window(std::string_view calling_label, double width_ratio,
                                     double height_ratio) override {
        return app_.center_window(calling_label, width_ratio, height_ratio);
    }
    lib::CommandResult open_child_window(std::string_view label, std::string_view url,
                                         std::string_view title, double width,
                                         double height) override {
        return app_.open_child_window(label, url, title, width, height);
    }
    lib::CommandResult close_child_window(std::string_view label) override {
        return app_.close_child_window(label);
    }
    lib::CommandResult focus_child_window(std::string_view label) override {
        return app_.focus_child_window(label);
    }
    lib::CommandResult save_window_state(std::string_view calling_label) override {
        return app_.save_window_state(calling_label);
    }
    lib::CommandResult restore_window_state(std::string_view calling_label) override {
        return app_.restore_window_state(calling_label);
    }

  private:
    ShellApp& app_;
};

}  // namespace tarnwick::shell
