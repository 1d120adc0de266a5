/*
 * Turns the text a page posts into a command name and its arguments, and writes the replies.
 * Parsing stops at the first check that fails, so a BridgeCall comes back only with a non-empty
 * command name and an object for its arguments.
 */
#include "desktop/bridge_message.hpp"

#include "util/json_writer.hpp"
#include "util/value_reader.hpp"

namespace tarnwick::desktop {

Result<BridgeCall, std::string> parse_bridge_message(std::string_view text) {
    boost::system::error_code ec;
    // The message wraps the arguments, which may hold values nested as deep
    // as any reader accepts.
    auto message = json::parse_value(text, ec, {}, json::kEnvelopeDepth);
    if (ec)
        return Err{"Malformed command message: " + ec.message()};
    auto* object = message.if_object();
    if (object == nullptr)
        return Err{"Malformed command message: not an object"};
    auto* command = object->if_contains("cmd");
    if (command == nullptr || !command->is_string() || command->get_string().empty())
        return Err{"Malformed command message: missing command name"};
    // Absent or null arguments leave this empty object in place: {"cmd":"x"} and
    // {"cmd":"x","args":null} give the same call.
    BridgeCall call{std::string(command->get_string()), boost::json::object{}};
    if (auto* args = object->if_contains("args"); args != nullptr && !args->is_null()) {
        if (!args->is_object())
            return Err{"Malformed command message: arguments must be an object"};
        // The command name was copied out above, so moving the arguments takes nothing from it.
        call.args = std::move(*args);
    }
    return call;
}

std::string reply_ok(const json::Answer& value) {
    std::string out;
    json::Writer writer(out);
    writer.begin_object();
    writer.key("ok");
    // Follows the key directly, so the answer must write exactly one JSON value.
    value.write(writer);
    writer.end_object();
    return out;
}

std::string reply_error(std::string_view message) {
    std::string out;
    json::Writer writer(out);
    writer.begin_object();
    writer.key("error");
    writer.string(message);
    writer.end_object();
    return out;
}

}  // namespace tarnwick::desktop
