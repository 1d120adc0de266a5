#pragma once
// The wire form of the command bridge. A page posts the JSON text
// {"cmd": name, "args": object}; the answer is the JSON text {"ok": value}
// or {"error": text}. The caller's window and origin are never read from the
// message: the shell takes them from the web view that sent it.

#include <boost/json/value.hpp>
#include <string>
#include <string_view>

#include "util/json_answer.hpp"
#include "util/result.hpp"

namespace tarnwick::desktop {

struct BridgeCall {
    std::string command;
    boost::json::value args;  // always an object
};

Result<BridgeCall, std::string> parse_bridge_message(std::string_view text);

std::string reply_ok(const json::Answer& value);
std::string reply_error(std::string_view message);

}  // namespace tarnwick::desktop
