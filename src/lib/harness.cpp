#include "lib/harness.hpp"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <boost/json/parse.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include "lib/command_dispatcher.hpp"
#include "lib/command_services.hpp"
#include "lib/logging.hpp"
#include "lib/runtime_runner.hpp"
#include "lib/startup.hpp"
#include "log_store.hpp"
#include "runtime/runtime.hpp"
#include "settings.hpp"
#include "source_manager.hpp"
#include "storage/parser_state.hpp"
#include "tabs/manager.hpp"
#include "util/json_writer.hpp"

namespace tarnwick::lib {

namespace {

// The label of the one, imaginary, window of the harness.
constexpr std::string_view kWindowLabel = "main";

class PendingCount {
  public:
    void add() {
        std::lock_guard lock(mutex_);
        ++count_;
    }
    void done() {
        std::lock_guard lock(mutex_);
        if (--count_ == 0)
            idle_.notify_all();
    }
    void wait_idle() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return count_ == 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable idle_;
    std::size_t count_ = 0;
};

struct Request {
    std::string cmd;
    boost::json::value args;
    std::string id_json;
};

Result<Request, std::string> read_request(std::string_view line) {
    boost::system::error_code ec;
    boost::json::value v = boost::json::parse(line, ec);
    if (ec)
        return Err{"invalid request: " + ec.message()};
    if (!v.is_object())
        return Err{std::string("invalid request: expected a JSON object")};
    auto& obj = v.get_object();
    Request req;
    if (auto* id = obj.if_contains("id"))
        req.id_json = json::to_text(*id);
    auto* cmd = obj.if_contains("cmd");
    if (!cmd || !cmd->is_string())
        return Err{std::string("invalid request: \"cmd\" must be a string")};
    req.cmd = std::string(cmd->get_string());
    if (auto* args = obj.if_contains("args"))
        req.args = std::move(*args);
    else
        req.args = boost::json::object();
    return req;
}

}  // namespace

void LineEventSink::emit(std::string_view name, event::Payload payload_json) {
    std::string line;
    json::Writer w(line);
    w.begin_object();
    w.key("event");
    w.string(name);
    w.key("payload");
    if (payload_json && !payload_json->empty())
        w.raw(*payload_json);
    else
        w.null();
    w.end_object();
    out_.write(std::move(line), LineKind::Event);
}

std::string reply_line(std::string_view id_json, const CommandResult& result) {
    std::string line;
    json::Writer w(line);
    w.begin_object();
    if (!id_json.empty()) {
        w.key("id");
        w.raw(id_json);
    }
    w.key("ok");
    w.boolean(result.has_value());
    if (result) {
        w.key("value");
        w.value(*result);
    } else {
        w.key("error");
        w.string(result.error());
    }
    w.end_object();
    return line;
}

namespace {

// Standard output carries the protocol, so log records go to standard error,
// at the level LOG_LEVEL names (warn by default, as in the application).
void log_to_standard_error() {
    auto logger = std::make_shared<spdlog::logger>(
        "tarnwick", std::make_shared<spdlog::sinks::stderr_sink_mt>());
    logger->set_formatter(make_log_formatter());
    auto level = spdlog::level::warn;
    if (const char* name = std::getenv("LOG_LEVEL"); name && *name) {
        const auto parsed = spdlog::level::from_str(name);
        if (parsed != spdlog::level::off || std::string_view(name) == "off")
            level = parsed;
    }
    logger->set_level(level);
    spdlog::set_default_logger(std::move(logger));
}

// What the harness adds to the started backend: the event sink of its output,
// the tab manager and source registry, and the handles the commands reach.
struct HeadlessServices {
    HeadlessServices(Backend& backend, LineOutput& out, storage::ParserState stores)
        : parser_state(std::move(stores)),
          sink(std::make_shared<LineEventSink>(out)),
          settings_access(backend.settings_access()),
          sources(backend.runtime()),
          runner(backend.runtime()) {
        ServerState& state = backend.server_state();
        services.events = sink.get();
        services.runtime = &backend.runtime();
        services.server_state = &state;
        services.source_manager = &sources;
        services.global_log_store = &state.log_store;
        services.settings = &settings_access;
        services.parser_state = &parser_state;
        services.aggregated_fields = state.aggregated_fields;
        services.last_aggregation = state.last_aggregation;
        services.aggregation_interval = state.aggregation_interval;
        tabs::TabEnvironment env{&backend.runtime(), sink, tabs::system_clock()};
        services.tab_manager = tabs::make_shared_guarded<std::optional<tabs::TabManager>>(
            tabs::TabManager(env, tabs::kDefaultTabLogLimit, state.aggregation_interval));
    }

    storage::ParserState parser_state;
    std::shared_ptr<LineEventSink> sink;
    settings::SettingsAccess settings_access;
    source_manager::SourceManager sources;
    RuntimeRunner runner;
    CommandServices services;
};

int serve(Backend& backend, std::istream& in, int out_fd) {
    LineOutput out(out_fd);
    PendingCount pending;
    // The definition stores under the XDG data directory; one that cannot be
    // opened stops the backend, as it stops the application.
    auto stores = storage::open_parser_state();
    if (!stores) {
        std::cerr << stores.error().chain_text() << '\n';
        return 1;
    }
    {
        HeadlessServices headless(backend, out, std::move(*stores));
        if (auto setup = setup_hook(backend, headless.sink, nullptr); !setup)
            spdlog::error("Setup failed: {}", setup.error());
        CommandDispatcher dispatcher(headless.services, headless.runner);

        std::string line;
        while (std::getline(in, line)) {
            if (line.find_first_not_of(" \t\r") == std::string::npos)
                continue;
            auto request = read_request(line);
            if (!request) {
                out.write(reply_line({}, CommandResult(Err{std::move(request).error()})),
                          LineKind::Reply);
                continue;
            }
            pending.add();
            dispatcher.dispatch(
                request->cmd, std::move(request->args), std::string(kWindowLabel),
                [&out, &pending, id = std::move(request->id_json)](CommandResult result) {
                    out.write(reply_line(id, result), LineKind::Reply);
                    pending.done();
                });
        }
        pending.wait_idle();
        // Nothing may emit into the output once it is gone.
        backend.runtime().shutdown();
    }
    if (const auto dropped = out.dropped_events())
        std::cerr << "tarnwick-harness: " << dropped << " events dropped: output not read\n";
    out.close();
    return 0;
}

}  // namespace

int run_harness(std::istream& in, int out_fd) {
    log_to_standard_error();
    // The harness takes no arguments; LOG_LEVEL and SETTINGS_FILE still apply.
    const char* argv[] = {"tarnwick-harness", nullptr};
    BackendOptions options;
    options.logging = InstallLogging::No;
    return run(
        1, argv, [&](Backend& backend) { return serve(backend, in, out_fd); }, options);
}

}  // namespace tarnwick::lib
