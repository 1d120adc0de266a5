#include "event/event_sink.hpp"

#include "event/joined_payload.hpp"

namespace tarnwick::event {

// By value, as the sinks that override it keep the payload they are handed.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void EventSink::emit_joined(std::string_view name, std::shared_ptr<const JoinedPayload> payload) {
    emit(name, payload ? make_payload(payload->text()) : nullptr);
}

}  // namespace tarnwick::event
