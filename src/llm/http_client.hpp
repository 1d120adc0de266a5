#pragma once
// HTTP POST requests to model providers. A model may take minutes to answer,
// so a request never holds a runtime worker or a thread of the blocking pool:
// every request of a runtime is one transfer of a single libcurl multi
// handle, driven by one thread of its own, and the awaiting task resumes on
// its own executor when the answer is in. The driver belongs to the runtime's
// event loop and ends with it, dropping the transfers still under way.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace tarnwick::llm {

struct HttpRequest {
    std::string url;
    /// "Name: value", sent in this order.
    std::vector<std::string> headers;
    std::string body;
};

struct HttpResponse {
    unsigned status = 0;
    std::string body;
    /// Why the body could not be read whole (cut off, too large), if so;
    /// `body` then holds what arrived.
    std::optional<std::string> body_error;
};

/// How a request failed before any response arrived.
enum class HttpFailureKind : std::uint8_t {
    /// The connection could not be set up: refused, unresolved, or the
    /// connect limit passed first.
    Connect,
    /// The total limit passed once connected.
    Timeout,
    /// Anything else, such as an address that is no URL.
    Other,
};

struct HttpFailure {
    HttpFailureKind kind = HttpFailureKind::Other;
    /// The client library's own words.
    std::string description;
};

using HttpResult = Result<HttpResponse, HttpFailure>;

struct HttpLimits {
    /// From the start of connecting until the whole body has been read.
    std::chrono::milliseconds total{std::chrono::seconds(180)};
    std::chrono::milliseconds connect{std::chrono::seconds(10)};
    /// A larger body is not kept; model answers are a few kilobytes.
    std::size_t max_body_bytes = std::size_t{16} << 20;
};

/// Sends one POST and yields the response, whatever its status.
boost::asio::awaitable<HttpResult> post(HttpRequest request, HttpLimits limits);

/// "404 Not Found"; a code without a standard phrase gets "<unknown status code>".
std::string status_text(unsigned status);

}  // namespace tarnwick::llm
