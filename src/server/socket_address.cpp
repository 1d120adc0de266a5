/*
 * Converts between socket address text and the binary SocketAddress. Parsing picks the IPv6 form
 * by a leading bracket and the dotted IPv4 form otherwise, and both hand the part after the
 * separator to parse_port.
 */
#include "server/socket_address.hpp"

#include <boost/asio/ip/address.hpp>
#include <charconv>

namespace tarnwick::server {

namespace {
constexpr const char* kInvalid = "invalid socket address syntax";

Result<std::uint16_t> parse_port(std::string_view text) {
    // Five digits at most keep the number under 100000, so it cannot overflow before the range
    // test below.
    if (text.empty() || text.size() > 5)
        return Err{std::string(kInvalid)};
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end test refuses trailing characters such as "80x"; from_chars itself takes no sign or
    // leading space. 65536 fails the range test.
    if (ec != std::errc{} || end != text.data() + text.size() || value > 65535)
        return Err{std::string(kInvalid)};
    return static_cast<std::uint16_t>(value);
}
}  // namespace

// Adds no brackets: an IPv6 address must come in as "[::]" for parse_socket_address to read the
// result back.
std::string address_text(std::string_view bind_address, std::uint16_t port) {
    std::string out(bind_address);
    out += ':';
    out += std::to_string(port);
    return out;
}

Result<SocketAddress> parse_socket_address(std::string_view text) {
    SocketAddress out;
    boost::system::error_code ec;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find("]:");
        if (close == std::string_view::npos)
            return Err{std::string(kInvalid)};
        // For "[::1]:9000" close is 4, so the host is "::1" and the port text starts at index 6.
        const std::string host(text.substr(1, close - 1));
        auto v6 = boost::asio::ip::make_address_v6(host, ec);
        if (ec)
            return Err{std::string(kInvalid)};
        TARNWICK_TRY_ASSIGN(out.port, parse_port(text.substr(close + 2)));
        out.is_v6 = true;
        out.bytes = v6.to_bytes();
        out.scope_id = v6.scope_id();
        return out;
    }
    // An IPv6 address without brackets also gets this far, but its remaining colons fail the
    // character test below.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return Err{std::string(kInvalid)};
    const std::string host(text.substr(0, colon));
    // Only the dotted form: make_address_v4 would also take a bare number.
    if (host.find_first_not_of("0123456789.") != std::string::npos)
        return Err{std::string(kInvalid)};
    auto v4 = boost::asio::ip::make_address_v4(host, ec);
    if (ec)
        return Err{std::string(kInvalid)};
    TARNWICK_TRY_ASSIGN(out.port, parse_port(text.substr(colon + 1)));
    // The other twelve bytes stay zero, which the defaulted comparison of two addresses relies on.
    const auto b = v4.to_bytes();
    for (std::size_t i = 0; i < 4; ++i)
        out.bytes[i] = b[i];
    return out;
}

}  // namespace tarnwick::server
