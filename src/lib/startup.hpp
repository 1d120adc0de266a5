#pragma once
// Start-up: the runtime, the command line, the global log channel, the
// definition stores and the shared state, built before any window exists.
// The window application and the headless harness both start through `run`
// and differ only in the event loop they hand it; the window application
// calls `setup_hook` once its windows exist, the harness at once.

#include <spdlog/common.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "command_api/command_services.hpp"
#include "command_api/server_state.hpp"
#include "event/event_sink.hpp"
#include "lib/command_line.hpp"
#include "lib/window_setup.hpp"
#include "runtime/runtime.hpp"
#include "settings.hpp"
#include "settings_config.hpp"
#include "storage/parser_state.hpp"
#include "util/result.hpp"

namespace tarnwick::lib {

/// A failure that ends the program: the message goes to standard error.
struct StartupError {
    std::string message;
    int status = 101;
};

/// Yes: standard output and the log file; StandardError: standard error and
/// the log file (for the harness, whose standard output is its protocol).
enum class InstallLogging { Yes, StandardError, No };

struct BackendOptions {
    runtime::RuntimeOptions runtime;
    /// Where the definition stores live; the XDG data directory by default.
    storage::StoreOptions stores;
    /// Tests keep the process's logger as it is.
    InstallLogging logging = InstallLogging::Yes;
};

/// The backend's shared parts for the whole run.
class Backend {
  public:
    Backend(std::unique_ptr<runtime::Runtime> runtime, const CommandLine& command_line,
            storage::ParserState parser_state, server::LogSender sender,
            server::LogReceiver receiver);
    ~Backend();
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    runtime::Runtime& runtime() { return *runtime_; }
    command_api::ServerState& server_state() { return server_state_; }
    const storage::ParserState& parser_state() const { return parser_state_; }
    const settings::SettingsConfig& settings_config() const { return settings_config_; }
    spdlog::level::level_enum log_level() const { return log_level_; }
    Automation automation() const { return automation_; }
    /// The settings file of this run and the application data directory.
    const settings::SettingsAccess& settings_access() const { return *settings_access_; }

    /// The handles the command bodies reach; `events` and `windows` must
    /// outlive every command.
    command_api::CommandServices command_services(event::EventSink* events,
                                                  command_api::WindowHost* windows);

    /// The receiving end of the global log channel, until the setup hook
    /// hands it to the global log consumer.
    std::optional<server::LogReceiver> take_global_receiver();

  private:
    std::unique_ptr<runtime::Runtime> runtime_;
    spdlog::level::level_enum log_level_;
    Automation automation_;
    settings::SettingsConfig settings_config_;
    storage::ParserState parser_state_;
    command_api::ServerState server_state_;
    std::optional<settings::SettingsAccess> settings_access_;
    std::optional<server::LogReceiver> receiver_;
};

/// Everything of start-up that needs no window, in order: the global log
/// channel, the four definition stores (a store that cannot be opened ends
/// start-up with "failed to initialize … store: " and its error), the shared
/// state, then log output at the chosen level.
Result<std::unique_ptr<Backend>, StartupError> start_backend(
    std::unique_ptr<runtime::Runtime> runtime, const CommandLine& command_line,
    const BackendOptions& options = {});

/// The whole start-up: builds the runtime, reads the command line (help,
/// version and bad arguments end here, before any store is opened), starts
/// the backend and hands it to `event_loop`, whose status it returns.
int run(int argc, const char* const* argv, const std::function<int(Backend&)>& event_loop,
        const BackendOptions& options = {});

/// Finishes start-up once the application exists: ensures the settings
/// file, restores the main window unless "saveWindowSize" is false, creates
/// the tab registry, starts the merge of the built-in definitions, installs
/// the menu and the window handlers, and starts the global log consumer.
/// Only a menu failure ends it early, with that error.
Result<void> setup_hook(Backend& backend, std::shared_ptr<event::EventSink> events,
                        WindowSetup* window);

}  // namespace tarnwick::lib
