#pragma once
// The built-in MCP test client: plain JSON-RPC over HTTP POST to a server on
// the loopback host, so that the user can try a server from the settings.

#include <boost/json/value.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "mcp/protocol.hpp"
#include "util/record.hpp"
#include "util/result.hpp"

namespace tarnwick::mcp::client {

struct McpToolInfo {
    std::string name;
    std::string description;
    boost::json::value input_schema;
};

struct McpTestClientStatus {
    bool connected = false;
    std::string server_url;
    std::optional<protocol::ServerInfo> server_info;
    std::vector<McpToolInfo> tools;
};

class McpHttpClient {
  public:
    /// Every request gives up after this long, so a server that never answers
    /// cannot hold a command (and the slot lock) forever.
    static constexpr std::chrono::seconds kRequestTimeout{30};

    explicit McpHttpClient(std::uint16_t port);

    Result<void> connect();
    Result<protocol::CallToolResult> call_tool(const std::string& name,
                                               std::optional<boost::json::value> arguments);
    void disconnect();
    McpTestClientStatus status() const;

  private:
    Result<std::vector<McpToolInfo>> list_tools_internal();

    std::string base_url_;
    mutable std::shared_mutex status_mutex_;
    McpTestClientStatus status_;
};

class McpTestClientManager {
  public:
    Result<void> connect(std::uint16_t port);
    Result<protocol::CallToolResult> call_tool(const std::string& name,
                                               std::optional<boost::json::value> arguments);
    void disconnect();
    Result<McpTestClientStatus> get_status() const;

  private:
    mutable std::shared_mutex slot_mutex_;
    std::shared_ptr<McpHttpClient> client_;
};

}  // namespace tarnwick::mcp::client

template <>
struct tarnwick::json::Record<tarnwick::mcp::client::McpToolInfo> {
    using T = tarnwick::mcp::client::McpToolInfo;
    static constexpr std::string_view name = "McpToolInfo";
    static constexpr auto fields =
        std::make_tuple(field("name", &T::name), field("description", &T::description),
                        field("input_schema", &T::input_schema));
};

template <>
struct tarnwick::json::Record<tarnwick::mcp::client::McpTestClientStatus> {
    using T = tarnwick::mcp::client::McpTestClientStatus;
    static constexpr std::string_view name = "McpTestClientStatus";
    static constexpr auto fields =
        std::make_tuple(field("connected", &T::connected), field("server_url", &T::server_url),
                        field("server_info", &T::server_info), field("tools", &T::tools));
};
