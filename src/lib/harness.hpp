#pragma once
// The headless harness: the backend without a window, driven by one JSON
// command per line and answering one JSON line per reply and per event:
//
//   in:   {"cmd": "create_tab", "args": {"tabId": "t1"}, "id": 7}
//   out:  {"id":7,"ok":true,"value":null}
//         {"ok":false,"error":"Command get_logz not found"}
//         {"event":"source-changed","payload":"t1"}
//
// "id" is optional and echoed, so that a client can pair replies of
// asynchronous commands, which may come in any order. Window commands answer
// an error. The harness ends when its input closes, after every pending reply
// has been written.

#include <istream>
#include <string>
#include <string_view>

#include "command_api/command_result.hpp"
#include "event/event_sink.hpp"
#include "lib/line_output.hpp"

namespace tarnwick::lib {

/// Events as output lines.
class LineEventSink final : public event::EventSink {
  public:
    explicit LineEventSink(LineOutput& out) : out_(out) {}
    void emit(std::string_view name, event::Payload payload_json) override;
    void emit_joined(std::string_view name, event::JoinedPayloadRef payload) override;

  private:
    LineOutput& out_;
};

/// The reply line; `id` is the request's id as JSON text, or empty.
std::string reply_line(std::string_view id_json, const command_api::CommandResult& result);

/// Queues the reply line into `out`: a large answer written in parts goes
/// out from its parts, never joined into the line.
void write_reply(LineOutput& out, std::string_view id_json, command_api::CommandResult result);

/// Runs the harness until `in` ends; returns the process exit status.
int run_harness(std::istream& in, int out_fd);

}  // namespace tarnwick::lib
