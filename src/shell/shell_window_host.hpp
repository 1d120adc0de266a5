/*
 * Adapts the running shell application to the window interface that the commands call. Each
 * override passes its arguments on unchanged and returns the application's result as it comes, so
 * this layer adds no checks, defaults or error texts. It holds no state beyond a reference to the
 * application.
 */
#pragma once
// The window operations of the commands, answered by the running shell.

#include "command_api/window_host.hpp"
#include "shell/shell_app.hpp"

namespace tarnwick::shell {

class ShellWindowHost final : public command_api::WindowHost {
  public:
    explicit ShellWindowHost(ShellApp& app) : app_(app) {}

    // The ratios are handed over as given, with no range check or clamping here.
    command_api::CommandResult center_window(std::string_view calling_label, double width_ratio,
                                             double height_ratio) override {
        return app_.center_window(calling_label, width_ratio, height_ratio);
    }
    command_api::CommandResult open_child_window(std::string_view label, std::string_view url,
                                                 std::string_view title, double width,
                                                 double height) override {
        return app_.open_child_window(label, url, title, width, height);
    }
    command_api::CommandResult close_child_window(std::string_view label) override {
        return app_.close_child_window(label);
    }
    command_api::CommandResult focus_child_window(std::string_view label) override {
        return app_.focus_child_window(label);
    }
    command_api::CommandResult save_window_state(std::string_view calling_label) override {
        return app_.save_window_state(calling_label);
    }
    command_api::CommandResult restore_window_state(std::string_view calling_label) override {
        return app_.restore_window_state(calling_label);
    }

  private:
    // Borrowed, not owned: the application must outlive this host, since every call goes through
    // the reference.
    ShellApp& app_;
};

}  // namespace tarnwick::shell
