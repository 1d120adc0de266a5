#include "mcp/event_channel.hpp"

#include <boost/asio/as_tuple.hpp>

namespace tarnwick::mcp {

namespace asio = boost::asio;

std::string EventChannel::format(std::string_view name, std::string_view data) {
    std::string out;
    out.reserve(name.size() + data.size() + 16);
    out += "event: ";
    out += name;
    out += "\ndata: ";
    out += data;
    out += "\n\n";
    return out;
}

runtime::Task<bool> EventChannel::send(std::string_view name, std::string_view data) {
    auto [ec] = co_await channel_.async_send(boost::system::error_code{}, format(name, data),
                                             asio::as_tuple(asio::use_awaitable));
    co_return !ec;
}

runtime::Task<std::optional<std::string>> EventChannel::receive() {
    auto [ec, text] = co_await channel_.async_receive(asio::as_tuple(asio::use_awaitable));
    if (ec)
        co_return std::nullopt;
    co_return std::move(text);
}

}  // namespace tarnwick::mcp
