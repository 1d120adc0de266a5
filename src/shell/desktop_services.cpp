/*
 * Carries out the desktop requests of the web pages with GTK, GLib, WebKit and libsecret.
 * DesktopServices::call passes a request to the service table, which was built from the functions
 * that handlers() returns. Window requests first look up the calling window by its label, then act
 * on it and answer through the reply function. Dialogs and key ring calls finish later on the main
 * loop, so their reply travels through the C callback in a heap-allocated PendingReply.
 */
#include "shell/desktop_services.hpp"

#include <libsecret/secret.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "desktop/app_config.hpp"
#include "desktop/app_paths.hpp"
#include "desktop/service_args.hpp"
#include "desktop/update_manifest.hpp"
#include "desktop/window_permissions.hpp"

namespace tarnwick::shell {
namespace {

using boost::json::object;
using boost::json::value;
using desktop::ServiceCall;
using desktop::ServiceHandler;
using desktop::ServiceReply;

// The shared answer of commands that succeed with nothing to report.
const value null_value = nullptr;

// Storing, lookup and deletion must use this one schema. With SECRET_SCHEMA_NONE the schema name
// takes part in the match, so changing the name or the attributes would leave saved passwords
// unfound. The static keeps it alive for calls still running, and the null entry ends the
// attribute list.
const SecretSchema* password_schema() {
    static const SecretSchema schema = {"co.quillmere.tarnwick.Password",
                                        SECRET_SCHEMA_NONE,
                                        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

/// A reply carried through a C callback.
struct PendingReply {
    ReplyFn reply;
    // Moves the reply out of the caller's variable, which must not be called afterwards. The
    // pointer belongs to the callback that receives it.
    static gpointer make(ReplyFn& reply) { return new PendingReply{std::move(reply)}; }
    // Must run exactly once for each make: it deletes the pending reply, so a second call would
    // use freed memory and a missing one would leave the page waiting.
    static void finish(gpointer data, CommandResult result) {
        auto* pending = static_cast<PendingReply*>(data);
        pending->reply(std::move(result));
        delete pending;
    }
};

// Takes ownership of the error and copies its message before freeing it. A null error gives
// "unknown error".
std::string take_error(GError* error) {
    std::string text = error != nullptr ? error->message : "unknown error";
    if (error != nullptr)
        g_error_free(error);
    return text;
}

desktop::UpdaterOptions updater_options() {
    desktop::UpdaterOptions options;
    options.host = std::string(desktop::update_host);
    options.public_key = std::string(desktop::update_public_key);
    options.current_version = std::string(desktop::app_version);
    options.platform = std::string(desktop::update_platform());
    // Without a cache directory, updates are staged under the system's temporary directory
    // instead.
    if (auto cache = desktop::app_cache_dir())
        options.staging_dir = *cache / "updates";
    else
        options.staging_dir = std::filesystem::temp_directory_path() / "tarnwick-updates";
    return options;
}

/// End-to-end tests answer the file dialogs in automation mode: this
/// variable names a file whose text is the path every open or save dialog
/// then returns at once (empty text: the dialog was cancelled). Outside
/// automation mode it is never read.
constexpr const char* automation_dialog_answer = "TARNWICK_AUTOMATION_DIALOG_ANSWER";

// Has three outcomes: nothing when no answer file is named, so the real dialog is shown; JSON null
// for a cancelled dialog; otherwise the chosen path.
std::optional<value> automated_file_choice(bool multiple) {
    const char* answer_file = std::getenv(automation_dialog_answer);
    if (answer_file == nullptr || *answer_file == '\0')
        return std::nullopt;
    gchar* contents = nullptr;
    gsize length = 0;
    // An answer file that is named but cannot be read counts as a cancelled dialog, so no real
    // dialog opens.
    if (!g_file_get_contents(answer_file, &contents, &length, nullptr))
        return value(nullptr);
    std::string path(contents, length);
    g_free(contents);
    // Text files usually end in a line feed that is not part of the path: "/tmp/a.log\n" becomes
    // "/tmp/a.log".
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r'))
        path.pop_back();
    SPDLOG_INFO("A file dialog was answered by the automation: {}",
                path.empty() ? "cancelled" : path);
    if (path.empty())
        return value(nullptr);
    // A dialog for several files answers with an array even for one path, in the same shape as
    // show_file_dialog.
    if (multiple)
        return value(boost::json::array{value(path)});
    return value(path);
}

// Shows the box without waiting and returns at once; the answer is sent from the response
// callback.
void show_message_dialog(ShellWindow& window, const ServiceCall& call, ServiceReply& reply) {
    const std::string title(desktop::optional_text(call.args, "title").value_or(""));
    GtkButtonsType buttons = call.command == "ask"       ? GTK_BUTTONS_YES_NO
                             : call.command == "confirm" ? GTK_BUTTONS_OK_CANCEL
                                                         : GTK_BUTTONS_OK;
    // The message goes through "%s" so that a percent sign in it is printed and not read as a
    // format.
    GtkWidget* box =
        gtk_message_dialog_new(window.window, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, buttons, "%s",
                               std::string(call.text("message")).c_str());
    if (!title.empty())
        gtk_window_set_title(GTK_WINDOW(box), title.c_str());
    // The leading plus turns the lambda into a plain function pointer. It can capture nothing, so
    // the reply comes in through data.
    g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                         // Closing the box by its frame or with Escape gives another response code
                         // and so answers false, for a plain message too.
                         bool yes = response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK;
                         gtk_widget_destroy(GTK_WIDGET(d));
                         PendingReply::finish(data, value(yes));
                     }),
                     PendingReply::make(reply));
    gtk_widget_show(box);
}

// Opens the native chooser and returns at once. The callback answers null on cancel, an array of
// paths when several files were allowed, and otherwise one path.
void show_file_dialog(ShellWindow& window, const desktop::FileDialogRequest& request,
                      ServiceReply& reply) {
    GtkFileChooserAction action = request.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                      : GTK_FILE_CHOOSER_ACTION_OPEN;
    // The chooser is not a widget and has no parent that frees it. The reference taken here is
    // dropped in the response callback.
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        request.title.empty() ? nullptr : request.title.c_str(), window.window, action,
        request.save ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(files, request.multiple ? TRUE : FALSE);
    if (request.save)
        gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
    if (request.default_path) {
        const std::string& text = *request.default_path;
        // When saving, a bare name such as "report.json" only fills in the name field. An existing
        // directory such as "/var/log" is opened, and anything else is passed on as a file to
        // select.
        if (request.save && text.find('/') == std::string::npos) {
            gtk_file_chooser_set_current_name(files, text.c_str());
        } else if (g_file_test(text.c_str(), G_FILE_TEST_IS_DIR)) {
            gtk_file_chooser_set_current_folder(files, text.c_str());
        } else {
            gtk_file_chooser_set_filename(files, text.c_str());
        }
    }
    for (const auto& wanted : request.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, wanted.name.c_str());
        for (const auto& pattern : wanted.patterns)
            gtk_file_filter_add_pattern(filter, pattern.c_str());
        // The chooser takes over the new filter's floating reference, so it is not released here.
        gtk_file_chooser_add_filter(files, filter);
    }
    // The callback cannot capture the request, so the flag travels on the chooser itself. Zero is
    // stored as a null pointer, which is what the callback tests for.
    g_object_set_data(G_OBJECT(chooser), "multiple", GINT_TO_POINTER(request.multiple ? 1 : 0));
    g_signal_connect(chooser, "response",
                     G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
                         GtkFileChooser* chosen = GTK_FILE_CHOOSER(native);
                         value answer{nullptr};
                         // Any other response leaves the answer null, which the page reads as
                         // cancelled.
                         if (response == GTK_RESPONSE_ACCEPT) {
                             if (g_object_get_data(G_OBJECT(native), "multiple") != nullptr) {
                                 boost::json::array paths;
                                 // The caller owns both the list and its strings. Each name is
                                 // copied into the array before it is freed, and then the list
                                 // goes.
                                 GSList* names = gtk_file_chooser_get_filenames(chosen);
                                 for (GSList* n = names; n != nullptr; n = n->next) {
                                     paths.emplace_back(static_cast<char*>(n->data));
                                     g_free(n->data);
                                 }
                                 g_slist_free(names);
                                 answer = std::move(paths);
                             } else if (char* name = gtk_file_chooser_get_filename(chosen)) {
                                 answer = name;
                                 g_free(name);
                             }
                         }
                         // Comes after the names have been read, since this drops the reference
                         // that kept the chooser alive.
                         g_object_unref(native);
                         PendingReply::finish(data, std::move(answer));
                     }),
                     PendingReply::make(reply));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

/// The key ring's "service" and "user" attributes, checked by the table.
struct SecretKey {
    std::string service;
    std::string user;
    // Keeps its own strings because libsecret takes null-terminated text through c_str().
    explicit SecretKey(const ServiceCall& call)
        : service(call.text("service")), user(call.text("user")) {}
};

/// Answers a key ring call from its callback; a failure says what could not be done.
void answer_secret(gpointer data, bool failed, GError* error, std::string_view what, value answer) {
    // The flag is separate from the error because storing reports failure by its return value;
    // take_error copes with a null error.
    if (failed)
        return PendingReply::finish(
            data, Err{"Failed to " + std::string(what) + " the password: " + take_error(error)});
    PendingReply::finish(data, std::move(answer));
}

void store_password(const ServiceCall& call, ServiceReply& reply) {
    const SecretKey key(call);
    // The label is what key ring managers display. Lookup and deletion go by the attributes, not
    // by this text.
    const std::string label = key.service + " " + key.user;
    // The attributes are a variable argument list of name and value pairs, and the final null ends
    // it. Their names must match those in password_schema.
    secret_password_store(
        password_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
        std::string(call.text("password")).c_str(), nullptr,
        +[](GObject*, GAsyncResult* result, gpointer data) {
            GError* error = nullptr;
            const bool stored = secret_password_store_finish(result, &error) != FALSE;
            answer_secret(data, !stored, error, "store", nullptr);
        },
        PendingReply::make(reply), "service", key.service.c_str(), "user", key.user.c_str(),
        nullptr);
}

// A password that is not in the key ring is no failure: libsecret returns null without an error,
// and the page gets null.
void look_up_password(const ServiceCall& call, ServiceReply& reply) {
    const SecretKey key(call);
    secret_password_lookup(
        password_schema(), nullptr,
        +[](GObject*, GAsyncResult* result, gpointer data) {
            GError* error = nullptr;
            gchar* password = secret_password_lookup_finish(result, &error);
            // The text is copied into the answer before secret_password_free wipes and releases
            // libsecret's buffer.
            value answer = password != nullptr ? value(password) : value(nullptr);
            if (password != nullptr)
                secret_password_free(password);
            answer_secret(data, error != nullptr, error, "read", std::move(answer));
        },
        PendingReply::make(reply), "service", key.service.c_str(), "user", key.user.c_str(),
        nullptr);
}

void clear_password(const ServiceCall& call, ServiceReply& reply) {
    const SecretKey key(call);
    secret_password_clear(
        password_schema(), nullptr,
        +[](GObject*, GAsyncResult* result, gpointer data) {
            GError* error = nullptr;
            // The return value only tells whether something was removed. It is ignored, so
            // deleting a password that does not exist succeeds; only a set error counts as a
            // failure.
            secret_password_clear_finish(result, &error);
            answer_secret(data, error != nullptr, error, "delete", nullptr);
        },
        PendingReply::make(reply), "service", key.service.c_str(), "user", key.user.c_str(),
        nullptr);
}

/// Starts a new instance once this one has gone, so that it becomes the primary one.
Result<void, std::string> start_successor() {
    char path[4096];
    // readlink writes no terminator, so one byte is held back for the null added below.
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return Err{std::string("Failed to find the executable")};
    path[length] = '\0';
    // The shell checks every 0.1 seconds with kill -0, which sends no signal and only tests that
    // this process still exists, and then replaces itself with the program. The caller must quit
    // after a successful start, or the shell keeps waiting.
    std::string script = "while kill -0 " + std::to_string(::getpid()) +
                         " 2>/dev/null; do sleep 0.1; done; exec \"$0\"";
    // The argument after the script becomes $0, so the path needs no quoting even with spaces in
    // it.
    const char* argv[] = {"/bin/sh", "-c", script.c_str(), path, nullptr};
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr,
                       nullptr, nullptr, &error))
        return Err{take_error(error)};
    return ok;
}

}  // namespace

// handlers() runs while the object is still being built, so it may only store this and must leave
// reading app_ to the later calls. The stored pointer also means the object must stay at its
// address while the table is in use.
DesktopServices::DesktopServices(ShellApp& app)
    : app_(app),
      updater_(updater_options(), &app.events()),
      table_(app.events(), updater_, handlers()) {}

DesktopServices::~DesktopServices() = default;

void DesktopServices::window_closed(const std::string& label) {
    table_.window_closed(label);
}

// The arguments must be a JSON object, since as_object throws for any other kind. The window is
// passed on by its label, not by reference.
void DesktopServices::call(ShellWindow& window, std::string_view service, std::string_view command,
                           value args, ReplyFn reply) {
    table_.call(window.label, service, command, args.as_object(), std::move(reply));
}

// Builds the functions the service table calls. The small wrappers at the top supply the window
// lookup and the immediate reply, so most window entries below hold just the GTK call.
desktop::ShellHandlers DesktopServices::handlers() {
    using WindowHandler = std::function<void(ShellWindow&, const ServiceCall&, ServiceReply&)>;
    // Every call comes from the page of an open window.
    auto on_window = [this](WindowHandler handler) -> ServiceHandler {
        return [this, handler = std::move(handler)](const ServiceCall& call, ServiceReply reply) {
            // Looked up again on each call, because the window may have closed since the handlers
            // were made. A missing window gets the not-found error, and the handler does not run.
            ShellWindow* window = app_.find_window(call.window);
            if (window == nullptr)
                return reply(Err{desktop::not_found_text(call.command)});
            handler(*window, call, reply);
        };
    };
    // A fact about the calling window, answered at once.
    auto window_fact = [&](value (*fact)(ShellWindow&)) {
        // The function pointer is captured by value because the handler outlives this method's
        // local variables.
        return on_window([fact](ShellWindow& window, const ServiceCall&, ServiceReply& reply) {
            reply(fact(window));
        });
    };
    // Wraps an action that has no result: it runs first, then the page gets null.
    auto answers_null = [](void (*act)(ShellWindow&)) {
        return [act](ShellWindow& window, const ServiceCall&, ServiceReply& reply) {
            act(window);
            reply(null_value);
        };
    };

    desktop::ShellHandlers h;
    h.app_framework_version = [](const ServiceCall&, ServiceReply reply) {
        // These functions report the WebKitGTK library loaded at run time, not the headers used
        // for the build.
        reply(value(std::to_string(webkit_get_major_version()) + "." +
                    std::to_string(webkit_get_minor_version()) + "." +
                    std::to_string(webkit_get_micro_version())));
    };
    h.window_close = on_window([](ShellWindow& window, const ServiceCall&, ServiceReply& reply) {
        // Answered before the close, since closing can destroy the page that waits for the reply.
        reply(null_value);
        gtk_window_close(window.window);
    });
    h.window_set_min_size =
        on_window([](ShellWindow& window, const ServiceCall& call, ServiceReply& reply) {
            auto size = *desktop::requested_window_size(call.args, call.command);
            // Without a size the minimum is lifted: -1 tells GTK to go back to the widget's
            // natural request. The limit is set on the web view, and the window cannot shrink
            // below what its content requests.
            if (!size)
                gtk_widget_set_size_request(GTK_WIDGET(window.view), -1, -1);
            else
                gtk_widget_set_size_request(GTK_WIDGET(window.view), size->width, size->height);
            reply(null_value);
        });
    h.window_set_size =
        on_window([](ShellWindow& window, const ServiceCall& call, ServiceReply& reply) {
            auto size = *desktop::requested_window_size(call.args, call.command);
            gtk_window_resize(window.window, size->width, size->height);
            reply(null_value);
        });
    h.window_set_focus =
        on_window(answers_null([](ShellWindow& w) { gtk_window_present(w.window); }));
    h.window_title = window_fact([](ShellWindow& w) {
        const char* title = gtk_window_get_title(w.window);
        // GTK returns null for a window that has no title; the page then gets an empty string.
        return value(title ? title : "");
    });
    // GTK's gboolean is an int, so without the comparison with FALSE the page would get 1 or 0
    // instead of true or false.
    h.window_is_maximized = window_fact(
        [](ShellWindow& w) { return value(gtk_window_is_maximized(w.window) != FALSE); });
    // GTK 3 windows have no getter for this, so the answer is the flag kept in ShellWindow.
    h.window_is_fullscreen = window_fact([](ShellWindow& w) { return value(w.fullscreen); });
    h.window_is_focused =
        window_fact([](ShellWindow& w) { return value(gtk_window_is_active(w.window) != FALSE); });
    h.window_is_visible = window_fact([](ShellWindow& w) {
        return value(gtk_widget_get_visible(GTK_WIDGET(w.window)) != FALSE);
    });
    h.window_is_decorated = window_fact(
        [](ShellWindow& w) { return value(gtk_window_get_decorated(w.window) != FALSE); });
    h.window_is_resizable = window_fact(
        [](ShellWindow& w) { return value(gtk_window_get_resizable(w.window) != FALSE); });
    h.window_scale_factor = window_fact(
        [](ShellWindow& w) { return value(gtk_widget_get_scale_factor(GTK_WIDGET(w.window))); });
    h.window_size = window_fact([](ShellWindow& w) {
        gint width = 0;
        gint height = 0;
        gtk_window_get_size(w.window, &width, &height);
        // GTK measures in logical pixels, and the scale turns them into device pixels: 800 by 600
        // at scale 2 is answered as 1600 by 1200.
        int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
        return value(object{{"width", width * scale}, {"height", height * scale}});
    });
    h.window_position = window_fact([](ShellWindow& w) {
        gint x = 0;
        gint y = 0;
        gtk_window_get_position(w.window, &x, &y);
        return value(object{{"x", x}, {"y", y}});
    });
    // Concerns the whole application, so it skips the lookup of the calling window.
    h.window_labels = [this](const ServiceCall&, ServiceReply reply) {
        boost::json::array labels;
        for (const auto& [label, open] : app_.windows_)
            labels.emplace_back(label);
        reply(value(std::move(labels)));
    };
    h.dialog_message = on_window(show_message_dialog);
    h.dialog_file =
        on_window([this](ShellWindow& window, const ServiceCall& call, ServiceReply& reply) {
            auto request = desktop::file_dialog_request(call.args, call.command);
            // The automation answer is asked for in automation mode only. If it gives nothing,
            // control falls through to the real dialog.
            if (app_.options_.automation == Automation::On) {
                if (auto answer = automated_file_choice(request.multiple))
                    return reply(std::move(*answer));
            }
            show_file_dialog(window, request, reply);
        });
    // The three key ring entries return before the work is done. Each helper moves the reply into
    // a PendingReply, and the libsecret callback answers.
    h.keyring_set_password = [](const ServiceCall& call, ServiceReply reply) {
        store_password(call, reply);
    };
    h.keyring_get_password = [](const ServiceCall& call, ServiceReply reply) {
        look_up_password(call, reply);
    };
    h.keyring_delete_password = [](const ServiceCall& call, ServiceReply reply) {
        clear_password(call, reply);
    };
    h.opener_open_url = [](const ServiceCall& call, ServiceReply reply) {
        GError* error = nullptr;
        // Success means that a program for the URL was launched, not that the page has loaded
        // there.
        if (!g_app_info_launch_default_for_uri(std::string(call.text("url")).c_str(), nullptr,
                                               &error))
            return reply(Err{take_error(error)});
        reply(null_value);
    };
    h.clipboard_write_text = [](const ServiceCall& call, ServiceReply reply) {
        auto text = call.text("text");
        // The length is passed along, so the text needs no terminator. GTK keeps its own copy,
        // which lets the call's arguments go away.
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.data(),
                               static_cast<gint>(text.size()));
        reply(null_value);
    };
    h.process_exit = [this](const ServiceCall&, ServiceReply reply) {
        // The reply must go out first, because quitting ends the main loop that serves the page.
        reply(null_value);
        g_application_quit(G_APPLICATION(app_.app_));
    };
    h.process_restart = [this](const ServiceCall&, ServiceReply reply) {
        // The successor is started before anything is given up: if that fails, the page gets the
        // error and this instance keeps running. Once it quits, the waiting shell sees the process
        // gone and starts the program.
        if (auto started = start_successor(); !started)
            return reply(Err{std::move(started).error()});
        reply(null_value);
        g_application_quit(G_APPLICATION(app_.app_));
    };
    h.window_state_save = [this](const ServiceCall&, ServiceReply reply) {
        app_.save_all_window_states();
        reply(null_value);
    };
    h.window_state_restore = [this](const ServiceCall& call, ServiceReply reply) {
        // The target is named in the arguments and may differ from the calling window. A label
        // without an open window is skipped, and the answer is still null.
        if (ShellWindow* target = app_.find_window(call.text("label")))
            app_.restore_window(*target);
        reply(null_value);
    };
    return h;
}

}  // namespace tarnwick::shell
