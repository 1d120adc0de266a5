#pragma once
// The desktop services a page calls as "plugin:<service>|<command>": events,
// the key-value store, dialogs, the key ring, log output, window control,
// application information, the opener, the clipboard, the process and the
// updater. The permission check has passed before a call gets here.

#include <boost/json/value.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/kv_store.hpp"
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
    void store(ShellWindow& window, std::string_view command, const boost::json::object& args,
               ReplyFn& reply);
    void dialog(ShellWindow& window, std::string_view command, const boost::json::object& args,
                ReplyFn& reply);
    void keyring(std::string_view command, const boost::json::object& args, ReplyFn& reply);
    void window_control(ShellWindow& window, std::string_view command,
                        const boost::json::object& args, ReplyFn& reply);

    ShellApp& app_;
    /// Open store handles ("resources") by id, with the window that opened them.
    struct Resource {
        std::string window;
        std::shared_ptr<desktop::KvStore> store;
    };
    std::map<std::uint64_t, Resource> resources_;
    std::uint64_t next_resource_ = 1;
    desktop::UpdaterService updater_;
};

}  // namespace tarnwick::shell
