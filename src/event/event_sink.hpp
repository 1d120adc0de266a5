#pragma once
// The one way events leave the backend. The window shell, the headless
// harness and the tests each provide a sink. Payloads are compact JSON text,
// shared so that a broadcast to many windows copies nothing.

#include <memory>
#include <string>
#include <string_view>

namespace tarnwick::event {

using Payload = std::shared_ptr<const std::string>;

class EventSink {
public:
    virtual ~EventSink() = default;
    /// Hands an event on. Called from any thread; must never block on the
    /// window's thread or on the receiver.
    virtual void emit(std::string_view name, Payload payload_json) = 0;
};

inline Payload make_payload(std::string json_text) {
    return std::make_shared<const std::string>(std::move(json_text));
}

}  // namespace tarnwick::event
