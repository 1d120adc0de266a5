#pragma once
// The REST API under "/api": tabs, logs, search, pins and markers, answered
// with compact JSON records or {"error", "code"} bodies.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "mcp/http_server.hpp"

namespace tarnwick::mcp::server {
struct McpServerState;
}

namespace tarnwick::mcp::rest {

/// The handler of every path under "/api" (the prefix included in the path).
http::Handler create_api_router(std::shared_ptr<server::McpServerState> state);

/// An error reply: `status` with {"error": text, "code": code}.
http::Response api_error(unsigned status, const std::string& text, std::string_view code);

}  // namespace tarnwick::mcp::rest
