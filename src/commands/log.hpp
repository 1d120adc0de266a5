#pragma once
// The command on the global store.

#include "event/event_sink.hpp"
#include "lib/server_state.hpp"

namespace tarnwick::commands::log {

/// Clears the global store keeping pinned entries, empties the global
/// aggregation and sends "fields-aggregated" with a null tab id and no fields.
void clear_logs(lib::ServerState& state, event::EventSink* events);

}  // namespace tarnwick::commands::log
