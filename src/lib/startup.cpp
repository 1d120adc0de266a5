/*
 * Takes the process from its arguments to a running event loop, and tears the backend down
 * afterwards. `run` makes the runtime, parses the arguments, has `start_backend` open the stores,
 * create the `Backend` and install logging, then calls the event loop; `setup_hook` completes that
 * `Backend` later. The global log channel links the steps: its sender goes into the server state,
 * while its receiver waits in the `Backend` until `setup_hook` takes it. The `Backend` destructor
 * shuts the runtime down while the shared state still exists.
 */
#include "lib/startup.hpp"

#include <spdlog/spdlog.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <iostream>

#include "desktop/app_paths.hpp"
#include "lib/global_log_consumer.hpp"
#include "lib/logging.hpp"
#include "storage/built_in_merge.hpp"

namespace tarnwick::lib {

// Members are initialised in the order of their declaration, so `runtime_` is set before
// `ServerState::initial` uses it, and is destroyed after the state built on it. Moving `runtime_`
// further down the class would break both.
Backend::Backend(std::unique_ptr<runtime::Runtime> runtime, const CommandLine& command_line,
                 storage::ParserState parser_state, server::LogSender sender,
                 server::LogReceiver receiver)
    : runtime_(std::move(runtime)),
      log_level_(command_line.log_level),
      automation_(command_line.automation),
      settings_config_{command_line.settings_file},
      parser_state_(std::move(parser_state)),
      server_state_(command_api::ServerState::initial(*runtime_, std::move(sender),
                                                      std::chrono::steady_clock::now())),
      receiver_(std::move(receiver)) {
    // Must be filled here: `settings_access()` and `command_services` dereference the optional.
    settings_access_.emplace(settings::process_settings_access(settings_config_));
}

Backend::~Backend() {
    // The global consumer thread may outlive this object and holds the
    // writer: swap in one that needs no runtime, so the runtime-bound writer
    // is flushed and destroyed here, while its runtime still exists.
    {
        // The enclosing braces release the lock before the runtime shuts down, so a task that
        // needs this mutex to finish can still get it.
        std::lock_guard lock(server_state_.log_writer->mutex);
        server_state_.log_writer->value = log_writer::LogWriter();
    }
    // Tasks end with the runtime; the listeners' sockets close with them.
    runtime_->shutdown();
}

// Several of the pointers lead into this `Backend`, so the services must not be used after it is
// gone.
command_api::CommandServices Backend::command_services(event::EventSink* events,
                                                       command_api::WindowHost* windows) {
    command_api::CommandServices services;
    services.events = events;
    services.windows = windows;
    services.runtime = runtime_.get();
    services.server_state = &server_state_;
    services.parser_state = &parser_state_;
    // Without a source manager the field keeps its default.
    if (server_state_.source_manager)
        services.source_manager = &*server_state_.source_manager;
    services.global_log_store = &server_state_.log_store;
    services.settings = &*settings_access_;
    services.tab_manager = server_state_.tab_manager;
    services.aggregated_fields = server_state_.aggregated_fields;
    services.last_aggregation = server_state_.last_aggregation;
    services.aggregation_interval = server_state_.aggregation_interval;
    return services;
}

std::optional<server::LogReceiver> Backend::take_global_receiver() {
    // `std::exchange` empties the member; moving from the optional alone would leave it holding a
    // moved-from receiver. A second call therefore gives nothing.
    return std::exchange(receiver_, std::nullopt);
}

Result<std::unique_ptr<Backend>, StartupError> start_backend(
    std::unique_ptr<runtime::Runtime> runtime, const CommandLine& command_line,
    const BackendOptions& options) {
    auto [sender, receiver] = runtime::make_channel<server::log_entry::LogEntry>();
    auto stores = storage::open_parser_state(options.stores);
    // Returning here destroys the runtime and both channel ends; the status stays at its default
    // of 101.
    if (!stores)
        return Err{StartupError{stores.error().chain_text()}};
    auto backend = std::make_unique<Backend>(std::move(runtime), command_line, std::move(*stores),
                                             std::move(sender), std::move(receiver));
    if (options.logging != InstallLogging::No) {
        // Trouble with the log file goes to standard error and start-up continues. Without a data
        // directory `setup_logging` is not called, so the logger already in place stays.
        auto data_dir = desktop::app_data_dir();
        if (!data_dir) {
            std::cerr << "Failed to set up the log file: " << data_dir.error() << '\n';
        } else if (auto logged = setup_logging(command_line.log_level, *data_dir / "logs",
                                               options.logging == InstallLogging::StandardError
                                                   ? ConsoleStream::StandardError
                                                   : ConsoleStream::StandardOutput);
                   !logged) {
            std::cerr << logged.error() << '\n';
        }
    }
    return backend;
}

int run(int argc, const char* const* argv, const std::function<int(Backend&)>& event_loop,
        const BackendOptions& options) {
    std::unique_ptr<runtime::Runtime> runtime;
    try {
        runtime = std::make_unique<runtime::Runtime>(options.runtime);
    } catch (const std::exception& e) {
        std::cerr << "Failed building the Runtime: " << e.what() << '\n';
        return 101;
    }
    auto parsed = parse_command_line(argc, argv);
    // Ends with the status the parser chose; the runtime built above is destroyed on return.
    if (auto* exit = std::get_if<CommandLineExit>(&parsed)) {
        std::cout << exit->out << std::flush;
        std::cerr << exit->err << std::flush;
        return exit->status;
    }
    auto backend = start_backend(std::move(runtime), std::get<CommandLine>(parsed), options);
    if (!backend) {
        std::cerr << backend.error().message << '\n';
        return backend.error().status;
    }
    // The loop's status is taken before `backend` is destroyed, so the runtime outlasts the loop.
    return event_loop(**backend);
}

Result<void> setup_hook(Backend& backend, std::shared_ptr<event::EventSink> events,
                        WindowSetup* window) {
    SPDLOG_INFO("Starting app...");
    // Taken now: when start-up ends early below, the channel's receiver goes with it.
    auto receiver = backend.take_global_receiver();
    const auto& settings_access = backend.settings_access();
    if (auto ensured = settings::ensure_settings_file(settings_access); !ensured)
        SPDLOG_ERROR("Failed to ensure settings file: {}", ensured.error());

    if (window) {
        if (settings::saves_window_size(settings::load_settings(settings_access))) {
            if (auto restored = window->restore_main_window(); !restored)
                SPDLOG_WARN("Failed to restore window state: {}", restored.error());
        }
    }

    auto& state = backend.server_state();
    {
        tabs::TabEnvironment env;
        env.runtime = &backend.runtime();
        // Copied, not moved: the log consumer started at the end needs `events` too.
        env.sink = events;
        std::lock_guard lock(state.tab_manager->mutex);
        state.tab_manager->value.emplace(std::move(env), *state.source_manager,
                                         tabs::kDefaultTabLogLimit, state.aggregation_interval);
    }

    // Not waited for: a store read before the merge reaches it shows the
    // store as loaded from its file.
    boost::asio::post(backend.runtime().blocking_pool(), [parsers = backend.parser_state()] {
        // The lambda owns a copy of the parser state, so it keeps no reference to the `Backend`
        // member.
        storage::builtin_seeding_task(parsers.processors, parsers.pipelines, parsers.grok_library,
                                      [](std::string_view line) { SPDLOG_WARN("{}", line); });
    });

    if (window) {
        // A failure returns here, before the handlers are installed and the consumer starts; the
        // merge posted above is not called back.
        TARNWICK_TRY(window->install_menu());
        window->install_main_window_close_handler();
        window->install_menu_event_handler();
    }

    // Empty when the receiver was taken before, so a repeated hook starts no second consumer.
    if (receiver) {
        start_global_log_consumer(std::move(*receiver),
                                  global_consumer_parts(state, std::move(events)));
    }
    return ok;
}

}  // namespace tarnwick::lib
