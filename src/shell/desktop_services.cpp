#include "shell/desktop_services.hpp"

#include <libsecret/secret.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "desktop/app_config.hpp"
#include "desktop/app_paths.hpp"
#include "desktop/event_hub.hpp"
#include "desktop/update_manifest.hpp"
#include "desktop/window_permissions.hpp"
#include "util/json_writer.hpp"

namespace tarnwick::shell {
namespace {

using boost::json::object;
using boost::json::value;

const value null_value = nullptr;

Result<std::string_view, std::string> text_arg(const object& args, std::string_view key,
                                               std::string_view command) {
    const value* found = args.if_contains(key);
    if (found == nullptr || !found->is_string())
        return Err("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                   "`: expected a string");
    return std::string_view(found->get_string());
}

std::optional<std::string_view> optional_text(const object& args, std::string_view key) {
    const value* found = args.if_contains(key);
    if (found == nullptr || !found->is_string())
        return std::nullopt;
    return std::string_view(found->get_string());
}

Result<double, std::string> number_arg(const object& args, std::string_view key,
                                       std::string_view command) {
    const value* found = args.if_contains(key);
    if (found == nullptr || !found->is_number())
        return Err("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                   "`: expected a number");
    return found->to_number<double>();
}

Result<std::uint64_t, std::string> id_arg(const object& args, std::string_view key,
                                          std::string_view command) {
    TARNWICK_TRY_ASSIGN(double number, number_arg(args, key, command));
    if (number < 0 || number > 9007199254740991.0)
        return Err("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                   "`: expected an id");
    return static_cast<std::uint64_t>(number);
}

bool flag_arg(const object& args, std::string_view key) {
    const value* found = args.if_contains(key);
    return found != nullptr && found->is_bool() && found->get_bool();
}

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
    static gpointer make(ReplyFn& reply) { return new PendingReply{std::move(reply)}; }
    static void finish(gpointer data, CommandResult result) {
        auto* pending = static_cast<PendingReply*>(data);
        pending->reply(std::move(result));
        delete pending;
    }
};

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

std::optional<value> automated_file_choice(bool multiple) {
    const char* answer_file = std::getenv(automation_dialog_answer);
    if (answer_file == nullptr || *answer_file == '\0')
        return std::nullopt;
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(answer_file, &contents, &length, nullptr))
        return value(nullptr);
    std::string path(contents, length);
    g_free(contents);
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r'))
        path.pop_back();
    SPDLOG_INFO("A file dialog was answered by the automation: {}", path.empty() ? "cancelled" : path);
    if (path.empty())
        return value(nullptr);
    if (multiple)
        return value(boost::json::array{value(path)});
    return value(path);
}

}  // namespace

DesktopServices::DesktopServices(ShellApp& app)
    : app_(app), updater_(updater_options(), &app.events()) {}

DesktopServices::~DesktopServices() = default;

void DesktopServices::window_closed(const std::string& label) {
    std::erase_if(resources_, [&](const auto& entry) { return entry.second.window == label; });
}

void DesktopServices::call(ShellWindow& window, std::string_view service, std::string_view command,
                           value args_value, ReplyFn reply) {
    const object& args = args_value.as_object();
    auto not_found = [&] { reply(Err(desktop::not_found_text(command))); };

    if (service == "event") {
        if (command == "listen") {
            auto name = text_arg(args, "event", command);
            if (!name)
                return reply(Err(name.error()));
            if (!desktop::is_valid_event_name(*name))
                return reply(Err("invalid event name `" + std::string(*name) + "`"));
            return reply(value(app_.events().listen(window.label, *name)));
        }
        if (command == "unlisten") {
            auto id = id_arg(args, "eventId", command);
            if (!id)
                return reply(Err(id.error()));
            app_.events().unlisten(window.label, *id);
            return reply(null_value);
        }
        if (command == "emit") {
            auto name = text_arg(args, "event", command);
            if (!name)
                return reply(Err(name.error()));
            if (!desktop::is_valid_event_name(*name))
                return reply(Err("invalid event name `" + std::string(*name) + "`"));
            const value* payload = args.if_contains("payload");
            app_.events().emit(*name,
                               event::make_payload(json::to_text(payload ? *payload : null_value)));
            return reply(null_value);
        }
        return not_found();
    }
    if (service == "app") {
        if (command == "version")
            return reply(value(desktop::app_version));
        if (command == "name")
            return reply(value(desktop::product_name));
        if (command == "identifier")
            return reply(value(desktop::app_identifier));
        if (command == "framework_version") {
            return reply(value(std::to_string(webkit_get_major_version()) + "." +
                               std::to_string(webkit_get_minor_version()) + "." +
                               std::to_string(webkit_get_micro_version())));
        }
        return not_found();
    }
    if (service == "store")
        return store(window, command, args, reply);
    if (service == "resources") {
        if (command != "close")
            return not_found();
        auto rid = id_arg(args, "rid", command);
        if (!rid)
            return reply(Err(rid.error()));
        resources_.erase(*rid);
        return reply(null_value);
    }
    if (service == "log") {
        if (command != "log")
            return not_found();
        // Levels: 1 trace, 2 debug, 3 info, 4 warn, 5 error.
        const value* level = args.if_contains("level");
        int number =
            level != nullptr && level->is_int64() ? static_cast<int>(level->as_int64()) : 3;
        auto message = optional_text(args, "message").value_or("");
        // The page's lines begin with their component, e.g. "[StoreService] ".
        switch (number) {
            case 1:
                SPDLOG_TRACE("{}", message);
                break;
            case 2:
                SPDLOG_DEBUG("{}", message);
                break;
            case 4:
                SPDLOG_WARN("{}", message);
                break;
            case 5:
                SPDLOG_ERROR("{}", message);
                break;
            default:
                SPDLOG_INFO("{}", message);
                break;
        }
        return reply(null_value);
    }
    if (service == "window")
        return window_control(window, command, args, reply);
    if (service == "dialog")
        return dialog(window, command, args, reply);
    if (service == "keyring")
        return keyring(command, args, reply);
    if (service == "opener") {
        if (command != "open_url")
            return not_found();
        auto url = text_arg(args, "url", command);
        if (!url)
            return reply(Err(url.error()));
        if (!desktop::opener_allows_url(*url))
            return reply(Err("Not allowed to open url " + std::string(*url)));
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(std::string(*url).c_str(), nullptr, &error))
            return reply(Err(take_error(error)));
        return reply(null_value);
    }
    if (service == "clipboard-manager") {
        if (command != "write_text")
            return not_found();
        auto text = text_arg(args, "text", command);
        if (!text)
            return reply(Err(text.error()));
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text->data(),
                               static_cast<gint>(text->size()));
        return reply(null_value);
    }
    if (service == "process") {
        if (command == "exit") {
            reply(null_value);
            g_application_quit(G_APPLICATION(app_.app_));
            return;
        }
        if (command == "restart") {
            // Start a new instance once this one has gone, so that it becomes the primary one.
            char path[4096];
            ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
            if (length <= 0)
                return reply(Err("Failed to find the executable"));
            path[length] = '\0';
            std::string script = "while kill -0 " + std::to_string(::getpid()) +
                                 " 2>/dev/null; do sleep 0.1; done; exec \"$0\"";
            const char* argv[] = {"/bin/sh", "-c", script.c_str(), path, nullptr};
            GError* error = nullptr;
            if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr,
                               nullptr, nullptr, &error))
                return reply(Err(take_error(error)));
            reply(null_value);
            g_application_quit(G_APPLICATION(app_.app_));
            return;
        }
        return not_found();
    }
    if (service == "updater")
        return updater_.call(command, args, std::move(reply));
    if (service == "window-state") {
        if (command == "filename")
            return reply(value(desktop::window_geometry_file_name));
        if (command == "save_window_state") {
            app_.save_all_window_states();
            return reply(null_value);
        }
        if (command == "restore_state") {
            auto label = text_arg(args, "label", command);
            if (!label)
                return reply(Err(label.error()));
            if (ShellWindow* target = app_.find_window(*label))
                app_.restore_window(*target);
            return reply(null_value);
        }
        return not_found();
    }
    not_found();
}

void DesktopServices::store(ShellWindow& window, std::string_view command, const object& args,
                            ReplyFn& reply) {
    if (command == "load" || command == "get_store") {
        auto name = text_arg(args, "path", command);
        if (!name)
            return reply(Err(name.error()));
        auto path = desktop::resolve_store_path(*name);
        if (!path)
            return reply(Err(path.error()));
        // The same file gives the same image as the backend's settings reader.
        auto store = desktop::KvStoreRegistry::process().open(*path);
        if (!store)
            return reply(Err(store.error()));
        auto id = next_resource_++;
        resources_[id] = {window.label, *store};
        return reply(value(id));
    }
    auto rid = id_arg(args, "rid", command);
    if (!rid)
        return reply(Err(rid.error()));
    auto found = resources_.find(*rid);
    if (found == resources_.end())
        return reply(Err("The store is not open"));
    desktop::KvStore& store = *found->second.store;

    if (command == "get") {
        auto key = text_arg(args, "key", command);
        if (!key)
            return reply(Err(key.error()));
        auto item = store.get(*key);
        boost::json::array answer{item ? *item : null_value, item.has_value()};
        return reply(value(std::move(answer)));
    }
    if (command == "set") {
        auto key = text_arg(args, "key", command);
        if (!key)
            return reply(Err(key.error()));
        const value* item = args.if_contains("value");
        store.set(*key, item ? *item : null_value);
        return reply(null_value);
    }
    if (command == "has" || command == "delete") {
        auto key = text_arg(args, "key", command);
        if (!key)
            return reply(Err(key.error()));
        if (command == "has")
            return reply(value(store.has(*key)));
        return reply(value(store.remove(*key)));
    }
    if (command == "clear" || command == "reset") {
        store.clear();
        return reply(null_value);
    }
    if (command == "keys" || command == "values" || command == "entries" || command == "length") {
        auto keys = store.keys();
        if (command == "length")
            return reply(value(keys.size()));
        boost::json::array out;
        for (auto& key : keys) {
            auto item = store.get(key);
            if (!item)
                continue;  // removed meanwhile by another window
            if (command == "keys") {
                out.emplace_back(key);
            } else if (command == "values") {
                out.push_back(*item);
            } else {
                out.push_back(boost::json::array{value(key), *item});
            }
        }
        return reply(value(std::move(out)));
    }
    if (command == "reload") {
        auto loaded = store.reload();
        if (!loaded)
            return reply(Err("Failed to reload the store: " + loaded.error()));
        return reply(null_value);
    }
    if (command == "save") {
        auto saved = store.save();
        if (!saved)
            return reply(Err("Failed to save the store: " + saved.error()));
        return reply(null_value);
    }
    reply(Err(desktop::not_found_text(command)));
}

void DesktopServices::window_control(ShellWindow& window, std::string_view command,
                                     const object& args, ReplyFn& reply) {
    GtkWindow* gtk = window.window;
    if (command == "close") {
        reply(null_value);
        gtk_window_close(gtk);
        return;
    }
    if (command == "set_min_size" || command == "set_size") {
        // Sizes come as {"width", "height"}, or null to lift the minimum.
        const value* size = args.if_contains("value");
        const object* dims = size != nullptr && size->is_object() ? &size->get_object() : &args;
        auto width = number_arg(*dims, "width", command);
        auto height = number_arg(*dims, "height", command);
        if (command == "set_min_size" && (size == nullptr || size->is_null()) && !width) {
            gtk_widget_set_size_request(GTK_WIDGET(window.view), -1, -1);
            return reply(null_value);
        }
        if (!width)
            return reply(Err(width.error()));
        if (!height)
            return reply(Err(height.error()));
        if (*width < 0 || *height < 0 || *width > 100000 || *height > 100000)
            return reply(Err("invalid size"));
        if (command == "set_min_size") {
            gtk_widget_set_size_request(GTK_WIDGET(window.view), static_cast<int>(*width),
                                        static_cast<int>(*height));
        } else {
            gtk_window_resize(gtk, static_cast<int>(*width), static_cast<int>(*height));
        }
        return reply(null_value);
    }
    if (command == "set_focus") {
        gtk_window_present(gtk);
        return reply(null_value);
    }
    if (command == "title")
        return reply(value(gtk_window_get_title(gtk) ? gtk_window_get_title(gtk) : ""));
    if (command == "is_maximized")
        return reply(value(gtk_window_is_maximized(gtk) != FALSE));
    if (command == "is_fullscreen")
        return reply(value(window.fullscreen));
    if (command == "is_focused")
        return reply(value(gtk_window_is_active(gtk) != FALSE));
    if (command == "is_visible")
        return reply(value(gtk_widget_get_visible(GTK_WIDGET(gtk)) != FALSE));
    if (command == "is_decorated")
        return reply(value(gtk_window_get_decorated(gtk) != FALSE));
    if (command == "is_resizable")
        return reply(value(gtk_window_get_resizable(gtk) != FALSE));
    if (command == "scale_factor")
        return reply(value(gtk_widget_get_scale_factor(GTK_WIDGET(gtk))));
    if (command == "inner_size" || command == "outer_size") {
        gint width = 0;
        gint height = 0;
        gtk_window_get_size(gtk, &width, &height);
        int scale = gtk_widget_get_scale_factor(GTK_WIDGET(gtk));
        return reply(value(object{{"width", width * scale}, {"height", height * scale}}));
    }
    if (command == "outer_position" || command == "inner_position") {
        gint x = 0;
        gint y = 0;
        gtk_window_get_position(gtk, &x, &y);
        return reply(value(object{{"x", x}, {"y", y}}));
    }
    if (command == "get_all_windows") {
        boost::json::array labels;
        for (const auto& [label, open] : app_.windows_)
            labels.emplace_back(label);
        return reply(value(std::move(labels)));
    }
    reply(Err(desktop::not_found_text(command)));
}

void DesktopServices::dialog(ShellWindow& window, std::string_view command, const object& args,
                             ReplyFn& reply) {
    const std::string title(optional_text(args, "title").value_or(""));
    if (command == "ask" || command == "confirm" || command == "message") {
        auto message = text_arg(args, "message", command);
        if (!message)
            return reply(Err(message.error()));
        GtkButtonsType buttons = command == "ask"       ? GTK_BUTTONS_YES_NO
                                 : command == "confirm" ? GTK_BUTTONS_OK_CANCEL
                                                        : GTK_BUTTONS_OK;
        GtkWidget* box =
            gtk_message_dialog_new(window.window, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, buttons,
                                   "%s", std::string(*message).c_str());
        if (!title.empty())
            gtk_window_set_title(GTK_WINDOW(box), title.c_str());
        g_signal_connect(box, "response",
                         G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                             bool yes = response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK;
                             gtk_widget_destroy(GTK_WIDGET(d));
                             PendingReply::finish(data, value(yes));
                         }),
                         PendingReply::make(reply));
        gtk_widget_show(box);
        return;
    }
    if (command != "open" && command != "save")
        return reply(Err(desktop::not_found_text(command)));
    const bool save = command == "save";
    const bool directory = flag_arg(args, "directory");
    const bool multiple = !save && flag_arg(args, "multiple");
    if (app_.options_.automation == Automation::On) {
        if (auto answer = automated_file_choice(multiple))
            return reply(std::move(*answer));
    }
    GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                              : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), window.window, action,
                                    save ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(files, multiple ? TRUE : FALSE);
    if (save)
        gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
    if (auto path = optional_text(args, "defaultPath")) {
        std::string text(*path);
        if (save && text.find('/') == std::string::npos) {
            gtk_file_chooser_set_current_name(files, text.c_str());
        } else if (g_file_test(text.c_str(), G_FILE_TEST_IS_DIR)) {
            gtk_file_chooser_set_current_folder(files, text.c_str());
        } else {
            gtk_file_chooser_set_filename(files, text.c_str());
        }
    }
    if (const value* filters = args.if_contains("filters"); filters && filters->is_array()) {
        for (const auto& entry : filters->get_array()) {
            if (!entry.is_object())
                continue;
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(
                filter,
                std::string(optional_text(entry.get_object(), "name").value_or("")).c_str());
            if (const value* extensions = entry.get_object().if_contains("extensions");
                extensions && extensions->is_array()) {
                for (const auto& extension : extensions->get_array()) {
                    if (extension.is_string())
                        gtk_file_filter_add_pattern(
                            filter, ("*." + std::string(extension.get_string())).c_str());
                }
            }
            gtk_file_chooser_add_filter(files, filter);
        }
    }
    g_object_set_data(G_OBJECT(chooser), "multiple", GINT_TO_POINTER(multiple ? 1 : 0));
    g_signal_connect(chooser, "response",
                     G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
                         GtkFileChooser* chosen = GTK_FILE_CHOOSER(native);
                         value answer{nullptr};
                         if (response == GTK_RESPONSE_ACCEPT) {
                             if (g_object_get_data(G_OBJECT(native), "multiple") != nullptr) {
                                 boost::json::array paths;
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
                         g_object_unref(native);
                         PendingReply::finish(data, std::move(answer));
                     }),
                     PendingReply::make(reply));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void DesktopServices::keyring(std::string_view command, const object& args, ReplyFn& reply) {
    auto service = text_arg(args, "service", command);
    if (!service)
        return reply(Err(service.error()));
    auto user = text_arg(args, "user", command);
    if (!user)
        return reply(Err(user.error()));
    const std::string service_text(*service);
    const std::string user_text(*user);
    if (command == "set_password") {
        auto password = text_arg(args, "password", command);
        if (!password)
            return reply(Err(password.error()));
        const std::string label = service_text + " " + user_text;
        secret_password_store(
            password_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
            std::string(*password).c_str(), nullptr,
            +[](GObject*, GAsyncResult* result, gpointer data) {
                GError* error = nullptr;
                if (!secret_password_store_finish(result, &error)) {
                    PendingReply::finish(data,
                                         Err("Failed to store the password: " + take_error(error)));
                    return;
                }
                PendingReply::finish(data, value(nullptr));
            },
            PendingReply::make(reply), "service", service_text.c_str(), "user", user_text.c_str(),
            nullptr);
        return;
    }
    if (command == "get_password") {
        secret_password_lookup(
            password_schema(), nullptr,
            +[](GObject*, GAsyncResult* result, gpointer data) {
                GError* error = nullptr;
                gchar* password = secret_password_lookup_finish(result, &error);
                if (error != nullptr) {
                    PendingReply::finish(data,
                                         Err("Failed to read the password: " + take_error(error)));
                    return;
                }
                value answer = password != nullptr ? value(password) : value(nullptr);
                if (password != nullptr)
                    secret_password_free(password);
                PendingReply::finish(data, std::move(answer));
            },
            PendingReply::make(reply), "service", service_text.c_str(), "user", user_text.c_str(),
            nullptr);
        return;
    }
    if (command == "delete_password") {
        secret_password_clear(
            password_schema(), nullptr,
            +[](GObject*, GAsyncResult* result, gpointer data) {
                GError* error = nullptr;
                secret_password_clear_finish(result, &error);
                if (error != nullptr) {
                    PendingReply::finish(
                        data, Err("Failed to delete the password: " + take_error(error)));
                    return;
                }
                PendingReply::finish(data, value(nullptr));
            },
            PendingReply::make(reply), "service", service_text.c_str(), "user", user_text.c_str(),
            nullptr);
        return;
    }
    reply(Err(desktop::not_found_text(command)));
}

}  // namespace tarnwick::shell
