#pragma once
// The steps of the setup hook that need the running window application. The
// desktop shell provides them; a backend without windows passes none.

#include "util/result.hpp"

namespace tarnwick::lib {

class WindowSetup {
  public:
    virtual ~WindowSetup() = default;
    /// Restores the saved geometry of the window labelled "main" (all six
    /// kinds of state); succeeds without doing anything when no such window
    /// exists or nothing is saved for it.
    virtual Result<void> restore_main_window() = 0;
    /// Builds and installs the application menu; an error ends start-up.
    virtual Result<void> install_menu() = 0;
    /// The close handler of the window labelled "main", when it exists.
    virtual void install_main_window_close_handler() = 0;
    virtual void install_menu_event_handler() = 0;
};

}  // namespace tarnwick::lib
