#pragma once
// The records that the MCP server and the MCP test client exchange: the
// JSON-RPC 2.0 envelope and the MCP records inside its "params" and "result".
// Absent optional members are left out when written; null reads as absent.

#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "util/record.hpp"

namespace tarnwick::mcp::protocol {

inline constexpr std::int32_t kMethodNotFound = -32601;
inline constexpr std::int32_t kInvalidParams = -32602;
inline constexpr std::int32_t kInternalError = -32603;
inline constexpr std::int32_t kServerNotInitialized = -32002;

struct JsonRpcRequest {
    std::string jsonrpc;
    std::optional<boost::json::value> id;
    std::string method;
    std::optional<boost::json::value> params;
};

struct JsonRpcError {
    std::int32_t code = 0;
    std::string message;
    std::optional<boost::json::value> data;
};

struct JsonRpcResponse {
    std::string jsonrpc;
    std::optional<boost::json::value> id;
    std::optional<boost::json::value> result;
    std::optional<JsonRpcError> error;

    static JsonRpcResponse success(std::optional<boost::json::value> id, boost::json::value result);
    static JsonRpcResponse error_response(std::optional<boost::json::value> id, std::int32_t code,
                                          std::string message);
};

struct ToolsCapability {
    std::optional<bool> list_changed;
};

struct ResourcesCapability {
    std::optional<bool> subscribe;
    std::optional<bool> list_changed;
};

struct ServerCapabilities {
    std::optional<ToolsCapability> tools;
    std::optional<ResourcesCapability> resources;
};

struct ServerInfo {
    std::string name;
    std::string version;
};

struct InitializeResult {
    std::string protocol_version;
    ServerCapabilities capabilities;
    ServerInfo server_info;
};

struct Tool {
    std::string name;
    std::string description;
    boost::json::value input_schema;
};

struct ListToolsResult {
    std::vector<Tool> tools;
};

struct CallToolParams {
    std::string name;
    std::optional<boost::json::value> arguments;
};

struct TextContent {
    std::string text;
};
/// One item of tool output; text is its only kind.
using ToolContent = std::variant<TextContent>;

struct CallToolResult {
    std::vector<ToolContent> content;
    std::optional<bool> is_error;
};

/// The server's answer to "initialize".
InitializeResult initialize_answer();

/// The JSON value of a tool result, as `json::to_value` gives it, built
/// without writing its texts out and reading them back: an answer can be large.
boost::json::value call_result_value(CallToolResult result);

/// The text of the success response to a tool call whose result is one text,
/// written around that text where it lies: `call_result_head` is all that
/// comes before it, and `finish_call_result` quotes the text written after
/// the head (from `text_at` on) and closes the response. The response reads
/// as `JsonRpcResponse::success(id, call_result_value(result))` writes it,
/// without a second copy of a large answer.
std::string call_result_head(const std::optional<boost::json::value>& id);
void finish_call_result(std::string& response, std::size_t text_at, bool is_error);

}  // namespace tarnwick::mcp::protocol

namespace tarnwick::json {

#define TARNWICK_MCP_RECORD(Type, ...)                               \
    template <>                                                      \
    struct Record<mcp::protocol::Type> {                             \
        using T = mcp::protocol::Type;                               \
        static constexpr std::string_view name = #Type;              \
        static constexpr auto fields = std::make_tuple(__VA_ARGS__); \
    }

TARNWICK_MCP_RECORD(JsonRpcRequest, field("jsonrpc", &T::jsonrpc), field_skip_absent("id", &T::id),
                    field("method", &T::method), field_skip_absent("params", &T::params));
TARNWICK_MCP_RECORD(JsonRpcError, field("code", &T::code), field("message", &T::message),
                    field_skip_absent("data", &T::data));
TARNWICK_MCP_RECORD(JsonRpcResponse, field("jsonrpc", &T::jsonrpc), field_skip_absent("id", &T::id),
                    field_skip_absent("result", &T::result), field_skip_absent("error", &T::error));
TARNWICK_MCP_RECORD(ToolsCapability, field_skip_absent("listChanged", &T::list_changed));
TARNWICK_MCP_RECORD(ResourcesCapability, field_skip_absent("subscribe", &T::subscribe),
                    field_skip_absent("listChanged", &T::list_changed));
TARNWICK_MCP_RECORD(ServerCapabilities, field_skip_absent("tools", &T::tools),
                    field_skip_absent("resources", &T::resources));
TARNWICK_MCP_RECORD(ServerInfo, field("name", &T::name), field("version", &T::version));
TARNWICK_MCP_RECORD(InitializeResult, field("protocolVersion", &T::protocol_version),
                    field("capabilities", &T::capabilities), field("serverInfo", &T::server_info));
TARNWICK_MCP_RECORD(Tool, field("name", &T::name), field("description", &T::description),
                    field("inputSchema", &T::input_schema));
TARNWICK_MCP_RECORD(ListToolsResult, field("tools", &T::tools));
TARNWICK_MCP_RECORD(CallToolParams, field("name", &T::name),
                    field_skip_absent("arguments", &T::arguments));
TARNWICK_MCP_RECORD(CallToolResult, field("content", &T::content),
                    field_skip_absent("isError", &T::is_error));

#undef TARNWICK_MCP_RECORD

template <>
struct Record<mcp::protocol::TextContent> {
    using T = mcp::protocol::TextContent;
    static constexpr std::string_view name = "ToolContent::Text";
    static constexpr bool is_variant = true;
    static constexpr auto fields = std::make_tuple(field("text", &T::text));
};

template <>
struct InternallyTagged<mcp::protocol::ToolContent> {
    static constexpr std::string_view name = "ToolContent";
    static constexpr std::string_view tag = "type";
    static constexpr std::array<std::string_view, 1> names = {"text"};
};

}  // namespace tarnwick::json
