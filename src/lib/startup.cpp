#include "lib/startup.hpp"

#include <spdlog/spdlog.h>

#include <iostream>

#include "desktop/app_paths.hpp"
#include "lib/global_log_consumer.hpp"
#include "lib/logging.hpp"

namespace tarnwick::lib {

Backend::Backend(std::unique_ptr<runtime::Runtime> runtime, const CommandLine& command_line,
                 server::LogSender sender, server::LogReceiver receiver)
    : runtime_(std::move(runtime)),
      log_level_(command_line.log_level),
      settings_config_{command_line.settings_file},
      server_state_(ServerState::initial(std::move(sender), std::chrono::steady_clock::now())),
      receiver_(std::move(receiver)) {}

Backend::~Backend() {
    // Tasks end with the runtime; the listeners' sockets close with them.
    runtime_->shutdown();
}

settings::SettingsAccess Backend::settings_access() const {
    return settings::process_settings_access(settings_config_);
}

std::optional<server::LogReceiver> Backend::take_global_receiver() {
    return std::exchange(receiver_, std::nullopt);
}

Result<std::unique_ptr<Backend>, StartupError> start_backend(
    std::unique_ptr<runtime::Runtime> runtime, const CommandLine& command_line,
    const BackendOptions& options) {
    auto [sender, receiver] = runtime::make_channel<server::log_entry::LogEntry>();
    auto backend = std::make_unique<Backend>(std::move(runtime), command_line, std::move(sender),
                                             std::move(receiver));
    if (options.logging == InstallLogging::Yes) {
        auto data_dir = desktop::app_data_dir();
        if (!data_dir) {
            std::cerr << "Failed to set up the log file: " << data_dir.error() << '\n';
        } else if (auto logged = setup_logging(command_line.log_level, *data_dir / "logs");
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
    return event_loop(**backend);
}

Result<void> setup_hook(Backend& backend, std::shared_ptr<event::EventSink> events,
                        WindowSetup* window) {
    SPDLOG_INFO("Starting app...");
    // Taken now: when start-up ends early below, the channel's receiver goes with it.
    auto receiver = backend.take_global_receiver();
    const auto settings_access = backend.settings_access();
    if (auto ensured = settings::ensure_settings_file(settings_access); !ensured)
        SPDLOG_ERROR("Failed to ensure settings file: {}", ensured.error());

    if (window) {
        if (settings::saves_window_size(settings::load_settings(settings_access))) {
            if (auto restored = window->restore_main_window(); !restored)
                SPDLOG_WARN("Failed to restore window state: {}", restored.error());
        }
    }

    if (window) {
        TARNWICK_TRY(window->install_menu());
        window->install_main_window_close_handler();
        window->install_menu_event_handler();
    }

    if (receiver) {
        auto parts = consumer_parts(backend.server_state(), std::move(events));
        start_global_log_consumer(std::move(*receiver), std::move(parts));
    }
    return ok;
}

}  // namespace tarnwick::lib
