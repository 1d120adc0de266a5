/*
 * Answers the MCP commands by checking that the call carries the shared server state and then
 * passing the work on. Starting, stopping and querying the server go to `tarnwick::commands::llm`
 * with handles made from that state; the test-client commands go to the client the state holds, so
 * they act on the same client object. A call without the state ends in an error made from the
 * command's name.
 */
#include "lib/mcp_commands.hpp"

#include <spdlog/spdlog.h>

#include "command_api/server_state.hpp"
#include "commands/mcp_server.hpp"

namespace tarnwick::lib::commands {

namespace {

// Fills the handles by position, so the order of the three members must match that of
// `McpServerHandles`. Start, stop and status go through here and so act on the same server.
tarnwick::commands::llm::McpServerHandles handles_of(const command_api::ServerState& s) {
    return {s.mcp_running, s.mcp_server_task, s.mcp_client_count};
}

}  // namespace

CommandResult start_mcp_server(CommandCall& call, std::uint16_t port) {
    auto* s = call.services.server_state;
    // Checked before anything starts, since the runtime and the log store are dereferenced below.
    if (!s || !call.services.runtime || !call.services.tab_manager ||
        !call.services.global_log_store)
        return Err{command_api::no_application_state(call.name)};
    // The full qualification matters: inside this namespace a plain `commands` means
    // `tarnwick::lib::commands`, and a plain `start_mcp_server` would name this function.
    TARNWICK_TRY_ASSIGN(auto started,
                        tarnwick::commands::llm::start_mcp_server(
                            *call.services.runtime, handles_of(*s), call.services.tab_manager,
                            *call.services.global_log_store, port));
    return started;
}

CommandResult stop_mcp_server(CommandCall& call) {
    auto* s = call.services.server_state;
    if (!s)
        return Err{command_api::no_application_state(call.name)};
    TARNWICK_TRY_ASSIGN(auto stopped, tarnwick::commands::llm::stop_mcp_server(handles_of(*s)));
    return stopped;
}

CommandResult get_mcp_server_status(CommandCall& call) {
    auto* s = call.services.server_state;
    if (!s)
        return Err{command_api::no_application_state(call.name)};
    return tarnwick::commands::llm::get_mcp_server_status(handles_of(*s));
}

CommandResult connect_mcp_test_client(CommandCall& call, std::uint16_t port) {
    auto* s = call.services.server_state;
    if (!s)
        return Err{command_api::no_application_state(call.name)};
    spdlog::info("[MCP Test Client] Connecting to localhost:{}", port);
    return command_api::null_or(s->mcp_test_client->connect(port));
}

CommandResult disconnect_mcp_test_client(CommandCall& call) {
    auto* s = call.services.server_state;
    if (!s)
        return Err{command_api::no_application_state(call.name)};
    spdlog::info("[MCP Test Client] Disconnecting");
    s->mcp_test_client->disconnect();
    // There is no data to report, so the answer is JSON null.
    return boost::json::value(nullptr);
}

CommandResult get_mcp_test_client_status(CommandCall& call) {
    auto* s = call.services.server_state;
    if (!s)
        return Err{command_api::no_application_state(call.name)};
    TARNWICK_TRY_ASSIGN(auto status, s->mcp_test_client->get_status());
    return json::to_answer(status);
}

CommandResult call_mcp_test_tool(CommandCall& call, std::string tool_name,
                                 std::optional<boost::json::value> arguments) {
    auto* s = call.services.server_state;
    if (!s)
        return Err{command_api::no_application_state(call.name)};
    spdlog::info("[MCP Test Client] Calling tool: {}", tool_name);
    // An explicit JSON null counts as no arguments at all, so `call_tool` gets an empty optional
    // in both cases.
    if (arguments && arguments->is_null())
        arguments.reset();
    TARNWICK_TRY_ASSIGN(auto result,
                        s->mcp_test_client->call_tool(tool_name, std::move(arguments)));
    return json::to_answer(result);
}

}  // namespace tarnwick::lib::commands
