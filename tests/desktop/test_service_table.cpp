/*
 * Drives a ServiceTable as a window would: a service, a command and JSON arguments go in, and one
 * reply comes out as text. The fixture joins an event hub, an updater service without updates and
 * shell handlers that answer with their own names, so an answer shows who gave it. The case tables
 * are grouped by that: a shell handler, the table itself, nobody, or a refusal of the arguments.
 * Cases in one test share one table, so handles and listener ids carry over from row to row. The
 * last tests check the command list against the window permissions and call the argument readers
 * directly.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/event_hub.hpp"
#include "desktop/service_args.hpp"
#include "desktop/service_table.hpp"
#include "desktop/updater_service.hpp"
#include "desktop/window_permissions.hpp"
#include "support/scoped_temp_dir.hpp"

using namespace tarnwick::desktop;
namespace bj = boost::json;
using tarnwick::testing::ScopedEnv;
using tarnwick::testing::ScopedTempDir;

namespace {

// Only the version is set. With no host given, the updater reports itself as not configured, and
// "1.0.3" is what the app service's version command answers below.
UpdaterOptions no_updates() {
    UpdaterOptions options;
    options.current_version = "1.0.3";
    return options;
}

/// A table whose shell handlers answer with their own name, so that a test
/// sees which one a call reached.
class ServiceTableTest : public ::testing::Test {
  protected:
    // Each call below is made in the name of this window, so the hub is told of it before the
    // first one.
    ServiceTableTest() { events_.add_window("main"); }

    // The handler keeps its own copy of the name, since it runs long after this function has
    // returned. It ignores the call's arguments, so a wrong argument can only be caught before it.
    static ServiceHandler named(std::string name) {
        return [name](const ServiceCall&, ServiceReply reply) { reply(bj::value(name)); };
    }

    // The table's constructor throws std::logic_error when it gets an empty ShellHandlers, so the
    // fixture could not be built without these. Each member answers with its own name; a swapped
    // pair here would make the routing test below fail.
    static ShellHandlers shell_handlers() {
        ShellHandlers h;
        h.app_framework_version = named("app_framework_version");
        h.window_close = named("window_close");
        h.window_set_min_size = named("window_set_min_size");
        h.window_set_size = named("window_set_size");
        h.window_set_focus = named("window_set_focus");
        h.window_title = named("window_title");
        h.window_is_maximized = named("window_is_maximized");
        h.window_is_fullscreen = named("window_is_fullscreen");
        h.window_is_focused = named("window_is_focused");
        h.window_is_visible = named("window_is_visible");
        h.window_is_decorated = named("window_is_decorated");
        h.window_is_resizable = named("window_is_resizable");
        h.window_scale_factor = named("window_scale_factor");
        h.window_size = named("window_size");
        h.window_position = named("window_position");
        h.window_labels = named("window_labels");
        h.dialog_message = named("dialog_message");
        h.dialog_file = named("dialog_file");
        h.keyring_set_password = named("keyring_set_password");
        h.keyring_get_password = named("keyring_get_password");
        h.keyring_delete_password = named("keyring_delete_password");
        h.opener_open_url = named("opener_open_url");
        h.clipboard_write_text = named("clipboard_write_text");
        h.process_exit = named("process_exit");
        h.process_restart = named("process_restart");
        h.window_state_save = named("window_state_save");
        h.window_state_restore = named("window_state_restore");
        return h;
    }

    /// "ok <json>" or "error <text>"; every call here answers at once.
    std::string call(std::string_view service, std::string_view command, const char* args = "{}") {
        // This text stays if the reply has not come by the time call() returns, so a late or lost
        // reply shows up as a failed comparison. The reply writes to a local variable and must
        // therefore not be kept for later.
        std::string answer = "no answer";
        // The arguments must be the text of a JSON object: parse throws on malformed text and
        // as_object on another kind of value, which fails the test.
        table_.call("main", service, command, bj::parse(args).as_object(),
                    [&](tarnwick::command_api::CommandResult result) {
                        answer = result ? "ok " + result->to_text() : "error " + result.error();
                    });
        return answer;
    }

    // Members are built in the order of their declaration, and the table takes the hub and the
    // updater in its constructor, so it has to stay last. It is also destroyed first, while both
    // still exist.
    EventHub events_{[] {}};
    UpdaterService updater_{no_updates(), nullptr};
    ServiceTable table_{events_, updater_, shell_handlers()};
};

// One row of a case table. In the routing test the answer is the bare handler name; in the other
// tests it is the whole text from call(), with its "ok " or "error " in front.
struct Case {
    const char* service;
    const char* command;
    const char* args;
    const char* answer;
};

}  // namespace

// Several commands may share one handler: inner_size and outer_size both end at window_size, ask,
// confirm and message at dialog_message, and open and save at dialog_file.
TEST_F(ServiceTableTest, EachToolkitCommandReachesItsShellHandler) {
    // A size may come as plain width and height or wrapped in "value". set_min_size also accepts
    // no size at all, or null. The set_size row uses the two limits, 0 and 100000, which are still
    // allowed; -1 and 100001 are refused in a later test.
    const Case cases[] = {
        {"app", "framework_version", "{}", "app_framework_version"},
        {"window", "close", "{}", "window_close"},
        {"window", "set_min_size", R"({"width":800,"height":600})", "window_set_min_size"},
        {"window", "set_min_size", R"({"value":{"width":800,"height":600}})",
         "window_set_min_size"},
        {"window", "set_min_size", "{}", "window_set_min_size"},
        {"window", "set_min_size", R"({"value":null})", "window_set_min_size"},
        {"window", "set_size", R"({"width":0,"height":100000})", "window_set_size"},
        {"window", "set_focus", "{}", "window_set_focus"},
        {"window", "title", "{}", "window_title"},
        {"window", "is_maximized", "{}", "window_is_maximized"},
        {"window", "is_fullscreen", "{}", "window_is_fullscreen"},
        {"window", "is_focused", "{}", "window_is_focused"},
        {"window", "is_visible", "{}", "window_is_visible"},
        {"window", "is_decorated", "{}", "window_is_decorated"},
        {"window", "is_resizable", "{}", "window_is_resizable"},
        {"window", "scale_factor", "{}", "window_scale_factor"},
        {"window", "inner_size", "{}", "window_size"},
        {"window", "outer_size", "{}", "window_size"},
        {"window", "inner_position", "{}", "window_position"},
        {"window", "outer_position", "{}", "window_position"},
        {"window", "get_all_windows", "{}", "window_labels"},
        {"dialog", "ask", R"({"message":"Sure?"})", "dialog_message"},
        {"dialog", "confirm", R"({"message":"Sure?"})", "dialog_message"},
        {"dialog", "message", R"({"message":"Done"})", "dialog_message"},
        {"dialog", "open", "{}", "dialog_file"},
        {"dialog", "save", "{}", "dialog_file"},
        {"keyring", "set_password", R"({"service":"s","user":"u","password":"p"})",
         "keyring_set_password"},
        {"keyring", "get_password", R"({"service":"s","user":"u"})", "keyring_get_password"},
        {"keyring", "delete_password", R"({"service":"s","user":"u"})", "keyring_delete_password"},
        {"opener", "open_url", R"({"url":"https://example.org/"})", "opener_open_url"},
        {"opener", "open_url", R"({"url":"mailto:a@example.org"})", "opener_open_url"},
        {"clipboard-manager", "write_text", R"({"text":""})", "clipboard_write_text"},
        {"process", "exit", "{}", "process_exit"},
        {"process", "restart", "{}", "process_restart"},
        {"window-state", "save_window_state", "{}", "window_state_save"},
        {"window-state", "restore_state", R"({"label":"main"})", "window_state_restore"},
    };
    for (const auto& c : cases) {
        // The handler's name comes back as a JSON string, hence the quotes: a close command gives
        // ok "window_close".
        EXPECT_EQ(call(c.service, c.command, c.args), std::string("ok \"") + c.answer + "\"")
            << c.service << "|" << c.command << " " << c.args;
    }
}

// None of these answers is the name of a shell handler, which shows that the calls were settled
// without one.
TEST_F(ServiceTableTest, CommandsWithoutTheToolkitAreAnsweredByTheTable) {
    // The order of the event rows matters. Listener ids count up from 1, so the two listen rows
    // give 1 and 2, and unlisten then removes the first. Closing resource 12, which no row has
    // opened, still succeeds, and a log call without a message is accepted too. The download row
    // names an update that no check has found, so it gets an error.
    const Case cases[] = {
        {"app", "version", "{}", "ok \"1.0.3\""},
        {"app", "name", "{}", "ok \"Tarnwick\""},
        {"app", "identifier", "{}", "ok \"co.quillmere.tarnwick\""},
        {"window-state", "filename", "{}", "ok \".window-state.json\""},
        {"log", "log", R"({"level":4,"message":"[Test] a warning"})", "ok null"},
        {"log", "log", "{}", "ok null"},
        {"event", "listen", R"({"event":"tab-updated"})", "ok 1"},
        {"event", "listen", R"({"event":"menu:settings/x_y-z"})", "ok 2"},
        {"event", "unlisten", R"({"eventId":1})", "ok null"},
        {"event", "emit", R"({"event":"tab-updated","payload":{"id":"a"}})", "ok null"},
        {"resources", "close", R"({"rid":12})", "ok null"},
        {"updater", "configured", "{}", "ok false"},
        {"updater", "download", R"({"rid":1})",
         "error This update is no longer known; check for updates again"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(call(c.service, c.command, c.args), c.answer) << c.service << "|" << c.command;
}

// An unknown service gives the same text as an unknown command, and the text names only the
// command: "close" exists for windows but is not found under no-such-service.
TEST_F(ServiceTableTest, UnknownServicesAndCommandsAreNotFound) {
    // The get_secret row carries a service and a user because these are checked before the
    // command's name. Without them the answer would complain of `service`, as the next test shows.
    const Case cases[] = {
        {"tray", "new", "{}", "error Command new not found"},
        {"image", "from_path", "{}", "error Command from_path not found"},
        {"window", "theme", "{}", "error Command theme not found"},
        {"app", "bundle_type", "{}", "error Command bundle_type not found"},
        {"event", "emit_to", R"({"event":"x"})", "error Command emit_to not found"},
        {"opener", "reveal_item_in_dir", "{}", "error Command reveal_item_in_dir not found"},
        {"updater", "rollback", "{}", "error Command rollback not found"},
        {"no-such-service", "close", "{}", "error Command close not found"},
        {"keyring", "get_secret", R"({"service":"s","user":"u"})",
         "error Command get_secret not found"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(call(c.service, c.command, c.args), c.answer) << c.service << "|" << c.command;
}

// A shell handler here would answer "ok" and its name, so an error text shows that the call was
// stopped before it.
TEST_F(ServiceTableTest, BadArgumentsAreRefusedBeforeAnyHandlerRuns) {
    // Arguments are checked one after the other and the first bad one is named: an empty set_size
    // complains of `width`, and one with a width complains of `height`. An event id of -1 or
    // 9007199254740992, which is 2^53, is a number but no valid id, so the text changes from
    // "expected a number" to "expected an id". The updater uses the second text even for a string.
    // A null "value" is refused by set_size although set_min_size takes it.
    const Case cases[] = {
        {"event", "listen", "{}",
         "error invalid args `event` for command `listen`: expected a string"},
        {"event", "listen", R"({"event":5})",
         "error invalid args `event` for command `listen`: expected a string"},
        {"event", "listen", R"({"event":"no spaces"})", "error invalid event name `no spaces`"},
        {"event", "emit", R"({"event":""})", "error invalid event name ``"},
        {"event", "unlisten", "{}",
         "error invalid args `eventId` for command `unlisten`: expected a number"},
        {"event", "unlisten", R"({"eventId":-1})",
         "error invalid args `eventId` for command `unlisten`: expected an id"},
        {"event", "unlisten", R"({"eventId":9007199254740992})",
         "error invalid args `eventId` for command `unlisten`: expected an id"},
        {"store", "load", "{}", "error invalid args `path` for command `load`: expected a string"},
        {"store", "get_store", R"({"path":"../escape.json"})",
         "error Invalid store path: ../escape.json"},
        {"store", "get", R"({"rid":"1","key":"k"})",
         "error invalid args `rid` for command `get`: expected a number"},
        // The store is looked up before its key is checked.
        {"store", "get", R"({"rid":999})", "error The store is not open"},
        {"store", "save", R"({"rid":999})", "error The store is not open"},
        {"resources", "close", "{}",
         "error invalid args `rid` for command `close`: expected a number"},
        {"window", "set_size", "{}",
         "error invalid args `width` for command `set_size`: expected a number"},
        {"window", "set_size", R"({"width":10})",
         "error invalid args `height` for command `set_size`: expected a number"},
        {"window", "set_size", R"({"width":-1,"height":5})", "error invalid size"},
        {"window", "set_size", R"({"value":{"width":100001,"height":5}})", "error invalid size"},
        {"window", "set_size", R"({"value":null})",
         "error invalid args `width` for command `set_size`: expected a number"},
        {"window", "set_min_size", R"({"value":{"width":1}})",
         "error invalid args `height` for command `set_min_size`: expected a number"},
        {"dialog", "ask", "{}",
         "error invalid args `message` for command `ask`: expected a string"},
        {"dialog", "message", R"({"message":null})",
         "error invalid args `message` for command `message`: expected a string"},
        {"keyring", "set_password", "{}",
         "error invalid args `service` for command `set_password`: expected a string"},
        {"keyring", "get_password", R"({"service":"s"})",
         "error invalid args `user` for command `get_password`: expected a string"},
        {"keyring", "set_password", R"({"service":"s","user":"u"})",
         "error invalid args `password` for command `set_password`: expected a string"},
        // The key ring's service and user are checked before the command is looked up.
        {"keyring", "get_secret", "{}",
         "error invalid args `service` for command `get_secret`: expected a string"},
        {"opener", "open_url", "{}",
         "error invalid args `url` for command `open_url`: expected a string"},
        {"opener", "open_url", R"({"url":"file:///etc/passwd"})",
         "error Not allowed to open url file:///etc/passwd"},
        {"opener", "open_url", R"J({"url":"javascript:alert(1)"})J",
         "error Not allowed to open url javascript:alert(1)"},
        {"clipboard-manager", "write_text", R"({"text":7})",
         "error invalid args `text` for command `write_text`: expected a string"},
        {"window-state", "restore_state", "{}",
         "error invalid args `label` for command `restore_state`: expected a string"},
        {"updater", "install", R"({"rid":"1"})",
         "error invalid args `rid` for command `install`: expected an id"},
    };
    for (const auto& c : cases) {
        // The arguments are part of the failure message because the same command stands in several
        // rows.
        EXPECT_EQ(call(c.service, c.command, c.args), c.answer)
            << c.service << "|" << c.command << " " << c.args;
    }
}

// Follows one store from loading to the closing of its window. The steps build on each other: a
// handle from load, changes through it, a second handle to the same path, then the closing of the
// first handle and at last of the window.
TEST_F(ServiceTableTest, AStoreHandleReadsAndWritesItsFileUntilItsWindowCloses) {
    ScopedTempDir dir;
    // Points the data folder at the temporary one, so that settings.json is not looked for among
    // the user's own files. Being declared after dir, it is destroyed before the folder goes away.
    ScopedEnv data("XDG_DATA_HOME", dir.path().string());
    // Drops the leading "ok " to leave the bare handle number. An error text would lose three
    // letters as well and then fail the check on the next line.
    const std::string rid = call("store", "load", R"({"path":"settings.json"})").substr(3);
    ASSERT_EQ(rid, "1");
    // Puts the handle in front of further members. The rest must be empty or begin with a comma:
    // ,"key":"a" with handle 1 gives {"rid":1,"key":"a"}.
    auto with_rid = [&](std::string rest) { return "{\"rid\":" + rid + rest + "}"; };
    // These rows are one sequence and cannot be reordered. get answers a pair of value and
    // presence, so a missing key gives [null,false]. Setting b without a value stores null, and
    // has still finds it. The save comes before b is deleted, so reload brings b back from the
    // file; a second delete of b answers false because the first one removed it. After reset no
    // entry is left.
    const Case cases[] = {
        {"store", "get", "{\"key\":\"a\"}", "ok [null,false]"},
        {"store", "get", "", "error invalid args `key` for command `get`: expected a string"},
        {"store", "set", "{\"key\":\"a\",\"value\":{\"n\":1}}", "ok null"},
        {"store", "set", "{\"key\":\"b\"}", "ok null"},
        {"store", "get", "{\"key\":\"a\"}", "ok [{\"n\":1},true]"},
        {"store", "has", "{\"key\":\"b\"}", "ok true"},
        {"store", "keys", "", "ok [\"a\",\"b\"]"},
        {"store", "values", "", "ok [{\"n\":1},null]"},
        {"store", "entries", "", "ok [[\"a\",{\"n\":1}],[\"b\",null]]"},
        {"store", "length", "", "ok 2"},
        {"store", "save", "", "ok null"},
        {"store", "delete", "{\"key\":\"b\"}", "ok true"},
        {"store", "delete", "{\"key\":\"b\"}", "ok false"},
        {"store", "reload", "", "ok null"},
        {"store", "has", "{\"key\":\"b\"}", "ok true"},
        {"store", "reset", "", "ok null"},
        {"store", "length", "", "ok 0"},
        {"store", "clear", "", "ok null"},
    };
    for (const auto& c : cases) {
        // The key and value go after the handle.
        std::string rest = c.args;
        // Cuts the outer braces off and puts a comma in front: {"key":"a"} has 11 characters, and
        // the 9 from index 1 on are "key":"a". Empty arguments stay empty, so that no stray comma
        // follows the handle.
        if (!rest.empty())
            rest = "," + rest.substr(1, rest.size() - 2);
        EXPECT_EQ(call(c.service, c.command, with_rid(rest).c_str()), c.answer)
            << c.command << " " << rest;
    }
    // Asks for the same path while the first handle is still open, and gets a handle of its own.
    const std::string other = call("store", "get_store", R"({"path":"settings.json"})").substr(3);
    // Closing one handle ends only that one. The next two calls show it: the first handle is
    // refused, while the other still reaches the store, which is empty after the clear above.
    EXPECT_EQ(call("resources", "close", with_rid("").c_str()), "ok null");
    EXPECT_EQ(call("store", "length", with_rid("").c_str()), "error The store is not open");
    EXPECT_EQ(call("store", "length", ("{\"rid\":" + other + "}").c_str()), "ok 0");
    // The second handle was not closed by a call, so the refusal that follows comes from the
    // closing of the window that owned it.
    table_.window_closed("main");
    EXPECT_EQ(call("store", "length", ("{\"rid\":" + other + "}").c_str()),
              "error The store is not open");
}

// Runs the whole way of an event, from listen and emit in the table to the batch that the hub
// holds for the window.
TEST_F(ServiceTableTest, AnEmittedEventReachesTheWindowThatListens) {
    EXPECT_EQ(call("event", "listen", R"({"event":"tab-updated"})"), "ok 1");
    // The window has to be marked as waiting and be a listener before the batch is taken, so both
    // steps come ahead of the emit.
    events_.set_waiting("main");
    EXPECT_EQ(call("event", "emit", R"({"event":"tab-updated","payload":{"id":"a"}})"), "ok null");
    auto batch = events_.take_if_waiting("main");
    ASSERT_TRUE(batch);
    // Looks only for the event's name, so the exact layout of a batch can change without touching
    // this test.
    EXPECT_NE(batch->find("tab-updated"), std::string::npos) << *batch;
}

// Ties two lists together: a command added to the table also needs its key, "plugin:" followed by
// the command, among those granted to the windows.
TEST(ServiceTable, EveryRowIsACommandTheWindowsAreGranted) {
    auto commands = ServiceTable::commands();
    // A fixed count makes a dropped or added row show up here, even when its permission is right.
    // It has to be changed together with the table.
    EXPECT_EQ(commands.size(), 60u);
    for (const auto& command : commands)
        EXPECT_TRUE(is_granted_key("plugin:" + command)) << command;
}

// The hub and the updater are valid here, so the throw can only come from the unset handlers. A
// gap is thus found when the table is built and not at the first call that needs the handler.
TEST(ServiceTable, AMissingShellHandlerIsRefusedAtConstruction) {
    EventHub events{[] {}};
    UpdaterService updater{no_updates(), nullptr};
    EXPECT_THROW(ServiceTable(events, updater, ShellHandlers{}), std::logic_error);
}

// Options of the wrong type are passed over one by one and do not make the whole request fail.
TEST(ServiceArgs, AFileDialogRequestKeepsTheOptionsItUnderstands) {
    // Of the three filters, "junk" is dropped because it is no object, which leaves two. In the
    // first, the number 7 is skipped and the other extensions become the patterns *.log and *.txt.
    // The last has neither a name nor an extension and is still kept, with both empty.
    auto request = file_dialog_request(bj::parse(R"({
        "title": "Import", "multiple": true, "directory": "yes", "defaultPath": "/tmp/a.log",
        "filters": [{"name": "Logs", "extensions": ["log", 7, "txt"]}, "junk", {"extensions": []}]
    })")
                                           .as_object(),
                                       "open");
    EXPECT_EQ(request.title, "Import");
    EXPECT_FALSE(request.save);
    EXPECT_TRUE(request.multiple);
    EXPECT_FALSE(request.directory);  // only a boolean true counts
    EXPECT_EQ(request.default_path, "/tmp/a.log");
    ASSERT_EQ(request.filters.size(), 2u);
    EXPECT_EQ(request.filters[0].name, "Logs");
    EXPECT_EQ(request.filters[0].patterns, (std::vector<std::string>{"*.log", "*.txt"}));
    EXPECT_EQ(request.filters[1].name, "");
    EXPECT_TRUE(request.filters[1].patterns.empty());

    // The second argument, the command's name, decides whether this is a save dialog. It also
    // overrides "multiple", which was honoured for "open" above.
    auto save = file_dialog_request(bj::parse(R"({"multiple": true})").as_object(), "save");
    EXPECT_TRUE(save.save);
    EXPECT_FALSE(save.multiple);  // a save dialog names one file
    EXPECT_EQ(save.title, "");
    EXPECT_FALSE(save.default_path);
}

// The result has two layers. The outer one says whether the arguments were acceptable, the inner
// one whether they hold a size; null passes the first and leaves the second empty.
TEST(ServiceArgs, AMinimumSizeOfNullLiftsTheMinimum) {
    auto lifted = requested_window_size(bj::parse(R"({"value":null})").as_object(), "set_min_size");
    ASSERT_TRUE(lifted);
    EXPECT_FALSE(*lifted);
    auto size = requested_window_size(
        bj::parse(R"({"value":{"width":800.7,"height":600}})").as_object(), "set_min_size");
    // Both layers must be checked before the size is read through them.
    ASSERT_TRUE(size && *size);
    // The fraction is cut off and not rounded: 800.7 becomes 800, where rounding would give 801.
    EXPECT_EQ((*size)->width, 800);
    EXPECT_EQ((*size)->height, 600);
}
