/*
 * Declares handlers that take their services from `call` and any further arguments already typed,
 * and answer with a value or an error.
 */
#pragma once
// The MCP server and test-client commands as the dispatcher calls them.

#include <cstdint>
#include <optional>
#include <string>

#include "lib/command_table.hpp"

namespace tarnwick::lib::commands {

using command_api::CommandCall;
using command_api::CommandResult;

// Also fails unless the services include a runtime, a tab manager and the global log store.
CommandResult start_mcp_server(CommandCall& call, std::uint16_t port);
CommandResult stop_mcp_server(CommandCall& call);
CommandResult get_mcp_server_status(CommandCall& call);
CommandResult connect_mcp_test_client(CommandCall& call, std::uint16_t port);
CommandResult disconnect_mcp_test_client(CommandCall& call);
CommandResult get_mcp_test_client_status(CommandCall& call);
// `arguments` left out and JSON null mean the same.
CommandResult call_mcp_test_tool(CommandCall& call, std::string tool_name,
                                 std::optional<boost::json::value> arguments);

}  // namespace tarnwick::lib::commands
