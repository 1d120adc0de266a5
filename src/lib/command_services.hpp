#pragma once
// What the command bodies reach: the backend's shared state. Each member is
// filled in by whoever starts the backend (the application or the harness);
// a subsystem that is absent leaves its member empty.

#include "event/event_sink.hpp"
#include "lib/window_host.hpp"

namespace tarnwick::log_store {
class LogStore;
}

namespace tarnwick::lib {

struct CommandServices {
    event::EventSink* events = nullptr;
    /// None when the backend runs without windows.
    WindowHost* windows = nullptr;
    /// The global store that the global log consumer fills.
    log_store::LogStore* global_log_store = nullptr;
};

}  // namespace tarnwick::lib
