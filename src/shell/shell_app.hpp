#pragma once
// The desktop application: a GtkApplication with one persistent web context
// shared by every window, the custom scheme that serves the embedded front
// end, the command bridge, event delivery, the application menu, the main
// window's close handling and the window-geometry service.

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <boost/json/value.hpp>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_api/command_result.hpp"
#include "desktop/event_hub.hpp"
#include "desktop/page_recovery.hpp"
#include "desktop/window_geometry.hpp"
#include "settings_config.hpp"
#include "util/result.hpp"

namespace tarnwick::shell {

using CommandResult = command_api::CommandResult;
using ReplyFn = command_api::ReplyFn;
/// The application's command dispatcher: answers through `reply` exactly
/// once, from any thread.
using CommandHandler = std::function<void(std::string_view command, boost::json::value args,
                                          std::string window_label, ReplyFn reply)>;

enum class Automation { Off, On };

struct ShellOptions {
    Automation automation = Automation::Off;
};

struct ShellWindow {
    std::string label;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    WebKitScriptMessageReply* waiting_events = nullptr;  // the page's pending event request
    JSCContext* waiting_context = nullptr;
    bool fullscreen = false;
    bool closing = false;
    desktop::PageRecovery recovery;
    guint reload_source = 0;  // the pending reload after the web process ended
};

class ShellApp {
  public:
    /// `settings` names the backend's settings file; stores are the
    /// process's key-value store service, shared with the settings reader.
    ShellApp(ShellOptions options, CommandHandler dispatcher,
             const settings::SettingsConfig& settings);
    ~ShellApp();
    ShellApp(const ShellApp&) = delete;
    ShellApp& operator=(const ShellApp&) = delete;

    /// Runs the event loop; returns the process exit status.
    int run(const char* program);

    /// Emits to every window; callable from any thread.
    desktop::EventHub& events() { return hub_; }

    // Window operations that commands ask for; callable from any thread.
    CommandResult open_child_window(std::string_view label, std::string_view url,
                                    std::string_view title, double width, double height);
    CommandResult close_child_window(std::string_view label);
    CommandResult focus_child_window(std::string_view label);

    // The front end's own geometry commands, on the window that sends them.
    CommandResult center_window(std::string_view calling_label, double width_ratio,
                                double height_ratio);
    CommandResult save_window_state(std::string_view calling_label);
    CommandResult restore_window_state(std::string_view calling_label);

  private:
    friend struct ShellCallbacks;

    CommandResult open_child_window_here(std::string_view label, std::string_view url,
                                         std::string_view title, double width, double height);
    CommandResult close_child_window_here(std::string_view label);
    CommandResult focus_child_window_here(std::string_view label);
    CommandResult center_window_here(std::string_view calling_label, double width_ratio,
                                     double height_ratio);
    CommandResult save_window_state_here(std::string_view calling_label);
    CommandResult restore_window_state_here(std::string_view calling_label);

    friend class DesktopServices;

    ShellWindow* find_window(std::string_view label);

    void activate();
    void shutdown();
    ShellWindow& create_window(const std::string& label, std::string_view path,
                               std::string_view title, int width, int height,
                               WebKitWebView* related_view = nullptr);
    void window_destroyed(ShellWindow& window);
    /// The page of `window` is gone: its subscriptions, handles and waiting request.
    void forget_page(ShellWindow& window);
    void web_process_ended(ShellWindow& window, WebKitWebProcessTerminationReason reason);
    bool main_window_close_requested();

    void handle_scheme_request(WebKitURISchemeRequest* request);
    void handle_command(ShellWindow& window, JSCValue* message, WebKitScriptMessageReply* reply);
    void handle_event_request(ShellWindow& window, JSCValue* message,
                              WebKitScriptMessageReply* reply);
    void deliver_events();
    void deliver_to(ShellWindow& window, const std::string& batch);

    void install_menu();
    void menu_chosen(std::string_view id);
    /// A key the main window's page left: the shell's own items act on theirs.
    bool key_left_by_page(const GdkEventKey& event);
    void toggle_main_fullscreen();

    // Window geometry service.
    bool should_save_geometry();
    void record_window(ShellWindow& window);
    void restore_window(ShellWindow& window);
    void save_all_window_states();

    ShellOptions options_;
    CommandHandler dispatcher_;
    const settings::SettingsConfig& settings_;
    GtkApplication* app_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    std::map<std::string, std::unique_ptr<ShellWindow>, std::less<>> windows_;
    /// The keys of the menu items that act only once the page has left them.
    struct KeyAfterPage {
        guint key = 0;
        GdkModifierType modifiers = GdkModifierType(0);
        std::string target;
    };
    std::vector<KeyAfterPage> keys_after_page_;
    desktop::EventHub hub_;
    desktop::SavedWindows saved_windows_;
    bool main_created_ = false;
    std::unique_ptr<class DesktopServices> services_;
};

/// Hands `fn` to the main loop; callable from any thread.
void run_on_main(std::function<void()> fn);

}  // namespace tarnwick::shell
