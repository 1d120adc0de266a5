/*
 * Routes a page's service call, named by service and command, to its handler through one constant
 * table. A call passes the checks its whole service needs, then the table lookup, then the row's
 * argument check and its extra check, and the first failure is sent back as the reply. The handler
 * is a local function whose result is replied at once, an updater function that takes the reply
 * over, or a function supplied by the shell. Local handlers share the event hub and the open
 * stores through ServiceTableState; a page loads a store first and names it by "rid" in later
 * store calls.
 */
#include "desktop/service_table.hpp"

#include <spdlog/spdlog.h>

#include <array>
#include <stdexcept>
#include <variant>

#include "desktop/app_config.hpp"
#include "desktop/app_paths.hpp"
#include "desktop/event_hub.hpp"
#include "desktop/service_args.hpp"
#include "desktop/store_handles.hpp"
#include "desktop/updater_service.hpp"
#include "desktop/window_geometry.hpp"
#include "desktop/window_permissions.hpp"
#include "util/json_writer.hpp"

namespace tarnwick::desktop {

// The hub and the updater are borrowed and must outlive the table; the store handles belong to
// this state.
struct ServiceTableState {
    EventHub& events;
    UpdaterService& updater;
    StoreHandles stores;
};

namespace {

using boost::json::object;
using boost::json::value;
using command_api::CommandResult;

const value null_value = nullptr;

enum class ArgKind { Text, Id };
struct ArgCheck {
    std::string_view key;  // empty: no check
    ArgKind kind = ArgKind::Text;
};
constexpr ArgCheck text(std::string_view key) {
    return {key, ArgKind::Text};
}
constexpr ArgCheck id(std::string_view key) {
    return {key, ArgKind::Id};
}

// Only tests the argument and discards the value, so a handler reads it again. This lets one table
// row describe the check as plain data.
Result<void, std::string> check_arg(const ArgCheck& check, const object& args,
                                    std::string_view command) {
    switch (check.kind) {
        case ArgKind::Text:
            TARNWICK_TRY(text_arg(args, check.key, command));
            return ok;
        case ArgKind::Id:
            TARNWICK_TRY(id_arg(args, check.key, command));
            return ok;
    }
    return ok;
}

/// A check beyond the arguments' kinds, run after them.
using ExtraCheck = Result<void, std::string> (*)(const object& args, std::string_view command);

Result<void, std::string> valid_event_name(const object& args, std::string_view) {
    // The row's text check has already run, so a missing "event" is reported as invalid args and
    // not as an invalid name.
    auto name = optional_text(args, "event").value_or("");
    if (!is_valid_event_name(name))
        return Err{"invalid event name `" + std::string(name) + "`"};
    return ok;
}

Result<void, std::string> url_in_opener_scope(const object& args, std::string_view) {
    // As with event names, the row has made sure that "url" is a string before its scope is
    // judged.
    auto url = optional_text(args, "url").value_or("");
    if (!opener_allows_url(url))
        return Err{"Not allowed to open url " + std::string(url)};
    return ok;
}

Result<void, std::string> valid_window_size(const object& args, std::string_view command) {
    // The parsed size is thrown away here; only the error matters. A set_min_size that lifts the
    // minimum counts as valid, because an empty optional is still a success.
    TARNWICK_TRY(requested_window_size(args, command));
    return ok;
}

// The handlers answered here, at once; the updater answers from its own thread.
using LocalHandler = CommandResult (*)(ServiceTableState&, const ServiceCall&);
using AsyncHandler = void (*)(ServiceTableState&, const ServiceCall&, ServiceReply&);

CommandResult event_listen(ServiceTableState& state, const ServiceCall& call) {
    return value(state.events.listen(std::string(call.window), call.text("event")));
}

CommandResult event_unlisten(ServiceTableState& state, const ServiceCall& call) {
    // The row's check kept no value, so the id is read once more. The same holds for the "rid" of
    // the store commands.
    TARNWICK_TRY_ASSIGN(auto id, id_arg(call.args, "eventId", call.command));
    state.events.unlisten(std::string(call.window), id);
    return null_value;
}

CommandResult event_emit(ServiceTableState& state, const ServiceCall& call) {
    // The payload is turned into JSON text before it is emitted; a call without one emits null.
    const value* payload = call.args.if_contains("payload");
    state.events.emit(call.text("event"),
                      event::make_payload(json::to_text(payload ? *payload : null_value)));
    return null_value;
}

CommandResult version_of_app(ServiceTableState&, const ServiceCall&) {
    return value(app_version);
}

CommandResult name_of_app(ServiceTableState&, const ServiceCall&) {
    return value(product_name);
}

CommandResult identifier_of_app(ServiceTableState&, const ServiceCall&) {
    return value(app_identifier);
}

CommandResult resources_close(ServiceTableState& state, const ServiceCall& call) {
    // Closes by handle through the same StoreHandles that open_store searches.
    TARNWICK_TRY_ASSIGN(auto id, id_arg(call.args, "rid", call.command));
    state.stores.close(id);
    return null_value;
}

CommandResult store_load(ServiceTableState& state, const ServiceCall& call) {
    // A path that does not resolve ends the call here, before any store is opened. Both "load" and
    // "get_store" come this way.
    TARNWICK_TRY_ASSIGN(auto path, resolve_store_path(call.text("path")));
    // The same file gives the same image as the backend's settings reader.
    TARNWICK_TRY_ASSIGN(auto store, KvStoreRegistry::process().open(path));
    // The window is recorded along with the store; window_closed later passes the window's name to
    // the same StoreHandles.
    return value(state.stores.add(call.window, std::move(store)));
}

/// The open store a call names by its "rid", checked before anything else.
Result<KvStore*, std::string> open_store(ServiceTableState& state, const ServiceCall& call) {
    // A malformed "rid" and one that names no open store give different errors, and the first is
    // tested first.
    TARNWICK_TRY_ASSIGN(auto id, id_arg(call.args, "rid", call.command));
    KvStore* store = state.stores.find(id);
    if (store == nullptr)
        return Err{std::string("The store is not open")};
    return store;
}

// Both members are borrowed: the key is a view into the call's arguments, so a StoreKey must not
// outlive the call.
struct StoreKey {
    KvStore* store;
    std::string_view key;
};

/// The store and the "key" of a call, in the order a page has always had them checked.
Result<StoreKey, std::string> store_and_key(ServiceTableState& state, const ServiceCall& call) {
    // With a closed store and a missing "key", the page is told that the store is not open;
    // swapping these two lines would change that error.
    TARNWICK_TRY_ASSIGN(KvStore * store, open_store(state, call));
    TARNWICK_TRY_ASSIGN(std::string_view key, text_arg(call.args, "key", call.command));
    return StoreKey{store, key};
}

CommandResult store_get(ServiceTableState& state, const ServiceCall& call) {
    TARNWICK_TRY_ASSIGN(auto found, store_and_key(state, call));
    auto item = found.store->get(found.key);
    // The second element tells a stored null from a missing key: [null, true] against [null,
    // false].
    return value(boost::json::array{item ? *item : null_value, item.has_value()});
}

CommandResult store_set(ServiceTableState& state, const ServiceCall& call) {
    TARNWICK_TRY_ASSIGN(auto found, store_and_key(state, call));
    // A call without "value" is not refused; it stores null under the key.
    const value* item = call.args.if_contains("value");
    found.store->set(found.key, item ? *item : null_value);
    return null_value;
}

CommandResult store_has(ServiceTableState& state, const ServiceCall& call) {
    TARNWICK_TRY_ASSIGN(auto found, store_and_key(state, call));
    return value(found.store->has(found.key));
}

CommandResult store_delete(ServiceTableState& state, const ServiceCall& call) {
    TARNWICK_TRY_ASSIGN(auto found, store_and_key(state, call));
    // The page receives what remove returned.
    return value(found.store->remove(found.key));
}

CommandResult store_clear(ServiceTableState& state, const ServiceCall& call) {
    TARNWICK_TRY_ASSIGN(KvStore * store, open_store(state, call));
    // "clear" and "reset" both lead here, so they have the same effect.
    store->clear();
    return null_value;
}

CommandResult store_length(ServiceTableState& state, const ServiceCall& call) {
    TARNWICK_TRY_ASSIGN(KvStore * store, open_store(state, call));
    return value(store->keys().size());
}

/// "keys", "values" and "entries": one pass over the keys as they are now.
CommandResult store_list(ServiceTableState& state, const ServiceCall& call) {
    TARNWICK_TRY_ASSIGN(KvStore * store, open_store(state, call));
    boost::json::array out;
    for (auto& key : store->keys()) {
        auto item = store->get(key);
        if (!item)
            continue;  // removed meanwhile by another window
        // Three rows share this handler and the command's name picks the shape: keys alone, values
        // alone, or [key, value] pairs. Any other command routed here would get pairs.
        if (call.command == "keys") {
            out.emplace_back(key);
        } else if (call.command == "values") {
            out.push_back(*item);
        } else {
            out.push_back(boost::json::array{value(key), *item});
        }
    }
    return value(std::move(out));
}

CommandResult store_reload(ServiceTableState& state, const ServiceCall& call) {
    TARNWICK_TRY_ASSIGN(KvStore * store, open_store(state, call));
    // The store's own error text is kept behind a fixed prefix, as it is in store_save.
    if (auto loaded = store->reload(); !loaded)
        return Err{"Failed to reload the store: " + loaded.error()};
    return null_value;
}

CommandResult store_save(ServiceTableState& state, const ServiceCall& call) {
    TARNWICK_TRY_ASSIGN(KvStore * store, open_store(state, call));
    if (auto saved = store->save(); !saved)
        return Err{"Failed to save the store: " + saved.error()};
    return null_value;
}

CommandResult log_line(ServiceTableState&, const ServiceCall& call) {
    // Levels: 1 trace, 2 debug, 3 info, 4 warn, 5 error.
    const value* level = call.args.if_contains("level");
    // Only an integer is taken as a level. A missing level, a text such as "warn" or the fraction
    // 2.5 counts as 3, info.
    int number = level != nullptr && level->is_int64() ? static_cast<int>(level->as_int64()) : 3;
    auto message = optional_text(call.args, "message").value_or("");
    // The page's lines begin with their component, e.g. "[StoreService] ".
    switch (number) {
        case 1:
            // The message is passed as an argument and not as the format, so braces in a page's
            // text are printed as they are.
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
        // Takes level 3 and also unknown numbers, so a line with level 9 is still logged as info.
        default:
            SPDLOG_INFO("{}", message);
            break;
    }
    return null_value;
}

void updater_call(ServiceTableState& state, const ServiceCall& call, ServiceReply& reply) {
    // Moving the reply out leaves the caller's copy unusable: from here on the updater has to
    // answer, and nothing else may.
    state.updater.call(call.command, call.args, std::move(reply));
}

CommandResult window_state_filename(ServiceTableState&, const ServiceCall&) {
    return value(window_geometry_file_name);
}

using Handler = std::variant<LocalHandler, AsyncHandler, ServiceHandler ShellHandlers::*>;

// One command and what it takes to run it. The type held in handler decides who answers: a
// LocalHandler returns its result, an AsyncHandler takes the reply, and a member pointer selects a
// function from the ShellHandlers given to the constructor.
struct Row {
    std::string_view service;
    std::string_view command;
    ArgCheck arg;  // checked before the handler runs
    // Null when the kind check is enough. It runs after that check and can rely on it.
    ExtraCheck check;
    Handler handler;
};

using S = ShellHandlers;

// clang-format off
const Row rows[] = {
    {"event", "listen", text("event"), valid_event_name, event_listen},
    {"event", "unlisten", id("eventId"), nullptr, event_unlisten},
    {"event", "emit", text("event"), valid_event_name, event_emit},
    {"app", "version", {}, nullptr, version_of_app},
    {"app", "name", {}, nullptr, name_of_app},
    {"app", "identifier", {}, nullptr, identifier_of_app},
    {"app", "framework_version", {}, nullptr, &S::app_framework_version},
    {"store", "load", text("path"), nullptr, store_load},
    {"store", "get_store", text("path"), nullptr, store_load},
    // The store is looked up before its "key" is checked.
    {"store", "get", id("rid"), nullptr, store_get},
    {"store", "set", id("rid"), nullptr, store_set},
    {"store", "has", id("rid"), nullptr, store_has},
    {"store", "delete", id("rid"), nullptr, store_delete},
    {"store", "clear", id("rid"), nullptr, store_clear},
    {"store", "reset", id("rid"), nullptr, store_clear},
    {"store", "keys", id("rid"), nullptr, store_list},
    {"store", "values", id("rid"), nullptr, store_list},
    {"store", "entries", id("rid"), nullptr, store_list},
    {"store", "length", id("rid"), nullptr, store_length},
    {"store", "reload", id("rid"), nullptr, store_reload},
    {"store", "save", id("rid"), nullptr, store_save},
    {"resources", "close", id("rid"), nullptr, resources_close},
    {"log", "log", {}, nullptr, log_line},
    {"window", "close", {}, nullptr, &S::window_close},
    {"window", "set_min_size", {}, valid_window_size, &S::window_set_min_size},
    {"window", "set_size", {}, valid_window_size, &S::window_set_size},
    {"window", "set_focus", {}, nullptr, &S::window_set_focus},
    {"window", "title", {}, nullptr, &S::window_title},
    {"window", "is_maximized", {}, nullptr, &S::window_is_maximized},
    {"window", "is_fullscreen", {}, nullptr, &S::window_is_fullscreen},
    {"window", "is_focused", {}, nullptr, &S::window_is_focused},
    {"window", "is_visible", {}, nullptr, &S::window_is_visible},
    {"window", "is_decorated", {}, nullptr, &S::window_is_decorated},
    {"window", "is_resizable", {}, nullptr, &S::window_is_resizable},
    {"window", "scale_factor", {}, nullptr, &S::window_scale_factor},
    {"window", "inner_size", {}, nullptr, &S::window_size},
    {"window", "outer_size", {}, nullptr, &S::window_size},
    {"window", "outer_position", {}, nullptr, &S::window_position},
    {"window", "inner_position", {}, nullptr, &S::window_position},
    {"window", "get_all_windows", {}, nullptr, &S::window_labels},
    {"dialog", "ask", text("message"), nullptr, &S::dialog_message},
    {"dialog", "confirm", text("message"), nullptr, &S::dialog_message},
    {"dialog", "message", text("message"), nullptr, &S::dialog_message},
    {"dialog", "open", {}, nullptr, &S::dialog_file},
    {"dialog", "save", {}, nullptr, &S::dialog_file},
    {"keyring", "set_password", text("password"), nullptr, &S::keyring_set_password},
    {"keyring", "get_password", {}, nullptr, &S::keyring_get_password},
    {"keyring", "delete_password", {}, nullptr, &S::keyring_delete_password},
    {"opener", "open_url", text("url"), url_in_opener_scope, &S::opener_open_url},
    {"clipboard-manager", "write_text", text("text"), nullptr, &S::clipboard_write_text},
    {"process", "exit", {}, nullptr, &S::process_exit},
    {"process", "restart", {}, nullptr, &S::process_restart},
    {"updater", "configured", {}, nullptr, updater_call},
    {"updater", "check", {}, nullptr, updater_call},
    {"updater", "download", {}, nullptr, updater_call},
    {"updater", "install", {}, nullptr, updater_call},
    {"updater", "download_and_install", {}, nullptr, updater_call},
    {"window-state", "filename", {}, nullptr, window_state_filename},
    {"window-state", "save_window_state", {}, nullptr, &S::window_state_save},
    {"window-state", "restore_state", text("label"), nullptr, &S::window_state_restore},
};
// clang-format on

/// Arguments that every command of a service needs, checked before the
/// command is looked up (so an unknown key ring command with no "service"
/// is told about the "service").
struct ServiceWideArgs {
    std::string_view service;
    // Checked in the order written. The array has exactly two places, and the loop in call checks
    // both without looking for an empty key.
    std::array<ArgCheck, 2> args;
};
const ServiceWideArgs service_wide_args[] = {
    {"keyring", {text("service"), text("user")}},
};

}  // namespace

std::string_view ServiceCall::text(std::string_view key) const {
    // Missing and non-string values both read as empty text. event_listen and store_load use it
    // for keys their rows have already checked, so the fallback does not arise there.
    return optional_text(args, key).value_or("");
}

double ServiceCall::number(std::string_view key) const {
    // Yields 0 for a missing key or a value that is no number, so the two cannot be told from a
    // real 0; the error text is dropped.
    return number_arg(args, key, command).value_or(0.0);
}

ServiceTable::ServiceTable(EventHub& events, UpdaterService& updater, ShellHandlers shell)
    : state_(std::make_unique<ServiceTableState>(ServiceTableState{events, updater, {}})),
      shell_(std::move(shell)) {
    // Checks each shell row once at construction, so a function left unset stops the table from
    // being built instead of failing at a page's first call. It looks at shell_, because the
    // parameter has been moved from by now.
    for (const Row& row : rows) {
        // Null for local and updater rows, which need nothing from the shell. Otherwise it points
        // at a member pointer, hence the two stars below.
        auto* field = std::get_if<ServiceHandler ShellHandlers::*>(&row.handler);
        if (field != nullptr && !(shell_.**field))
            throw std::logic_error("No handler for the desktop service " +
                                   std::string(row.service) + "|" + std::string(row.command));
    }
}

// Defined here because deleting the state needs the complete ServiceTableState, which only this
// source file has.
ServiceTable::~ServiceTable() = default;

void ServiceTable::call(std::string_view window, std::string_view service, std::string_view command,
                        const object& args, ServiceReply reply) {
    // Runs before the lookup. A "keyring" call with "service" but no "user" is answered with
    // "invalid args `user` for command ...", whether or not the command exists.
    for (const auto& wide : service_wide_args) {
        if (wide.service != service)
            continue;
        for (const auto& arg : wide.args) {
            // Every failure returns together with its reply, so a call is never answered twice.
            if (auto checked = check_arg(arg, args, command); !checked)
                return reply(Err{std::move(checked).error()});
        }
    }
    const Row* row = nullptr;
    for (const Row& candidate : rows) {
        if (candidate.service == service && candidate.command == command) {
            row = &candidate;
            break;
        }
    }
    // A known command under the wrong service also ends here, since both names have to match.
    if (row == nullptr)
        return reply(Err{not_found_text(command)});
    // Must come before the extra check below, which reads the same key leniently and would see a
    // missing text as an empty one.
    if (!row->arg.key.empty()) {
        if (auto checked = check_arg(row->arg, args, command); !checked)
            return reply(Err{std::move(checked).error()});
    }
    if (row->check != nullptr) {
        if (auto checked = row->check(args, command); !checked)
            return reply(Err{std::move(checked).error()});
    }
    // This object is a local, so a handler that answers later must not keep a reference to it.
    const ServiceCall call{window, command, args};
    // Errors travel the same way as values: whatever the local handler returns becomes the reply.
    if (auto* local = std::get_if<LocalHandler>(&row->handler))
        return reply((*local)(*state_, call));
    // The reply is passed by reference and updater_call moves it on, so nothing may use it after
    // this. A row that is neither local nor asynchronous goes to the shell's function, which takes
    // over the reply as well.
    if (auto* async = std::get_if<AsyncHandler>(&row->handler))
        return (*async)(*state_, call, reply);
    (shell_.*std::get<ServiceHandler ShellHandlers::*>(row->handler))(call, std::move(reply));
}

void ServiceTable::window_closed(std::string_view window) {
    // Must be given the same window name that call received, since the stores were added under it.
    state_->stores.window_closed(window);
}

// Lists the names in table order as "service|command", for example "event|listen", the form the
// constructor's error uses too.
std::vector<std::string> ServiceTable::commands() {
    std::vector<std::string> out;
    for (const Row& row : rows)
        out.push_back(std::string(row.service) + "|" + std::string(row.command));
    return out;
}

}  // namespace tarnwick::desktop
