#pragma once
// Socket address literals: an IPv4 address and a port (127.0.0.1:9000) or an
// IPv6 address in square brackets and a port ([::]:9000). Host names are
// never resolved.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tarnwick::server {

struct SocketAddress {
    bool is_v6 = false;
    std::array<unsigned char, 16> bytes{};  // IPv4 uses the first four
    std::uint32_t scope_id = 0;
    std::uint16_t port = 0;

    bool operator==(const SocketAddress&) const = default;
};

/// The text "{bind_address}:{port}" that listeners log and parse.
std::string address_text(std::string_view bind_address, std::uint16_t port);

/// Parses a socket address literal; the error reads "invalid socket address syntax".
Result<SocketAddress> parse_socket_address(std::string_view text);

}  // namespace tarnwick::server
