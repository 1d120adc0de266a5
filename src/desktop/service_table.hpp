#pragma once
// The desktop services a page calls as "plugin:<service>|<command>", as one
// table: each row names its service and command, the arguments it checks and
// the handler that answers it. Rows whose work needs no window toolkit are
// answered here (events, application facts, the key-value stores, log
// output, the updater); the shell hands in the handlers that touch windows,
// dialogs, the clipboard, the key ring, the opener and the process. The
// permission check has passed before a call gets here; every call runs on
// the window's thread.

#include <boost/json/object.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "command_api/command_result.hpp"

namespace tarnwick::desktop {

class EventHub;
class UpdaterService;

/// One call as a handler sees it: the arguments its row names have passed
/// their checks, so the accessors below only read them.
struct ServiceCall {
    std::string_view window;  // the calling window's label
    std::string_view command;
    const boost::json::object& args;

    std::string_view text(std::string_view key) const;
    double number(std::string_view key) const;
};

using ServiceReply = command_api::ReplyFn;
/// Answers through the reply exactly once, now or later.
using ServiceHandler = std::function<void(const ServiceCall&, ServiceReply)>;

/// The handlers the shell supplies, one per row that needs the toolkit.
struct ShellHandlers {
    ServiceHandler app_framework_version;
    ServiceHandler window_close;
    ServiceHandler window_set_min_size;  // requested_window_size() reads the size
    ServiceHandler window_set_size;
    ServiceHandler window_set_focus;
    ServiceHandler window_title;
    ServiceHandler window_is_maximized;
    ServiceHandler window_is_fullscreen;
    ServiceHandler window_is_focused;
    ServiceHandler window_is_visible;
    ServiceHandler window_is_decorated;
    ServiceHandler window_is_resizable;
    ServiceHandler window_scale_factor;
    ServiceHandler window_size;      // "inner_size" and "outer_size"
    ServiceHandler window_position;  // "inner_position" and "outer_position"
    ServiceHandler window_labels;    // "get_all_windows"
    ServiceHandler dialog_message;   // "ask", "confirm" and "message"
    ServiceHandler dialog_file;      // "open" and "save": file_dialog_request()
    ServiceHandler keyring_set_password;
    ServiceHandler keyring_get_password;
    ServiceHandler keyring_delete_password;
    ServiceHandler opener_open_url;  // the url has passed the opener's scope
    ServiceHandler clipboard_write_text;
    ServiceHandler process_exit;
    ServiceHandler process_restart;
    ServiceHandler window_state_save;
    ServiceHandler window_state_restore;
};

struct ServiceTableState;

class ServiceTable {
  public:
    /// `events` and `updater` must outlive the table. Every shell handler
    /// must be set: a missing one is a fault of the build (std::logic_error).
    ServiceTable(EventHub& events, UpdaterService& updater, ShellHandlers shell);
    ~ServiceTable();
    ServiceTable(const ServiceTable&) = delete;
    ServiceTable& operator=(const ServiceTable&) = delete;

    /// Routes one call: unknown commands and arguments that fail their
    /// checks are answered here, with the texts a page has always got.
    void call(std::string_view window, std::string_view service, std::string_view command,
              const boost::json::object& args, ServiceReply reply);
    /// The window's open stores are closed.
    void window_closed(std::string_view window);

    /// Every row as "<service>|<command>", in table order.
    static std::vector<std::string> commands();

  private:
    std::unique_ptr<ServiceTableState> state_;
    ShellHandlers shell_;
};

}  // namespace tarnwick::desktop
