/*
 * Runs the GTK application around the embedded front end: it opens the windows, serves their pages
 * through a custom URI scheme and carries calls and events between page and backend. A page's
 * message enters through ShellCallbacks, is checked against the page's URI and is answered through
 * a reply object, often later and by way of run_on_main(). Events go the other way: the page
 * leaves one request open, and the hub's next batch answers it. GTK and the window table belong to
 * the main thread. Window geometry is gathered in saved_windows_ and written out at shutdown at
 * the latest.
 */
#include "shell/shell_app.hpp"

#include <libsoup/soup.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <future>

#include "desktop/app_config.hpp"
#include "desktop/app_menu.hpp"
#include "desktop/app_paths.hpp"
#include "desktop/asset_resolver.hpp"
#include "desktop/bridge_message.hpp"
#include "desktop/compositing.hpp"
#include "desktop/kv_store.hpp"
#include "desktop/window_delta.hpp"
#include "desktop/window_permissions.hpp"
#include "settings.hpp"
#include "shell/desktop_services.hpp"
#include "shell/script_dialog.hpp"
#include "shell/window_icon.hpp"
#include "util/json_writer.hpp"
#include "window_state.hpp"

namespace tarnwick::shell {
namespace {

// The page posts its messages to handlers of these two names. They must match the part after "::"
// in the two message signals that create_window() connects, or the messages arrive at no callback.
constexpr const char* command_handler_name = "tarnwick";
constexpr const char* event_handler_name = "tarnwickEvents";

std::string app_url(std::string_view path) {
    return std::string(desktop::app_origin) + std::string(path);
}

/// Whether `uri` is a page of the embedded front end.
bool is_app_uri(const char* uri) {
    if (uri == nullptr)
        return false;
    std::string_view text(uri);
    const std::string origin(desktop::app_origin);
    return text == origin || text.starts_with(origin + "/");
}

// Gives an empty string for null and for a value that is not a string, so callers need no check of
// their own. The text from JavaScriptCore belongs to the caller, hence the copy and the g_free().
std::string js_string_of(JSCValue* value) {
    if (value == nullptr || !jsc_value_is_string(value))
        return {};
    char* text = jsc_value_to_string(value);
    std::string out = text != nullptr ? text : "";
    g_free(text);
    return out;
}

// Answers the page with one JavaScript string, even where the text holds JSON such as the empty
// batch "[]". The references to reply and context stay with the caller; only the bytes and the
// value made here are released.
void reply_text(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text) {
    GBytes* bytes = g_bytes_new_static(text.data(), text.size());  // copied by the call below
    JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

}  // namespace

// The plain functions that GTK and WebKit signals need. Their user data is either the ShellApp
// (self) or one ShellWindow (window). Those given a window find the app through the "tarnwick-app"
// entry that create_window() puts on the view, so that entry must be there before a signal can
// fire.
struct ShellCallbacks {
    static void activate(GtkApplication*, gpointer self) {
        static_cast<ShellApp*>(self)->activate();
    }
    static void shutdown(GtkApplication*, gpointer self) {
        static_cast<ShellApp*>(self)->shutdown();
    }

    static void scheme_request(WebKitURISchemeRequest* request, gpointer self) {
        static_cast<ShellApp*>(self)->handle_scheme_request(request);
    }

    // TRUE tells WebKit that the message is taken care of, though the answer may still be
    // outstanding. handle_command() holds its own reference to the reply for that case.
    static gboolean command_message(WebKitUserContentManager*, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer window) {
        auto* w = static_cast<ShellWindow*>(window);
        auto* app = static_cast<ShellApp*>(g_object_get_data(G_OBJECT(w->view), "tarnwick-app"));
        app->handle_command(*w, message, reply);
        return TRUE;
    }

    static gboolean event_message(WebKitUserContentManager*, JSCValue* message,
                                  WebKitScriptMessageReply* reply, gpointer window) {
        auto* w = static_cast<ShellWindow*>(window);
        auto* app = static_cast<ShellApp*>(g_object_get_data(G_OBJECT(w->view), "tarnwick-app"));
        app->handle_event_request(*w, message, reply);
        return TRUE;
    }

    static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer) {
        // Only the two navigation kinds carry a WebKitNavigationPolicyDecision, so a response
        // decision must leave before the cast below. FALSE hands it to WebKit's default handling.
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
            return FALSE;
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // Windows show the embedded front end only; new windows come from the backend.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(uri)) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }

    static void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer window) {
        // The old page runs until the new one is committed, and may still ask for events
        // and subscribe after the load started; what it asks must not take the new page's
        // first windows. Its messages all come before the commit, the new page's after it.
        if (event != WEBKIT_LOAD_COMMITTED)
            return;
        auto* w = static_cast<ShellWindow*>(window);
        auto* app = static_cast<ShellApp*>(g_object_get_data(G_OBJECT(view), "tarnwick-app"));
        // A new page subscribes afresh; the old page's requests and handles die with it.
        app->forget_page(*w);
    }

    // Passes the reason on to web_process_ended(), which drops the old page's state and decides
    // whether the page is loaded again.
    static void web_process_terminated(WebKitWebView* view,
                                       WebKitWebProcessTerminationReason reason, gpointer window) {
        auto* app = static_cast<ShellApp*>(g_object_get_data(G_OBJECT(view), "tarnwick-app"));
        app->web_process_ended(*static_cast<ShellWindow*>(window), reason);
    }

    static gboolean delete_event(GtkWidget*, GdkEvent*, gpointer window) {
        auto* w = static_cast<ShellWindow*>(window);
        auto* app = static_cast<ShellApp*>(g_object_get_data(G_OBJECT(w->view), "tarnwick-app"));
        // For the main window the records of all open windows may go to disk now, while the
        // windows still exist. Any other window is only recorded in memory, and its entry is
        // written with the next save.
        if (w->label == desktop::main_window.label)
            app->main_window_close_requested();
        app->record_window(*w);
        return FALSE;  // the close goes ahead
    }

    // The ShellWindow is freed inside window_destroyed(), so nothing may use w after that call.
    static void destroyed(GtkWidget*, gpointer window) {
        auto* w = static_cast<ShellWindow*>(window);
        auto* app = static_cast<ShellApp*>(g_object_get_data(G_OBJECT(w->view), "tarnwick-app"));
        app->window_destroyed(*w);
    }

    // GTK 3 offers no query for the fullscreen state, so it is followed here.
    // toggle_main_fullscreen() and record_window() rely on this flag.
    static gboolean window_state(GtkWidget*, GdkEventWindowState* event, gpointer window) {
        static_cast<ShellWindow*>(window)->fullscreen =
            (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
        return FALSE;
    }

    static GtkWidget* create_popup(WebKitWebView*, WebKitNavigationAction*, gpointer) {
        return nullptr;  // pages open no windows of their own
    }

    static gboolean script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer window) {
        show_script_dialog(static_cast<ShellWindow*>(window)->window, dialog);
        // TRUE keeps the web view from showing its stock dialog as well.
        return TRUE;
    }

    // A page that closes itself takes the same way as a click on the close button:
    // gtk_window_close() raises the delete-event, so the geometry is recorded before the window
    // goes.
    static void view_close(WebKitWebView*, gpointer window) {
        auto* w = static_cast<ShellWindow*>(window);
        gtk_window_close(w->window);
    }

    // The parameter is the target string that install_menu() gave the item. The action is declared
    // with type "s", so it is always a string here.
    static void menu_activated(GSimpleAction*, GVariant* parameter, gpointer self) {
        static_cast<ShellApp*>(self)->menu_chosen(g_variant_get_string(parameter, nullptr));
    }

    // Connected after the window's own handler: it runs for a key that neither
    // an accelerator took nor the page handled (the web view hands such a key
    // back to the window once its page has seen it).
    static gboolean key_left_by_page(GtkWidget*, GdkEventKey* event, gpointer self) {
        return static_cast<ShellApp*>(self)->key_left_by_page(*event) ? TRUE : FALSE;
    }

    static void automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                   gpointer self) {
        auto* info = webkit_application_info_new();
        webkit_application_info_set_name(info, std::string(desktop::product_name).c_str());
        webkit_application_info_set_version(info, 1, 0, 3);
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view", G_CALLBACK(create_automation_view), self);
    }

    static WebKitWebView* create_automation_view(WebKitAutomationSession*, gpointer self) {
        auto* app = static_cast<ShellApp*>(self);
        // The driver takes over the real main window rather than a new one.
        if (auto* main = app->find_window(desktop::main_window.label))
            return main->view;
        return nullptr;
    }
};

/// The logo as the default window icon, from the pixels of the 32 by 32
/// icon file.
static void install_default_icon() {
    // The pixbuf points at the array without copying it, which is why no free function is passed.
    // Each pixel takes four bytes, so a row of 32 pixels is 128 bytes long.
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(kWindowIconRgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               kWindowIconSize, kWindowIconSize,
                                               4 * kWindowIconSize, nullptr, nullptr);
    if (icon != nullptr) {
        gtk_window_set_default_icon(icon);
        g_object_unref(icon);
    }
}

// Runs fn on the thread of the default main context. Called on that thread it runs fn at once,
// before returning, so callers must be ready for its effects right away; from another thread it is
// queued for the main loop. The copy on the heap outlives the caller's stack and is deleted by the
// notify function after the run.
void run_on_main(std::function<void()> fn) {
    auto* task = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

ShellApp::ShellApp(ShellOptions options, CommandHandler dispatcher,
                   const settings::SettingsConfig& settings)
    : options_(options),
      dispatcher_(std::move(dispatcher)),
      settings_(settings),
      hub_([this] { run_on_main([this] { deliver_events(); }); }) {
    // DesktopServices keeps a reference to this object and builds its handlers around it, so it is
    // created last, when the members set up above are ready.
    services_ = std::make_unique<DesktopServices>(*this);
}

ShellApp::~ShellApp() = default;

// Blocks until the application quits and returns its exit status. Activate and shutdown do the
// real work from inside g_application_run().
int ShellApp::run(const char* program) {
    app_ = gtk_application_new(std::string(desktop::app_identifier).c_str(),
                               G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(app_, "activate", G_CALLBACK(ShellCallbacks::activate), this);
    g_signal_connect(app_, "shutdown", G_CALLBACK(ShellCallbacks::shutdown), this);
    // Only the program name is passed on, so GApplication does not see the other command line
    // arguments and cannot reject them.
    char* argv[] = {const_cast<char*>(program), nullptr};
    int status = g_application_run(G_APPLICATION(app_), 1, argv);
    g_object_unref(app_);
    app_ = nullptr;
    return status;
}

// Builds the one web context and the main window. The order matters: the scheme must be registered
// before a page is loaded from it, and the saved geometry must be read before restore_window()
// looks for it.
void ShellApp::activate() {
    // A second launch lands here in the running instance: it changes nothing.
    if (main_created_)
        return;
    main_created_ = true;

    auto data_dir = desktop::app_data_dir();
    std::string base = data_dir ? (*data_dir / "webview").string() : std::string();
    std::string cache;
    if (const char* home = g_get_user_cache_dir())
        cache = std::string(home) + "/" + std::string(desktop::app_identifier);
    // An empty path is handed over as null, which leaves the choice of directory to WebKit. A
    // missing data or cache directory therefore does not stop the start.
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", base.empty() ? nullptr : base.c_str(), "base-cache-directory",
        cache.empty() ? nullptr : cache.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);

    const std::string scheme(desktop::app_scheme);
    webkit_web_context_register_uri_scheme(context_, scheme.c_str(), ShellCallbacks::scheme_request,
                                           this, nullptr);
    // Marked secure, the pages count as a secure context like https. Marked CORS-enabled, the
    // scheme can be the target of cross-origin requests, which then depend on the allow-origin
    // header set in handle_scheme_request().
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    if (options_.automation == Automation::On) {
        webkit_web_context_set_automation_allowed(context_, TRUE);
        g_signal_connect(context_, "automation-started",
                         G_CALLBACK(ShellCallbacks::automation_started), this);
    }

    // Without a configuration directory or a readable file the map stays empty, restore_window()
    // finds nothing and the window keeps the size and centring from create_window().
    if (auto config = desktop::app_config_dir()) {
        auto loaded = desktop::load_saved_windows(*config / desktop::window_geometry_file_name);
        if (loaded) {
            saved_windows_ = std::move(*loaded);
        } else {
            SPDLOG_WARN("Failed to restore window state: {}", loaded.error());
        }
    }

    install_default_icon();
    install_menu();
    const auto& config = desktop::main_window;
    ShellWindow& main =
        create_window(std::string(config.label), "/", config.title, config.width, config.height);
    // The geometry is set before the window is shown, so it appears in its old place at once and
    // does not jump there. The load above has already been started and does not wait for this.
    if (should_save_geometry())
        restore_window(main);
    gtk_widget_show_all(GTK_WIDGET(main.window));
    gtk_window_present(main.window);
}

// Saving here covers a quit from the menu, where the windows get no delete-event. Windows closed
// earlier are gone from windows_, but record_window() left their entries in saved_windows_, so
// these are written too.
void ShellApp::shutdown() {
    save_all_window_states();
    // A failure is only logged, as there is no page left to tell, and the shutdown goes on.
    if (auto saved = desktop::KvStoreRegistry::process().save_all(); !saved)
        spdlog::error("Failed to save the key-value stores: {}", saved.error());
    if (context_ != nullptr) {
        g_object_unref(context_);
        context_ = nullptr;
    }
}

// Builds a window and starts loading its page, but does not show it: the caller can still restore
// geometry before gtk_widget_show_all(). The label must not be in use, since the last step would
// replace, and so free, the ShellWindow stored under it. Must run on the main thread after
// activate() has made the context.
ShellWindow& ShellApp::create_window(const std::string& label, std::string_view path,
                                     std::string_view title, int width, int height,
                                     WebKitWebView*) {
    auto owned = std::make_unique<ShellWindow>();
    // The callbacks below get this address as user data. It stays valid when the unique_ptr moves
    // into windows_ at the end, because only the pointer moves and not the object.
    ShellWindow& w = *owned;
    w.label = label;
    w.content = webkit_user_content_manager_new();
    // The signals are connected before the handlers are registered, so no message can come in
    // while nobody listens.
    g_signal_connect(w.content, "script-message-with-reply-received::tarnwick",
                     G_CALLBACK(ShellCallbacks::command_message), &w);
    g_signal_connect(w.content, "script-message-with-reply-received::tarnwickEvents",
                     G_CALLBACK(ShellCallbacks::event_message), &w);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        w.content, command_handler_name, nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        w.content, event_handler_name, nullptr);

    // The web context, the content manager and the automation flag can be given only when the view
    // is constructed, hence g_object_new() with properties in place of a setter for each.
    w.view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                     w.content, "is-controlled-by-automation",
                     options_.automation == Automation::On ? TRUE : FALSE, nullptr));
    // The callbacks look the app up through this entry, so it has to be set before the load starts
    // below.
    g_object_set_data(G_OBJECT(w.view), "tarnwick-app", this);
    WebKitSettings* settings = webkit_web_view_get_settings(w.view);
    webkit_settings_set_enable_javascript(settings, TRUE);
    // Read once: whether a GPU is there does not change while the program runs.
    static const bool without_compositing = [] {
        const bool without = desktop::draw_without_compositing(
            desktop::gpu_present(), std::getenv("WEBKIT_FORCE_COMPOSITING_MODE"));
        if (without)
            spdlog::info("No GPU found: the web view draws without compositing");
        return without;
    }();
    if (without_compositing)
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // Under automation the page's console output goes to standard output, where whoever drives the
    // program can read it.
    if (options_.automation == Automation::On)
        webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    g_signal_connect(w.view, "decide-policy", G_CALLBACK(ShellCallbacks::decide_policy), &w);
    g_signal_connect(w.view, "load-changed", G_CALLBACK(ShellCallbacks::load_changed), &w);
    g_signal_connect(w.view, "web-process-terminated",
                     G_CALLBACK(ShellCallbacks::web_process_terminated), &w);
    g_signal_connect(w.view, "create", G_CALLBACK(ShellCallbacks::create_popup), &w);
    g_signal_connect(w.view, "close", G_CALLBACK(ShellCallbacks::view_close), &w);
    g_signal_connect(w.view, "script-dialog", G_CALLBACK(ShellCallbacks::script_dialog), &w);

    w.window = GTK_WINDOW(gtk_application_window_new(app_));
    // Only the main window gets the menu action and the handler for keys its page left unused.
    // Both take the app as user data, as they act on the application and not on one window.
    if (label == desktop::main_window.label) {
        static const GActionEntry entries[] = {
            {"menu", ShellCallbacks::menu_activated, "s", nullptr, nullptr, {}},
        };
        g_action_map_add_action_entries(G_ACTION_MAP(w.window), entries, G_N_ELEMENTS(entries),
                                        this);
        g_signal_connect_after(w.window, "key-press-event",
                               G_CALLBACK(ShellCallbacks::key_left_by_page), this);
    } else {
        gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(w.window), FALSE);
    }
    gtk_window_set_title(w.window, std::string(title).c_str());
    gtk_window_set_default_size(w.window, width, height);
    gtk_window_set_position(w.window, GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
    g_signal_connect(w.window, "delete-event", G_CALLBACK(ShellCallbacks::delete_event), &w);
    g_signal_connect(w.window, "destroy", G_CALLBACK(ShellCallbacks::destroyed), &w);
    g_signal_connect(w.window, "window-state-event", G_CALLBACK(ShellCallbacks::window_state), &w);

    // The hub has to know the label before the page can ask for events, so this comes ahead of the
    // load.
    hub_.add_window(label);
    webkit_web_view_load_uri(w.view, app_url(path).c_str());
    windows_[label] = std::move(owned);
    return w;
}

// Takes the window apart in an order that matters. The timer and the signal handlers hold a raw
// pointer to the ShellWindow, so they go first; the services and the hub are told while the label
// can still be read; the object itself is erased last.
void ShellApp::window_destroyed(ShellWindow& window) {
    if (window.reload_source != 0)
        g_source_remove(window.reload_source);
    g_signal_handlers_disconnect_by_data(window.view, &window);
    g_signal_handlers_disconnect_by_data(window.content, &window);
    g_signal_handlers_disconnect_by_data(window.window, &window);
    services_->window_closed(window.label);
    hub_.remove_window(window.label);
    // The open event request is dropped unanswered, since its page is going away. The reply and
    // the context were referenced together in handle_event_request(), so they are released
    // together.
    if (window.waiting_events != nullptr) {
        webkit_script_message_reply_unref(window.waiting_events);
        g_object_unref(window.waiting_context);
    }
    // Gives up the reference create_window() got from webkit_user_content_manager_new(); the view
    // holds one of its own.
    g_object_unref(window.content);
    // The label used for the search belongs to the object being erased. Erasing through the
    // iterator means it is not read again once the object is gone.
    auto it = windows_.find(window.label);
    if (it != windows_.end())
        windows_.erase(it);  // destroys `window`
}

// Resets what belongs to the page but keeps the window. It runs when a new page is committed and
// when the web process ends, and may run twice for one crash: once then and again when the
// reloaded page commits. The second run finds the fields null and releases nothing twice.
void ShellApp::forget_page(ShellWindow& window) {
    hub_.reset_window(window.label);
    services_->window_closed(window.label);
    if (window.waiting_events != nullptr) {
        webkit_script_message_reply_unref(window.waiting_events);
        g_object_unref(window.waiting_context);
        window.waiting_events = nullptr;
        window.waiting_context = nullptr;
    }
}

void ShellApp::web_process_ended(ShellWindow& window, WebKitWebProcessTerminationReason reason) {
    const char* how = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                          ? "exceeded its memory limit"
                          : "was ended";
    // Nothing of the old page survives; events must not pile up for it while it is away.
    forget_page(window);
    // An end asked for through the API is not a failure, so the page is not loaded again.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
        SPDLOG_WARN("The web process of window {} {}", window.label, how);
        return;
    }
    // The window's recovery object sets the pause before the next try, so the wait is decided for
    // each window separately.
    const auto pause = window.recovery.on_terminated();
    SPDLOG_ERROR("The web process of window {} {}; loading its page again in {} ms", window.label,
                 how, pause.count());
    // At most one reload is pending for a window. An older timer is removed before its id is
    // overwritten, because window_destroyed() can cancel only the id stored here.
    if (window.reload_source != 0)
        g_source_remove(window.reload_source);
    // The page restores its tabs from the settings; the backend kept their entries.
    window.reload_source = g_timeout_add(
        static_cast<guint>(pause.count()),
        [](gpointer data) -> gboolean {
            auto* w = static_cast<ShellWindow*>(data);
            // Returning G_SOURCE_REMOVE ends this timer, so its id is cleared first. A stale id
            // would make a later g_source_remove() act on a source that no longer exists.
            w->reload_source = 0;
            const char* uri = webkit_web_view_get_uri(w->view);
            // Goes back to the page the window showed, such as a child window's own path. Without
            // a URI, or with one outside the front end, it loads the start page.
            const std::string again = is_app_uri(uri) ? std::string(uri) : app_url("/");
            webkit_web_view_load_uri(w->view, again.c_str());
            return G_SOURCE_REMOVE;
        },
        &window);
}

// Returns null for an unknown label. The pointer is borrowed from windows_ and ends with the
// window, so it must not be kept across a return to the main loop.
ShellWindow* ShellApp::find_window(std::string_view label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

// Answers one request for an embedded file. Each way out finishes the request exactly once: with
// an error for a URI that does not parse, a foreign host or an unknown asset, or else with status
// 200 and the body.
void ShellApp::handle_scheme_request(WebKitURISchemeRequest* request) {
    GUri* uri =
        g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
    const bool our_host = uri != nullptr && g_uri_get_host(uri) != nullptr &&
                          std::string_view(g_uri_get_host(uri)) == desktop::app_host;
    // The path is copied before the GUri that owns it is released. It is still percent-encoded, as
    // G_URI_FLAGS_ENCODED asks, and goes to resolve_asset() in that form.
    std::string path = uri != nullptr ? g_uri_get_path(uri) : "";
    if (uri != nullptr)
        g_uri_unref(uri);
    if (!our_host) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Unknown host");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    auto served = desktop::resolve_asset(desktop::embedded_assets(), path,
                                         [](desktop::LogLevel level, const std::string& text) {
                                             if (level == desktop::LogLevel::Error) {
                                                 SPDLOG_ERROR("{}", text);
                                             } else {
                                                 SPDLOG_DEBUG("{}", text);
                                             }
                                         });
    if (!served) {
        GError* error =
            g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The body moves to the heap because WebKit may read the stream after this function has
    // returned. The GBytes owns the string and deletes it when the last reference goes, so it must
    // not be deleted here.
    auto* body = new std::string(std::move(served->body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    const std::string content_type(served->content_type);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                                std::string(desktop::app_origin).c_str());
    // The policy header is sent only for assets that come with a policy; an empty header is never
    // added.
    if (!served->policy.empty())
        soup_message_headers_append(headers, "Content-Security-Policy", served->policy.c_str());
    // The response takes over the headers, so unlike the response, stream and bytes below they are
    // not released here.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// Takes one call from a page through parsing, permission check and dispatch. A message that does
// not parse or is refused is answered at once; a service command goes to services_, and everything
// else to the dispatcher with the label of the calling window. The label comes from the
// ShellWindow, so a page cannot pose as another window.
void ShellApp::handle_command(ShellWindow& window, JSCValue* message,
                              WebKitScriptMessageReply* reply) {
    JSCContext* context = jsc_value_get_context(message);
    // The caller is the web view, not what the message says about itself.
    const auto origin = is_app_uri(webkit_web_view_get_uri(window.view))
                            ? desktop::PageOrigin::Local
                            : desktop::PageOrigin::Remote;
    // A string is taken as it is, since it already holds the message text. Any other value, such
    // as an object, is turned into JSON first, so the parser gets text in both cases.
    std::string text = jsc_value_is_string(message) ? js_string_of(message) : [&] {
        char* json = jsc_value_to_json(message, 0);
        std::string out = json != nullptr ? json : "";
        g_free(json);
        return out;
    }();
    auto call = desktop::parse_bridge_message(text);
    if (!call) {
        reply_text(reply, context, desktop::reply_error(call.error()));
        return;
    }
    auto decision = desktop::decide_call(call->command, window.label, origin);
    if (auto* refused = std::get_if<desktop::Refused>(&decision)) {
        reply_text(reply, context, desktop::reply_error(refused->message));
        return;
    }

    // Both must outlive this callback, as the answer may come much later. The two references are
    // given back in the task that sends the reply, so an answer function has to be called exactly
    // once: without a call they are never released, and a second call would release them again.
    webkit_script_message_reply_ref(reply);
    g_object_ref(context);
    // The answer may come from any thread: it is carried back to the main loop.
    ReplyFn answer = [reply, context](CommandResult result) {
        // The text is built on the thread that answers. Only the JavaScriptCore and WebKit calls
        // have to wait for the main thread.
        auto answer_text =
            result ? desktop::reply_ok(*result) : desktop::reply_error(result.error());
        run_on_main([reply, context, text = std::move(answer_text)] {
            reply_text(reply, context, text);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    };
    if (auto* service = std::get_if<desktop::ServiceCommand>(&decision)) {
        services_->call(window, service->service, service->command, std::move(call->args),
                        std::move(answer));
        return;
    }
    dispatcher_(call->command, std::move(call->args), window.label, std::move(answer));
}

// Keeps a page's request for events open until there is something to send. The page asks again
// after each batch, so one waiting request per window is enough to carry a stream of events.
void ShellApp::handle_event_request(ShellWindow& window, JSCValue* message,
                                    WebKitScriptMessageReply* reply) {
    JSCContext* context = jsc_value_get_context(message);
    // Events, like commands, are only for pages of the embedded front end.
    if (!is_app_uri(webkit_web_view_get_uri(window.view))) {
        webkit_script_message_reply_return_error_message(reply, "Events not allowed");
        return;
    }
    // The page names the tabs whose windows it could not rebuild.
    for (const auto& tab : desktop::tabs_to_resend(js_string_of(message)))
        hub_.forget_window(window.label, tab);
    if (window.waiting_events != nullptr) {
        // Only one request per page waits; an older one gets an empty batch.
        reply_text(window.waiting_events, window.waiting_context, "[]");
        webkit_script_message_reply_unref(window.waiting_events);
        g_object_unref(window.waiting_context);
    }
    // The request now belongs to the window. Its two references are released by whichever comes
    // first: deliver_to(), a newer request, forget_page() or window_destroyed().
    window.waiting_events = webkit_script_message_reply_ref(reply);
    window.waiting_context = JSC_CONTEXT(g_object_ref(context));
    // The window is marked as waiting before it is asked for a batch. Events that came in earlier
    // can so be sent at once; without a batch the request stays open until deliver_events() finds
    // one.
    if (auto batch = (hub_.set_waiting(window.label), hub_.take_if_waiting(window.label)))
        deliver_to(window, *batch);
}

// Scheduled by the hub's callback through run_on_main(). A label may belong to a window that has
// closed since, or whose page has no request open; it is skipped without taking its batch, so no
// events are drawn from the hub with nobody to receive them.
void ShellApp::deliver_events() {
    for (const auto& label : hub_.ready_windows()) {
        ShellWindow* window = find_window(label);
        if (window == nullptr || window->waiting_events == nullptr)
            continue;
        if (auto batch = hub_.take_if_waiting(label))
            deliver_to(*window, *batch);
    }
}

void ShellApp::deliver_to(ShellWindow& window, const std::string& batch) {
    WebKitScriptMessageReply* reply = window.waiting_events;
    JSCContext* context = window.waiting_context;
    // The fields are cleared before the reply is sent, so the window no longer counts as waiting
    // and the same request cannot be answered twice.
    window.waiting_events = nullptr;
    window.waiting_context = nullptr;
    reply_text(reply, context, batch);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
}

// Opens a child window or, if the label is taken, brings the open one to the front and ignores the
// other arguments. The URL is appended directly to the origin by app_url(), so it must start with
// a single slash: "/logs" is accepted, while "logs" and "//logs" are refused.
CommandResult ShellApp::open_child_window_here(std::string_view label, std::string_view url,
                                               std::string_view title, double width,
                                               double height) {
    if (ShellWindow* open = find_window(label)) {
        gtk_window_present(open->window);
        return boost::json::value(nullptr);
    }
    // A child window shows a page of the front end, never another site.
    if (!url.starts_with("/") || url.starts_with("//"))
        return Err{"Failed to create window: the URL must be a path of the application"};
    // Written as a negated "all hold" so that NaN is refused too, since every comparison with it
    // is false. The upper bound keeps the casts to int in range: 99999.5 becomes 99999, while 0.5
    // is refused.
    if (!(width >= 1 && height >= 1 && width < 100000 && height < 100000))
        return Err{"Failed to create window: invalid size"};
    ShellWindow& window = create_window(std::string(label), url, title, static_cast<int>(width),
                                        static_cast<int>(height));
    // Geometry saved under this label takes the place of the size asked for; without an entry the
    // requested size and the centred position stay.
    restore_window(window);
    gtk_widget_show_all(GTK_WIDGET(window.window));
    gtk_window_present(window.window);
    return boost::json::value(nullptr);
}

// A label without a window counts as success, as there is nothing left to close. GTK sends the
// delete-event later from the main loop, so the window may still be listed when this returns.
CommandResult ShellApp::close_child_window_here(std::string_view label) {
    if (ShellWindow* open = find_window(label))
        gtk_window_close(open->window);
    return boost::json::value(nullptr);
}

// Like closing, this succeeds for an unknown label and does nothing, so the caller cannot tell
// from the result whether a window was there.
CommandResult ShellApp::focus_child_window_here(std::string_view label) {
    if (ShellWindow* open = find_window(label))
        gtk_window_present(open->window);
    return boost::json::value(nullptr);
}

// Commands may run on a runtime worker; GTK may be touched only on the main
// thread, so the worker waits there for the answer (the main thread never
// waits for a worker).
template <class F>
CommandResult on_main_thread(F&& work) {
    // On the main thread the work runs directly and its result is returned without a promise.
    if (g_main_context_is_owner(g_main_context_default()))
        return work();
    std::promise<CommandResult> answer;
    auto result = answer.get_future();
    // Capturing by reference is sound because this function does not return before result.get()
    // has the answer. The same holds for the string views that the public methods below capture.
    run_on_main([&] { answer.set_value(work()); });
    return result.get();
}

// This and the methods after it only move to the main thread; the work is done in the method of
// the same name ending in _here, which must not be called from a worker.
CommandResult ShellApp::open_child_window(std::string_view label, std::string_view url,
                                          std::string_view title, double width, double height) {
    return on_main_thread([&] { return open_child_window_here(label, url, title, width, height); });
}
CommandResult ShellApp::close_child_window(std::string_view label) {
    return on_main_thread([&] { return close_child_window_here(label); });
}
CommandResult ShellApp::focus_child_window(std::string_view label) {
    return on_main_thread([&] { return focus_child_window_here(label); });
}
CommandResult ShellApp::center_window(std::string_view calling_label, double width_ratio,
                                      double height_ratio) {
    return on_main_thread(
        [&] { return center_window_here(calling_label, width_ratio, height_ratio); });
}
CommandResult ShellApp::save_window_state(std::string_view calling_label) {
    return on_main_thread([&] { return save_window_state_here(calling_label); });
}
CommandResult ShellApp::restore_window_state(std::string_view calling_label) {
    return on_main_thread([&] { return restore_window_state_here(calling_label); });
}

// ---------------------------------------------------------------------------
// The front end's window_state commands

namespace {

// Reads the outer frame, decorations included, and turns GTK's logical units into device pixels.
// At scale 2 a frame at x 100 with width 800 is stored as 200 and 1600. Fails for a missing window
// and for one that is not realized yet, because neither has a GdkWindow.
Result<window_state::WindowState, std::string> state_of(ShellWindow* window) {
    GdkWindow* gdk =
        window != nullptr ? gtk_widget_get_window(GTK_WIDGET(window->window)) : nullptr;
    if (gdk == nullptr)
        return Err{"Failed to get window position: the window is not shown"};
    const int scale = gdk_window_get_scale_factor(gdk);
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    window_state::WindowState state;
    state.x = frame.x * scale;
    state.y = frame.y * scale;
    // A negative size is raised to 0 before the cast, as it would otherwise wrap round to a huge
    // unsigned value.
    state.width = static_cast<std::uint32_t>(std::max(frame.width, 0) * scale);
    state.height = static_cast<std::uint32_t>(std::max(frame.height, 0) * scale);
    state.maximized = gtk_window_is_maximized(window->window) != FALSE;
    return state;
}

// The reverse of state_of(): device pixels are divided by the window's current scale, so a stored
// 1600 becomes 800 at scale 2 and stays 1600 at scale 1. A maximized state sets only the position
// and leaves the size alone.
void apply_state(ShellWindow& window, const window_state::WindowState& state) {
    const int scale = std::max(gtk_widget_get_scale_factor(GTK_WIDGET(window.window)), 1);
    gtk_window_move(window.window, state.x / scale, state.y / scale);
    if (state.maximized) {
        gtk_window_maximize(window.window);
        return;
    }
    // The resize sizes the content area, as the stored outer size is handed on.
    gtk_window_resize(window.window, std::max<int>(static_cast<int>(state.width / scale), 1),
                      std::max<int>(static_cast<int>(state.height / scale), 1));
    gtk_window_unmaximize(window.window);
}

}  // namespace

// Sizes and centres the calling window on the monitor it is on. Fails if the window is unknown or
// not realized, since the monitor is found through its GdkWindow.
CommandResult ShellApp::center_window_here(std::string_view calling_label, double width_ratio,
                                           double height_ratio) {
    ShellWindow* window = find_window(calling_label);
    GdkWindow* gdk =
        window != nullptr ? gtk_widget_get_window(GTK_WIDGET(window->window)) : nullptr;
    GdkMonitor* monitor = gdk != nullptr
                              ? gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk)
                              : nullptr;
    if (monitor == nullptr)
        return Err{"No monitor found"};
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = std::max(gdk_monitor_get_scale_factor(monitor), 1);
    // The calculation works in device pixels, so the monitor's area is scaled up for it and the
    // result scaled down again. At scale 2 a monitor of 1920 by 1080 goes in as 3840 by 2160, and
    // a returned width of 1600 is set as 800. The area's own x and y go in too, as a second
    // monitor need not start at 0.
    auto geometry =
        window_state::centered_geometry({std::int64_t{area.x} * scale, std::int64_t{area.y} * scale,
                                         static_cast<std::uint32_t>(area.width * scale),
                                         static_cast<std::uint32_t>(area.height * scale)},
                                        width_ratio, height_ratio);
    // GTK accepts only sizes above zero, so a tiny ratio still gives at least 1 by 1.
    gtk_window_resize(window->window, std::max<int>(static_cast<int>(geometry.width / scale), 1),
                      std::max<int>(static_cast<int>(geometry.height / scale), 1));
    gtk_window_move(window->window, static_cast<int>(geometry.x / scale),
                    static_cast<int>(geometry.y / scale));
    return boost::json::value(nullptr);
}

// Stores the state in the application's data directory when the page asks for it. This is separate
// from saved_windows_, which the shell keeps by label and writes to the configuration directory.
CommandResult ShellApp::save_window_state_here(std::string_view calling_label) {
    TARNWICK_TRY_ASSIGN(auto state, state_of(find_window(calling_label)));
    TARNWICK_TRY(window_state::save_window_state(desktop::app_data_dir(), state));
    return boost::json::value(nullptr);
}

CommandResult ShellApp::restore_window_state_here(std::string_view calling_label) {
    ShellWindow* window = find_window(calling_label);
    TARNWICK_TRY_ASSIGN(bool restored,
                        window_state::restore_window_state(
                            desktop::app_data_dir(),
                            [window](const window_state::WindowState& state) -> Result<void> {
                                // The window is tested here and not before the call, so a missing
                                // window is an error only when there is a state to apply.
                                if (window == nullptr)
                                    return Err{"Failed to set window position: no such window"};
                                apply_state(*window, state);
                                return {};
                            }));
    return boost::json::value(restored);
}

// ---------------------------------------------------------------------------
// Menu

// The menu and its accelerators belong to the main window: its action is the
// main window's own ("win.menu"), so in any other window the menu's keys find
// no action and reach that window's page, and no other window shows the bar.
void ShellApp::install_menu() {
    GMenu* bar = g_menu_new();
    for (const auto& submenu : desktop::app_menu()) {
        GMenu* menu = g_menu_new();
        GMenu* section = g_menu_new();
        // Closes the current group of items and starts a new one. An empty section is not added,
        // so two separators in a row, or one at the end, leave no blank group. The menu holds its
        // own reference to a section it took, so ours is released either way.
        auto flush = [&] {
            if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0)
                g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
            g_object_unref(section);
            section = g_menu_new();
        };
        for (const auto& item : submenu.items) {
            if (item.kind == desktop::MenuItemKind::Separator) {
                flush();
                continue;
            }
            // Predefined items are told apart from ours by a prefix no id of ours has.
            std::string target = item.id;
            std::string label = item.label;
            std::string accelerator;
            bool editing = false;
            if (item.kind == desktop::MenuItemKind::Custom) {
                accelerator = desktop::gtk_accelerator(item.accelerator);
            } else if (const auto* row = desktop::predefined_item(item.kind)) {
                // For example, the quit item gets the target "predefined:quit", which
                // menu_chosen() takes apart again. A label given in the menu description is
                // appended to the standard one, with a space between.
                target = "predefined:" + std::string(row->id);
                label = item.label.empty() ? std::string(row->label)
                                           : std::string(row->label) + " " + item.label;
                accelerator = row->accelerator;
                editing = !row->editing_command.empty();
            }
            GMenuItem* entry = g_menu_item_new(label.c_str(), nullptr);
            // All items share one action and differ only in the target string, which reaches
            // menu_activated() as its parameter and then menu_chosen() as the id.
            g_menu_item_set_action_and_target_value(entry, "win.menu",
                                                    g_variant_new_string(target.c_str()));
            // The web view handles the editing keys itself, and the page gives
            // some of them a meaning of its own (Ctrl+C copies the focused log):
            // an application accelerator would take them before the page sees
            // them. GTK also makes a menu item's "accel" attribute an
            // accelerator, so the editing items show none.
            if (!accelerator.empty() && !editing) {
                g_menu_item_set_attribute(entry, "accel", "s", accelerator.c_str());
                if (desktop::page_sees_keys_first(item)) {
                    // The shortcut is stored as key and modifiers for key_left_by_page(), which
                    // compares it with events the page did not use. The menu still shows it
                    // through the "accel" attribute.
                    KeyAfterPage key;
                    gtk_accelerator_parse(accelerator.c_str(), &key.key, &key.modifiers);
                    key.target = target;
                    keys_after_page_.push_back(std::move(key));
                } else {
                    // The accelerator is bound to the action together with its target, written as
                    // win.menu('id'). The quotes mark the target as a string, so an id must not
                    // contain one itself.
                    const std::string detailed = "win.menu('" + target + "')";
                    const char* accels[] = {accelerator.c_str(), nullptr};
                    gtk_application_set_accels_for_action(app_, detailed.c_str(), accels);
                }
            }
            g_menu_append_item(section, entry);
            g_object_unref(entry);
        }
        flush();
        // The last flush() left a fresh, empty section behind, which is released here.
        g_object_unref(section);
        g_menu_append_submenu(bar, submenu.title.c_str(), G_MENU_MODEL(menu));
        g_object_unref(menu);
    }
    gtk_application_set_menubar(app_, G_MENU_MODEL(bar));
    g_object_unref(bar);
    // The menu bar made the shown "accel" of every item an accelerator; the
    // keys the page sees first are none, so they reach the page.
    for (const auto& key : keys_after_page_) {
        const std::string detailed = "win.menu('" + key.target + "')";
        const char* none[] = {nullptr};
        gtk_application_set_accels_for_action(app_, detailed.c_str(), none);
    }
}

// Num Lock and Caps Lock are masked out, and the key is lowered because Shift changes the key
// value: Ctrl+Shift+P arrives as "P", while the parsed accelerator holds "p" with both modifiers.
// The modifiers must match exactly, so Ctrl+P does not trigger that item.
bool ShellApp::key_left_by_page(const GdkEventKey& event) {
    const auto modifiers =
        static_cast<GdkModifierType>(event.state & gtk_accelerator_get_default_mod_mask());
    const guint key = gdk_keyval_to_lower(event.keyval);
    for (const auto& item : keys_after_page_) {
        if (item.key == key && item.modifiers == modifiers) {
            menu_chosen(item.target);
            return true;
        }
    }
    return false;
}

// Where menu clicks, accelerators and keys left by the page all end. Predefined ids are handled
// here; the others are looked up with menu_action(), which may ask for an event to the pages or
// for a change of fullscreen. An id that leads to neither is ignored.
void ShellApp::menu_chosen(std::string_view id) {
    if (id.starts_with("predefined:")) {
        id.remove_prefix(std::string_view("predefined:").size());
        if (id == "quit") {
            // Quitting leads to shutdown() without a delete-event for the windows, so their
            // geometry is recorded there.
            g_application_quit(G_APPLICATION(app_));
            return;
        }
        if (id == "about") {
            gtk_show_about_dialog(gtk_application_get_active_window(app_), "program-name",
                                  std::string(desktop::product_name).c_str(), nullptr);
            return;
        }
        const auto* row = desktop::predefined_item(id);
        if (row == nullptr || row->editing_command.empty())
            return;
        const std::string command(row->editing_command);
        // An editing command such as copy applies to the window that has the focus. It is compared
        // by pointer with the open windows; if none matches, nothing happens.
        GtkWindow* active = gtk_application_get_active_window(app_);
        for (auto& [label, window] : windows_) {
            if (window->window == active)
                webkit_web_view_execute_editing_command(window->view, command.c_str());
        }
        return;
    }
    auto action = desktop::menu_action(id);
    if (auto* send = std::get_if<desktop::SendMenuEvent>(&action)) {
        hub_.emit(send->name, send->payload);
    } else if (std::holds_alternative<desktop::ToggleFullscreen>(action)) {
        toggle_main_fullscreen();
    }
}

void ShellApp::toggle_main_fullscreen() {
    ShellWindow* main = find_window(desktop::main_window.label);
    if (main == nullptr)
        return;
    // The flag is not changed here but in ShellCallbacks::window_state, when the window manager
    // reports the new state. Fullscreen entered or left by other means is therefore respected as
    // well.
    if (main->fullscreen) {
        gtk_window_unfullscreen(main->window);
    } else {
        gtk_window_fullscreen(main->window);
    }
}

// ---------------------------------------------------------------------------
// Window geometry

bool ShellApp::should_save_geometry() {
    // Read afresh each time: an unreadable file or an absent key means yes.
    return settings::saves_window_size(
        settings::load_settings(settings::process_settings_access(settings_)));
}

// Returns whether a save was attempted, not whether it worked: save_all_window_states() only logs
// its errors.
bool ShellApp::main_window_close_requested() {
    if (!should_save_geometry())
        return false;
    save_all_window_states();
    return true;
}

// Copies the window's present geometry into saved_windows_, in logical units as GTK gives them;
// restore_window() hands them back without scaling. Nothing is written to disk here. A window that
// was never realized has no geometry yet and leaves an earlier entry untouched.
void ShellApp::record_window(ShellWindow& window) {
    if (!gtk_widget_get_realized(GTK_WIDGET(window.window)))
        return;
    desktop::SavedWindow state;
    gint x = 0;
    gint y = 0;
    gint width = 0;
    gint height = 0;
    gtk_window_get_position(window.window, &x, &y);
    gtk_window_get_size(window.window, &width, &height);
    state.maximized = gtk_window_is_maximized(window.window) != FALSE;
    state.fullscreen = window.fullscreen;
    state.visible = gtk_widget_get_visible(GTK_WIDGET(window.window)) != FALSE;
    state.decorated = gtk_window_get_decorated(window.window) != FALSE;
    auto& saved = saved_windows_[window.label];
    // If the entry holds 1200 by 800 and the window is now maximized, 1200 by 800 is kept and only
    // the flag is set. After the next start the window opens maximized and returns to that size
    // when it is unmaximized.
    if (state.maximized || state.fullscreen) {
        // Keep the normal geometry to return to.
        state.x = saved.x;
        state.y = saved.y;
        state.width = saved.width;
        state.height = saved.height;
    } else {
        state.x = x;
        state.y = y;
        state.width = static_cast<std::uint32_t>(std::max(width, 1));
        state.height = static_cast<std::uint32_t>(std::max(height, 1));
    }
    saved = state;
}

// Must run before the window is shown, since a default size has an effect only on the first
// showing. A label without an entry changes nothing.
void ShellApp::restore_window(ShellWindow& window) {
    auto it = saved_windows_.find(window.label);
    if (it == saved_windows_.end())
        return;
    const auto& state = it->second;
    // An entry without a usable size skips the position as well, so the window stays centred at
    // the size create_window() gave it.
    if (state.width > 0 && state.height > 0) {
        // create_window() asked for a centred position; that request is withdrawn so that it does
        // not compete with the move below.
        gtk_window_set_position(window.window, GTK_WIN_POS_NONE);
        gtk_window_set_default_size(window.window, static_cast<gint>(state.width),
                                    static_cast<gint>(state.height));
        gtk_window_move(window.window, state.x, state.y);
    }
    // The flags come after the normal size and position, so GTK knows what to go back to when the
    // window leaves the maximized or fullscreen state.
    if (state.maximized)
        gtk_window_maximize(window.window);
    if (state.fullscreen)
        gtk_window_fullscreen(window.window);
    gtk_window_set_decorated(window.window, state.decorated ? TRUE : FALSE);
}

// Refreshes the entry of each open window and then writes the whole map, so labels whose windows
// are closed keep their last geometry in the file. If the directory or the file fails, the error
// is logged and the entries in memory remain up to date.
void ShellApp::save_all_window_states() {
    for (auto& [label, window] : windows_)
        record_window(*window);
    auto config = desktop::app_config_dir();
    if (!config) {
        SPDLOG_ERROR("Failed to save window state: {}", config.error());
        return;
    }
    auto stored =
        desktop::store_saved_windows(*config / desktop::window_geometry_file_name, saved_windows_);
    if (!stored)
        SPDLOG_ERROR("Failed to save window state: {}", stored.error());
}

}  // namespace tarnwick::shell
