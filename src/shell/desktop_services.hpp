#pragma once
// The desktop services' handlers that need the toolkit: windows, dialogs,
// the clipboard, the key ring, the opener and the process. They are
// registered in the service table (desktop/service_table.hpp), which routes
// every "plugin:<service>|<command>" call and checks its arguments.

#include <boost/json/value.hpp>
#include <string>
#include <string_view>

#include "desktop/service_table.hpp"
#include "desktop/updater_service.hpp"
#include "shell/shell_app.hpp"

namespace tarnwick::shell {

class DesktopServices {
  public:
    explicit DesktopServices(ShellApp& app);
    ~DesktopServices();

    void call(ShellWindow& window, std::string_view service, std::string_view command,
              boost::json::value args, ReplyFn reply);
    void window_closed(const std::string& label);

  private:
    desktop::ShellHandlers handlers();

    ShellApp& app_;
    desktop::UpdaterService updater_;
    desktop::ServiceTable table_;
};

}  // namespace tarnwick::shell
