#pragma once
// The one way events leave the backend. The window shell, the headless
// harness and the tests each provide a sink. Payloads are compact JSON text,
// shared so that a broadcast to many windows copies nothing.

#include <memory>
#include <string>
#include <string_view>

namespace tarnwick::event {

class JoinedPayload;

using Payload = std::shared_ptr<const std::string>;

class EventSink {
  public:
    virtual ~EventSink() = default;
    /// Hands an event on. Called from any thread; must never block on the
    /// window's thread or on the receiver.
    virtual void emit(std::string_view name, Payload payload_json) = 0;
    /// Hands on an event whose payload is kept as parts; its text is
    /// `payload->text()`. A sink that can write the parts where they lie
    /// overrides this; by default they are joined into one string.
    virtual void emit_joined(std::string_view name, std::shared_ptr<const JoinedPayload> payload);
};

inline Payload make_payload(std::string json_text) {
    return std::make_shared<const std::string>(std::move(json_text));
}

}  // namespace tarnwick::event
