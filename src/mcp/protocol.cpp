#include "mcp/protocol.hpp"

namespace tarnwick::mcp::protocol {

JsonRpcResponse JsonRpcResponse::success(std::optional<boost::json::value> id,
                                         boost::json::value result) {
    return {"2.0", std::move(id), std::move(result), std::nullopt};
}

JsonRpcResponse JsonRpcResponse::error_response(std::optional<boost::json::value> id,
                                                std::int32_t code, std::string message) {
    return {"2.0", std::move(id), std::nullopt, JsonRpcError{code, std::move(message), {}}};
}

InitializeResult initialize_answer() {
    return {"2024-11-05", ServerCapabilities{ToolsCapability{false}, std::nullopt},
            ServerInfo{"viv-overuz-oza", "1.0.3"}};
}

}  // namespace tarnwick::mcp::protocol
