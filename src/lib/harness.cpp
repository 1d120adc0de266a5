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
#include "log_store.hpp"
#include "runtime/runtime.hpp"
#include "settings.hpp"
#include "storage/parser_state.hpp"
#include "tabs/manager.hpp"
#include "util/json_writer.hpp"

namespace tarnwick::lib {

namespace {

// The label of the one, imaginary, window of the harness.
constexpr std::string_view kWindowLabel = "main";
constexpr std::uint64_t kGlobalStoreLimit = 5000;
constexpr std::chrono::seconds kAggregationInterval{5};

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

// The backend as the application runs it, without the window: the runtime,
// the global store and aggregation state, the settings and the tab manager.
struct HeadlessBackend {
    explicit HeadlessBackend(LineOutput& out)
        : sink(std::make_shared<LineEventSink>(out)),
          global_store(kGlobalStoreLimit),
          settings_access(settings::process_settings_access(config)),
          runner(runtime) {
        services.events = sink.get();
        services.global_log_store = &global_store;
        services.settings = &settings_access;
        services.aggregated_fields = tabs::make_shared_guarded<event::AggregatedFields>();
        services.last_aggregation =
            tabs::make_shared_guarded<tabs::SteadyTime>(std::chrono::steady_clock::now());
        services.aggregation_interval = std::make_shared<tabs::AggregationInterval>(
            std::chrono::nanoseconds(kAggregationInterval));
        tabs::TabEnvironment env{&runtime, sink, tabs::system_clock()};
        services.tab_manager = tabs::make_shared_guarded<std::optional<tabs::TabManager>>(
            tabs::TabManager(env, tabs::kDefaultTabLogLimit, services.aggregation_interval));
        // The definition stores of the data directory (XDG_DATA_HOME); without
        // them the definition commands say that their state is missing.
        if (auto stores = storage::open_parser_state())
            services.parser_state =
                std::make_shared<const storage::ParserState>(std::move(*stores));
        else
            SPDLOG_ERROR("{}", stores.error().chain_text());
    }

    static SettingsConfig settings_config() {
        SettingsConfig config;
        if (const char* file = std::getenv("SETTINGS_FILE"); file && *file)
            config.settings_file = file;
        return config;
    }

    runtime::Runtime runtime;
    std::shared_ptr<LineEventSink> sink;
    log_store::LogStore global_store;
    // Outlives `settings_access`, which refers to it.
    const SettingsConfig config = settings_config();
    settings::SettingsAccess settings_access;
    RuntimeRunner runner;
    CommandServices services;
};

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

int run_harness(std::istream& in, int out_fd) {
    log_to_standard_error();
    LineOutput out(out_fd);
    PendingCount pending;
    {
        HeadlessBackend backend(out);
        CommandDispatcher dispatcher(backend.services, backend.runner);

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
        backend.runtime.shutdown();
    }
    if (const auto dropped = out.dropped_events())
        std::cerr << "tarnwick-harness: " << dropped << " events dropped: output not read\n";
    out.close();
    return 0;
}

}  // namespace tarnwick::lib
