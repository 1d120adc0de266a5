#pragma once
// What the command bodies reach: shared handles onto the backend's state.
// Whoever starts the backend (the application or the harness) fills them in;
// a subsystem that is absent leaves its member empty, and its commands say so.

#include <chrono>
#include <memory>
#include <optional>

#include "command_api/window_host.hpp"
#include "event/event_sink.hpp"
#include "event/payloads.hpp"
#include "tabs/guarded.hpp"
#include "util/clock.hpp"

namespace tarnwick::log_store {
class LogStore;
}
namespace tarnwick::settings {
struct SettingsAccess;
}
namespace tarnwick::tabs {
class TabManager;
}
namespace tarnwick::source_manager {
class SourceManager;
}
namespace tarnwick::runtime {
class Runtime;
}
namespace tarnwick::storage {
struct ParserState;
}

namespace tarnwick::command_api {

struct ServerState;

/// Empty until start-up has created the tab manager.
using TabManagerSlot = tabs::Shared<std::optional<tabs::TabManager>>;

struct CommandServices {
    event::EventSink* events = nullptr;
    runtime::Runtime* runtime = nullptr;
    /// The application's shared state; the handles below point into it.
    ServerState* server_state = nullptr;
    /// None when the backend runs without windows.
    WindowHost* windows = nullptr;
    /// The global store that the global log consumer fills.
    log_store::LogStore* global_log_store = nullptr;
    /// The settings file and the application data directory.
    const settings::SettingsAccess* settings = nullptr;
    /// The four definition stores.
    const storage::ParserState* parser_state = nullptr;
    TabManagerSlot tab_manager;
    /// The registry of running log sources (a shared handle).
    source_manager::SourceManager* source_manager = nullptr;
    /// The global store's last field summary and when it was made.
    tabs::Shared<event::AggregatedFields> aggregated_fields;
    tabs::Shared<util::SteadyTime> last_aggregation;
    /// How often the background tasks re-aggregate; shared with the tabs.
    std::shared_ptr<tabs::Guarded<std::chrono::nanoseconds>> aggregation_interval;
};

}  // namespace tarnwick::command_api
