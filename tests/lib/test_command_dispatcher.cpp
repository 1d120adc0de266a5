/*
 * Drives the command table and dispatcher from a command name and JSON arguments to the reply,
 * which arrives through a callback. The fixture replaces the worker threads with a queue that the
 * test empties or drops by hand, so a test can tell what happens during the dispatch from what
 * waits for a task. Expected answers are compared as whole strings, which fixes the wording of
 * errors as well as their cause. The last test swaps the queue for a real runtime and several
 * calling threads. Throughout, the rule under test is that one call gives exactly one reply.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <deque>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "command_api/command_services.hpp"
#include "lib/command_dispatcher.hpp"
#include "lib/command_table.hpp"
#include "lib/runtime_runner.hpp"
#include "log_store.hpp"
#include "runtime/runtime.hpp"

namespace tarnwick::lib {
namespace {

using namespace tarnwick::command_api;

// Holds spawned tasks until the test runs or drops them.
class HeldRunner final : public AsyncRunner {
  public:
    void spawn(std::function<void()> task) override { tasks.push_back(std::move(task)); }
    void run_all() {
        // The queue is looked at again after each task, so a task that spawns another has it run
        // in the same call. Each task is moved out and popped before it runs, which leaves the
        // queue consistent if it grows meanwhile.
        while (!tasks.empty()) {
            auto t = std::move(tasks.front());
            tasks.pop_front();
            t();
        }
    }
    std::deque<std::function<void()>> tasks;
};

// Keeps replies in the order they arrive, which need not be the order of the calls. The callback
// holds a pointer to this object, so it must stay in place until each task holding the callback
// has run or been dropped.
struct Replies {
    std::vector<CommandResult> results;
    ReplyFn fn() {
        return [this](CommandResult r) { results.push_back(std::move(r)); };
    }
};

// Flattens a result to one line so that success, value and error text are compared together: a
// null value gives "ok null", an error "no" gives "error no".
std::string text_of(const CommandResult& r) {
    return r ? "ok " + boost::json::serialize(r->to_value()) : "error " + r.error();
}

class Dispatch : public ::testing::Test {
  protected:
    // Makes synchronous and queued commands look alike: it dispatches as window "main", runs
    // whatever was queued, then hands back the first reply. The queue is empty before the local
    // replies object goes away, so no task is left with a dangling callback. With no reply at all
    // it returns an error of its own rather than reading an empty vector.
    CommandResult call(std::string_view name, std::string_view args_json) {
        Replies replies;
        dispatcher.dispatch(name, boost::json::parse(args_json), "main", replies.fn());
        runner.run_all();
        EXPECT_EQ(replies.results.size(), 1u) << name;
        return replies.results.empty() ? CommandResult(Err{std::string("no reply")})
                                       : std::move(replies.results.front());
    }

    // Members are built in this order, so the services and the runner exist before the dispatcher
    // takes them. Tests fill in services after that, and the dispatcher sees the change on its
    // next call.
    CommandServices services;
    HeldRunner runner;
    CommandDispatcher dispatcher{services, runner};
};

TEST(CommandTable, HoldsEveryCommandOnceWithItsMode) {
    std::set<std::string_view> names;
    int sync = 0;
    for (const auto& e : all_commands()) {
        EXPECT_TRUE(names.insert(e.name).second) << e.name;
        // Name lengths from 8 to 34 are accepted, both ends included, and the loop below allows
        // just lowercase letters and underscores. A new command outside these limits needs the
        // limits changed too.
        EXPECT_GE(e.name.size(), 8u) << e.name;
        EXPECT_LE(e.name.size(), 34u) << e.name;
        for (char ch : e.name)
            EXPECT_TRUE((ch >= 'a' && ch <= 'z') || ch == '_') << e.name;
        if (e.mode != Mode::Async)  // offloaded ones are synchronous by contract
            ++sync;
        // Compares addresses, not names: the lookup must return this very table entry, so a second
        // entry under the same name could not pass.
        EXPECT_EQ(find_command(e.name), &e) << e.name;
    }
    // Both totals change with the table. With 121 names and 52 entries that are not Async, 69 are
    // Async; adding an Offloaded command raises both numbers, adding an Async one just the first.
    EXPECT_EQ(names.size(), 121u);
    EXPECT_EQ(sync, 52);
}

// Takes an Answer to call instead of returning a result, the form of body whose reply may come
// after the body has returned.
void answer_later_body(CommandCall&, Answer answer) {
    answer(boost::json::value("later"));
}

TEST(CommandTable, OnlyCommandsThatRunOnAWorkerAnswerLater) {
    // The throw comes while the entry is being built, before any call is made, so a wrong pairing
    // of body and mode shows up when the table is set up and not at the first use.
    EXPECT_THROW(command<&answer_later_body>("answers_later", Mode::Sync), std::logic_error);
    for (const Mode mode : {Mode::Async, Mode::Offloaded}) {
        const CommandEntry entry = command<&answer_later_body>("answers_later", mode);
        EXPECT_TRUE(entry.available);
    }
}

TEST(CommandTable, NameLookupIsExact) {
    // Near misses of real names: a changed last letter, other case, a space at either end, a name
    // cut short and the empty string. None may be trimmed, folded or matched by prefix.
    for (const char* name : {"get_logz", "Get_logs", "get_logs ", " get_logs", "get_log", "",
                             "plugin:opener|open_path", "generate_test_logs", "GET_LOGS"}) {
        EXPECT_EQ(find_command(name), nullptr) << '"' << name << '"';
    }
    EXPECT_NE(find_command("get_logs"), nullptr);
    EXPECT_NE(find_command("list_grok_pattern_pack_summaries"), nullptr);
}

TEST_F(Dispatch, UnknownNamesAreAnsweredNotFound) {
    // The name comes back exactly as it was sent, capital letter included, and the failure is an
    // ordinary reply instead of an exception.
    EXPECT_EQ(text_of(call("get_logz", "{}")), "error Command get_logz not found");
    EXPECT_EQ(text_of(call("Get_logs", "{}")), "error Command Get_logs not found");
}

// One call and its full expected reply as text_of prints it, with the "ok " or "error " prefix.
// The label appears in the failure message, since many rows share a command.
struct CallCase {
    const char* label;
    const char* command;
    const char* args;
    const char* answer;
};

// Binding stops at the first argument that fails; a command whose body is not
// in this build binds and then says so, which shows its arguments bound.
const CallCase kCallCases[] = {
    {"identifier missing", "get_pipeline", "{}",
     "error invalid args `id` for command `get_pipeline`: command get_pipeline missing required "
     "key id"},
    {"identifier malformed", "get_pipeline", R"({"id":"abc"})",
     "error invalid args `id` for command `get_pipeline`: invalid value: string \"abc\", expected "
     "a UUID string"},
    {"identifier as text for exports", "cmd_export_pipeline", R"({"id":"abc"})",
     "error Invalid pipeline ID: invalid length: expected 36 characters (or 32 without hyphens, "
     "38 in braces, 45 after \"urn:uuid:\"), found 3"},
    {"optional arguments absent", "create_tab", R"({"tabId":"t1"})",
     "error TabManager not initialized"},
    {"count out of range", "create_tab", R"({"tabId":"t1","maxLogs":-1})",
     "error invalid args `maxLogs` for command `create_tab`: invalid value: integer `-1`, expected "
     "u64"},
    {"count with a fraction", "create_tab", R"({"tabId":"t1","maxLogs":10.5})",
     "error invalid args `maxLogs` for command `create_tab`: invalid type: floating point `10.5`, "
     "expected u64"},
    {"first argument reported", "test_processor_pattern", "{}",
     "error invalid args `processorType` for command `test_processor_pattern`: command "
     "test_processor_pattern missing required key processorType"},
    {"optional pattern of the config test", "test_processor_config",
     R"({"processorType":"grok","testInput":"x"})", "error Grok parser requires a pattern"},
    {"required pattern of the pattern test", "test_processor_pattern",
     R"({"processorType":"grok","input":"x"})",
     "error invalid args `pattern` for command `test_processor_pattern`: command "
     "test_processor_pattern missing required key pattern"},
    {"port too large", "start_mcp_server", R"({"port":70000})",
     "error invalid args `port` for command `start_mcp_server`: invalid value: integer `70000`, "
     "expected u16"},
    {"port as a string", "start_mcp_server", R"({"port":"3100"})",
     "error invalid args `port` for command `start_mcp_server`: invalid type: string \"3100\", "
     "expected u16"},
    {"second port after the first", "restart_listeners", R"({"tcpPort":9000})",
     "error invalid args `udpPort` for command `restart_listeners`: command restart_listeners "
     "missing required key udpPort"},
    {"bindAddress key", "check_port_available", R"({"port":9000,"protocol":"tcp","bindAddress":5})",
     "error invalid args `bindAddress` for command `check_port_available`: invalid type: integer "
     "`5`, expected a string"},
    {"text null", "set_tab_name", R"({"tabId":null,"name":"x"})",
     "error invalid args `tabId` for command `set_tab_name`: invalid type: null, expected a "
     "string"},
    {"text missing", "set_tab_name", "{}",
     "error invalid args `tabId` for command `set_tab_name`: command set_tab_name missing "
     "required key tabId"},
    {"later arguments unread", "toggle_tab_pin", R"({"tabId":7})",
     "error invalid args `tabId` for command `toggle_tab_pin`: invalid type: integer `7`, "
     "expected a string"},
    {"flag missing", "clear_tab_logs", R"({"tabId":"t"})",
     "error invalid args `keepPinned` for command `clear_tab_logs`: command clear_tab_logs "
     "missing required key keepPinned"},
    {"flag as a string", "clear_tab_logs", R"({"tabId":"t","keepPinned":"true"})",
     "error invalid args `keepPinned` for command `clear_tab_logs`: invalid type: string "
     "\"true\", expected a boolean"},
    {"missing before mistyped", "set_tab_pipe_logs", R"({"enabled":"yes"})",
     "error invalid args `tabId` for command `set_tab_pipe_logs`: command set_tab_pipe_logs "
     "missing required key tabId"},
    {"all optional", "query_logs_window", "{}",
     "error Command query_logs_window is not available yet: the global log store is not running"},
    {"message field required", "aggregate_fields", R"({"tabId":"t1"})",
     "error invalid args `messageField` for command `aggregate_fields`: command aggregate_fields "
     "missing required key messageField"},
    {"no tab id", "aggregate_fields", R"({"messageField":"message"})", "ok {}"},
    {"optional count negative", "get_unparsed_logs", R"({"tabId":"t","limit":-1})",
     "error invalid args `limit` for command `get_unparsed_logs`: invalid value: integer `-1`, "
     "expected u64"},
    {"optional count null", "get_unparsed_logs", R"({"tabId":"t","limit":null})",
     "error TabManager not initialized"},
    {"optional texts null", "update_tab_marker",
     R"({"tabId":"t","markerId":"m","label":null,"color":null})",
     "error TabManager not initialized"},
    {"optional flag mistyped", "list_monospace_fonts", R"({"forceRefresh":"yes"})",
     "error invalid args `forceRefresh` for command `list_monospace_fonts`: invalid type: string "
     "\"yes\", expected a boolean"},
    {"seconds zero", "set_aggregation_interval", R"({"seconds":0})",
     "error Command set_aggregation_interval is not available yet: no aggregation is running"},
    {"seconds negative", "set_aggregation_interval", R"({"seconds":-5})",
     "error invalid args `seconds` for command `set_aggregation_interval`: invalid value: "
     "integer `-5`, expected u64"},
    {"list element", "set_tab_order", R"({"order":["a",1]})",
     "error invalid args `order` for command `set_tab_order`: invalid type: integer `1`, expected "
     "a string"},
    {"record not an object", "add_tab_source", R"({"tabId":"t","sourceType":"tcp"})",
     "error invalid args `sourceType` for command `add_tab_source`: invalid type: string \"tcp\", "
     "expected internally tagged enum LogSourceType"},
    {"json value of any kind", "call_mcp_test_tool", R"({"toolName":"x","arguments":5})",
     "error Command call_mcp_test_tool is not available yet: the application state is not running"},
    {"extra keys ignored", "close_tab", R"({"tabId":"t1","foo":1})",
     "error TabManager not initialized"},
    {"number with a fraction", "open_child_window",
     R"({"label":"l","url":"/x","title":"t","width":800.5,"height":600})",
     "error Command open_child_window needs a window, and this backend runs without one"},
    {"binding error before the fixed failure", "detect_log_format_ai", "{}",
     "error invalid args `logSamples` for command `detect_log_format_ai`: command "
     "detect_log_format_ai missing required key logSamples"},
    {"fixed failure", "infer_grok_pattern_ai", R"({"logSamples":["a"]})",
     "error Apple Intelligence is disabled in this build"},
    {"system info", "get_system_info", R"([1,2])",
     R"(ok {"arch":"x86_64","os":"linux","build_number":"459","build_commit":"ff729cb"})"},
    {"debug build", "is_debug_build", "null", "ok false"},
    {"app store build", "is_appstore_build", "{}", "ok false"},
    {"provider settings without a provider", "verify_llm_connection", R"({"llmConfig":{}})",
     "error invalid args `llmConfig` for command `verify_llm_connection`: missing field "
     "`provider`"},
    {"an answer later needs the runtime", "verify_llm_connection",
     R"({"llmConfig":{"provider":"openai"}})",
     "error Command verify_llm_connection is not available yet: the application state is not "
     "running"},
    {"a detection run needs the stores", "trigger_auto_detect", R"({"tabId":"t"})",
     "error Command trigger_auto_detect is not available yet: the application state is not "
     "running"},
    {"apple intelligence", "check_apple_intelligence_available", "{}",
     R"(ok {"available":false,"reason":"Apple Intelligence is currently disabled"})"},
};

// The services stay empty for all rows, so "not initialized" or "not available yet" proves that
// the arguments were accepted first. For example, port 70000 is above 65535, the largest u16, and
// is refused while binding, whereas seconds 0 fits u64 and gets as far as the missing aggregation.
// A null for an optional argument binds just as an absent one does, but a null for a required text
// is an error.
TEST_F(Dispatch, BindsArgumentsAsDeclared) {
    for (const auto& c : kCallCases)
        EXPECT_EQ(text_of(call(c.command, c.args)), c.answer) << c.label;
}

TEST_F(Dispatch, BytesPayloadFailsOnTheFirstJsonArgumentOnly) {
    Replies replies;
    // This call is queued and the next one answers at once, so the replies arrive in the opposite
    // order to the calls.
    dispatcher.dispatch_bytes("get_pipeline", "main", replies.fn());
    dispatcher.dispatch_bytes("get_system_info", "main", replies.fn());
    runner.run_all();
    // The synchronous one answers at once, the asynchronous one from its task.
    ASSERT_EQ(replies.results.size(), 2u);
    // The system information command reads no argument, so the kind of payload makes no difference
    // to it.
    EXPECT_TRUE(replies.results[0]);
    EXPECT_EQ(text_of(replies.results[1]),
              "error invalid args `id` for command `get_pipeline`: command get_pipeline expected "
              "a value for key id but the IPC call used a bytes payload");
}

TEST_F(Dispatch, SynchronousCommandsAnswerBeforeReturning) {
    Replies replies;
    dispatcher.dispatch("is_debug_build", nullptr, "main", replies.fn());
    // The empty object lacks the tab id, so this reply is a binding error. It still has to come
    // before dispatch returns, as a success would.
    dispatcher.dispatch("set_tab_name", boost::json::object(), "main", replies.fn());
    EXPECT_EQ(replies.results.size(), 2u);
    // An empty queue shows that neither command went through the runner, which the count of
    // replies alone would not prove if a runner ran its tasks at once.
    EXPECT_TRUE(runner.tasks.empty());
}

TEST_F(Dispatch, AsynchronousCommandsBindAndAnswerOnTheRunner) {
    Replies replies;
    // The id is missing, yet the error is not reported during the dispatch: binding is part of the
    // queued task. That is why no reply is expected until the queue runs.
    dispatcher.dispatch("get_pipeline", boost::json::object(), "main", replies.fn());
    dispatcher.dispatch("check_apple_intelligence_available", nullptr, "main", replies.fn());
    EXPECT_TRUE(replies.results.empty());
    ASSERT_EQ(runner.tasks.size(), 2u);
    runner.run_all();
    ASSERT_EQ(replies.results.size(), 2u);
    // The queue runs first in, first out, so index 0 is the binding error and index 1 the
    // successful check.
    EXPECT_FALSE(replies.results[0]);
    EXPECT_TRUE(replies.results[1]);
}

TEST_F(Dispatch, TaskDroppedUnrunStillAnswersOnce) {
    Replies replies;
    dispatcher.dispatch("detect_log_format_ai", boost::json::object(), "main", replies.fn());
    // Destroying the queued task is what sends the reply here. The arguments lack a required key,
    // but the expected text is not a binding error, which shows that the task never started.
    runner.tasks.clear();
    ASSERT_EQ(replies.results.size(), 1u);
    EXPECT_EQ(text_of(replies.results[0]),
              "error Command detect_log_format_ai ended without an answer");
}

// Gives the dispatcher one window method for each way a body can end: a standard exception, a
// library exception, a returned error, and success with or without a useful value. It also records
// the label passed in, so a test can check which window a command was applied to.
class ThrowingWindows final : public WindowHost {
  public:
    CommandResult center_window(std::string_view label, double, double) override {
        seen_label = std::string(label);
        throw std::runtime_error("boom");
    }
    // The default JSON value is null, so as_object throws and the return never completes. This
    // yields a genuine library exception rather than one made up for the test.
    CommandResult open_child_window(std::string_view, std::string_view, std::string_view, double,
                                    double) override {
        // A library fault, whose text names the library's source line.
        return boost::json::value(boost::json::value().as_object());
    }
    CommandResult close_child_window(std::string_view) override { return Err{std::string("no")}; }
    CommandResult focus_child_window(std::string_view) override {
        return boost::json::value(nullptr);
    }
    CommandResult save_window_state(std::string_view label) override {
        seen_label = std::string(label);
        return boost::json::value(nullptr);
    }
    CommandResult restore_window_state(std::string_view) override {
        return boost::json::value(true);
    }
    std::string seen_label;
};

TEST_F(Dispatch, FailingBodyAnswersOnceWithItsError) {
    ThrowingWindows windows;
    // The host is a local object that the services merely point to, so each command using it has
    // to finish inside this test.
    services.windows = &windows;
    Replies replies;
    // Dispatched directly because call() always passes "main", and the reply is checked without
    // running the queue. The label "child-1" must reach the host as the calling window, since the
    // arguments carry no label.
    dispatcher.dispatch("center_window", boost::json::parse(R"({"widthRatio":1,"heightRatio":1})"),
                        "child-1", replies.fn());
    ASSERT_EQ(replies.results.size(), 1u);
    EXPECT_EQ(text_of(replies.results[0]), "error Command center_window failed: boom");
    EXPECT_EQ(windows.seen_label, "child-1");
    // Its message, without the library's note of where it was raised.
    EXPECT_EQ(text_of(call("open_child_window",
                           R"({"label":"c","title":"t","url":"/x","width":1,"height":1})")),
              "error Command open_child_window failed: not an object");
    // An error the host returns is passed on unchanged, while a thrown one gets the "Command ...
    // failed:" prefix.
    EXPECT_EQ(text_of(call("close_child_window", R"({"label":"x"})")), "error no");
    EXPECT_EQ(text_of(call("save_window_state", "{}")), "ok null");
    // The last recorded label was "child-1", so "main" proves that the label follows the window of
    // each call and is not kept from an earlier one.
    EXPECT_EQ(windows.seen_label, "main");
}

TEST_F(Dispatch, LogAndPinCommandsWaitForTheGlobalStoreThenReadIt) {
    EXPECT_EQ(text_of(call("get_logs", "{}")),
              "error Command get_logs is not available yet: the global log store is not running");
    log_store::LogStore store(5000);
    // From here on the same commands find a store, without a new dispatcher. The error expected
    // above therefore depends on the state at the time of the call.
    services.global_log_store = &store;
    EXPECT_EQ(text_of(call("get_logs", "{}")), "ok []");
    const auto [id, truncated] = store.add_log(boost::json::parse(R"({"b":1,"a":"x"})"));
    (void)truncated;
    const auto logs = call("get_logs", "{}");
    ASSERT_TRUE(logs);
    ASSERT_EQ(logs->to_value().as_array().size(), 1u);
    EXPECT_EQ(logs->to_value().as_array()[0].at("id"), boost::json::value(id));
    // Both commands must give the same text for the same store, and the second accepts null in
    // place of an arguments object.
    EXPECT_EQ(text_of(logs), text_of(call("sync_logs", "null")));

    // Pastes the generated id between two raw strings; an id of abc would give {"logId":"abc"}.
    // The id is inserted without escaping, so it must not contain quotes or backslashes.
    const std::string pin = R"({"logId":")" + id + R"("})";
    EXPECT_EQ(text_of(call("toggle_pin", pin)), "ok true");
    EXPECT_EQ(text_of(call("toggle_pin", pin)), "ok false");
    // An id that belongs to no stored entry can still be pinned. The real id was pinned and then
    // unpinned, so this one is alone in the list read next.
    EXPECT_EQ(text_of(call("toggle_pin", R"({"logId":"log-none"})")), "ok true");
    EXPECT_EQ(text_of(call("get_pinned_ids", "{}")), R"(ok ["log-none"])");
    EXPECT_EQ(text_of(call("clear_all_pins", "{}")), "ok null");
    EXPECT_EQ(text_of(call("get_pinned_ids", "{}")), "ok []");
    EXPECT_EQ(text_of(call("toggle_pin", "{}")),
              "error invalid args `logId` for command `toggle_pin`: command toggle_pin missing "
              "required key logId");
}

TEST(DispatchOnWorkers, EveryCallIsAnsweredExactlyOnce) {
    CommandServices services;
    // The counters live outside the block below, so they outlive the runtime and any callback that
    // writes to them. The vector has its full size from the start and is never resized while
    // threads use it.
    std::atomic<int> answers{0};
    std::mutex mutex;
    std::vector<int> per_call(400, 0);
    {
        // The runner uses the runtime and the dispatcher uses the runner, so they are declared in
        // that order and destroyed in reverse.
        runtime::Runtime runtime(runtime::RuntimeOptions{4, 1});
        RuntimeRunner runner(runtime);
        CommandDispatcher dispatcher(services, runner);
        std::vector<std::thread> callers;
        for (int t = 0; t < 4; ++t) {
            callers.emplace_back([&, t] {
                for (int i = 0; i < 100; ++i) {
                    // Gives each call its own slot: thread 2 at step 34 gets 234, and since 34 % 3
                    // is 1 it asks for is_debug_build. The other remainders pick a different
                    // command and a name that does not exist.
                    const int id = t * 100 + i;
                    const char* name = i % 3 == 0   ? "infer_grok_pattern_ai"
                                       : i % 3 == 1 ? "is_debug_build"
                                                    : "no_such_command";
                    dispatcher.dispatch(name, boost::json::object(), "main",
                                        [&, id](CommandResult) {
                                            // Replies may arrive on calling threads and workers at
                                            // the same time. The lock protects the vector's plain
                                            // integers; the atomic total would not need it.
                                            std::lock_guard lock(mutex);
                                            ++per_call[static_cast<std::size_t>(id)];
                                            ++answers;
                                        });
                }
            });
        }
        // Joining first means that no thread is still dispatching when the runtime shuts down, so
        // the test covers tasks left over and not calls made too late.
        for (auto& c : callers)
            c.join();
        // Dropping what has not run yet answers it all the same.
        runtime.shutdown();
    }
    // The total alone could hide one lost reply behind one sent twice, so each slot is checked as
    // well.
    EXPECT_EQ(answers.load(), 400);
    for (int n : per_call)
        EXPECT_EQ(n, 1);
}

}  // namespace
}  // namespace tarnwick::lib
