/*
 * Builds JSON-RPC envelopes and tool results, either as values to be written later or directly as
 * response text. On the direct path a caller takes the head, notes its length, appends the raw
 * answer, then has it quoted and closed in place.
 */
#include "mcp/protocol.hpp"

#include "util/json_writer.hpp"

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
    // The false is written out as "listChanged":false, while the empty resources member is left
    // out.
    return {"2024-11-05", ServerCapabilities{ToolsCapability{false}, std::nullopt},
            ServerInfo{"viv-overuz-oza", "1.0.3"}};
}

boost::json::value call_result_value(CallToolResult result) {
    boost::json::array content;
    content.reserve(result.content.size());
    for (auto& item : result.content) {
        auto& text = std::get<TextContent>(item).text;
        content.push_back(boost::json::object{{"type", "text"}, {"text", std::move(text)}});
    }
    boost::json::object out;
    out["content"] = std::move(content);
    if (result.is_error)
        out["isError"] = *result.is_error;
    return out;
}

std::string call_result_head(const std::optional<boost::json::value>& id) {
    // The members in the order the records declare them, and those of the
    // result value in key order.
    std::string out = R"({"jsonrpc":"2.0",)";
    // Without an id the key is dropped, not written as null.
    if (id) {
        out += R"("id":)";
        json::Writer(out).value(*id);
        out.push_back(',');
    }
    out += R"("result":{"content":[{"text":)";
    return out;
}

void finish_call_result(std::string& response, std::size_t text_at, bool is_error) {
    // Quoting must come before the tail is appended, or the closing brackets would be escaped into
    // the text.
    json::quote_in_place(response, text_at);
    // False omits isError, whereas call_result_value writes an explicit false.
    response += is_error ? R"(,"type":"text"}],"isError":true}})" : R"(,"type":"text"}]}})";
}

}  // namespace tarnwick::mcp::protocol
