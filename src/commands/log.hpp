#pragma once
// The command on the global store.

#include "command_api/server_state.hpp"
#include "event/event_sink.hpp"

namespace tarnwick::commands::log {

/// Clears the global store keeping pinned entries, empties the global
/// aggregation and sends "fields-aggregated" with a null tab id and no fields.
void clear_logs(command_api::ServerState& state, event::EventSink* events);

}  // namespace tarnwick::commands::log
