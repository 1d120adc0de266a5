#pragma once
// The one HTTP client, over libcurl: the model client's requests, the
// updater's manifest and package, the MCP test client's calls. A request
// says what it may do (protocols, redirects, proxies, limits); it runs either
// on the calling thread (`perform`, for callers already off the window's
// thread) or as a transfer that a coroutine awaits (`perform_async`): every
// such transfer of a runtime is driven by one thread of its own over a libcurl
// multi handle, so that a slow peer never holds a runtime worker, and the
// awaiting task resumes on its own executor. The driver belongs to the
// runtime's event loop and ends with it, dropping the transfers under way.
//
// No header line or address with a control character is ever sent: libcurl
// would send it as it stands, a line break adding headers or ending the head.

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace tarnwick::http {

enum class Method : std::uint8_t { Get, Post };

enum class Protocols : std::uint8_t { HttpAndHttps, HttpsOnly, HttpOnly };

enum class Redirects : std::uint8_t {
    Refuse,
    /// Up to five, over the request's own protocols.
    Follow,
};

enum class Proxy : std::uint8_t {
    /// The environment's proxy settings, as libcurl reads them.
    System,
    /// Never: for a peer on the local machine.
    None,
};

/// Whether a status of 400 or more is an answer or a failure.
enum class ErrorStatus : std::uint8_t { Answer, Fail };

struct Limits {
    /// From the start of connecting until the whole body has been read; 0: none.
    std::chrono::milliseconds total{0};
    std::chrono::milliseconds connect{std::chrono::seconds(10)};
    /// A transfer slower than a byte a second for this long gives up; 0: never.
    std::chrono::seconds stall{0};
    /// A larger body is refused.
    std::uint64_t max_body_bytes = std::uint64_t{16} << 20;
};

struct Request {
    Method method = Method::Post;
    std::string url;
    /// "Name: value", sent in this order.
    std::vector<std::string> headers;
    std::string body;
    Limits limits;
    Protocols protocols = Protocols::HttpAndHttps;
    Redirects redirects = Redirects::Refuse;
    Proxy proxy = Proxy::System;
    ErrorStatus error_status = ErrorStatus::Answer;
    /// Certificates to trust instead of the system's.
    std::optional<std::string> ca_file;
    std::string user_agent;
};

/// Where a body goes when it is not collected into the response.
struct BodySink {
    /// Before the first byte (and also for an empty body, once the transfer
    /// is done): the length the peer announced, if it did.
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    /// Each piece in turn; an error stops the transfer and is its failure.
    std::function<Result<void>(std::string_view chunk)> write;
};

/// How a request failed.
enum class FailureKind : std::uint8_t {
    /// The connection could not be set up: refused, unresolved, or the
    /// connect limit passed first.
    Connect,
    /// The total or stall limit passed once connected.
    Timeout,
    /// The caller's stop flag was set.
    Stopped,
    /// The body is larger than the limit allows.
    TooLarge,
    /// The body ended before its announced length.
    Partial,
    /// The peer answered with a status of 400 or more (`ErrorStatus::Fail`).
    Status,
    /// The sink refused a piece; the description is its error.
    Sink,
    /// Anything else, such as an address that is no URL.
    Other,
};

struct Failure {
    FailureKind kind = FailureKind::Other;
    /// The client library's own words (or the sink's).
    std::string description;
};

struct Response {
    unsigned status = 0;
    /// Empty when a sink took the body.
    std::string body;
    /// Why the body could not be read whole (cut off, too large, stopped,
    /// refused by the sink), if so; `body` then holds what arrived.
    std::optional<Failure> body_failure;
};

using Outcome = Result<Response, Failure>;

/// One request on the calling thread; `stop`, when given, is looked at while
/// it runs. A `sink` takes the body instead of the response.
Outcome perform(const Request& request, const BodySink* sink = nullptr,
                const std::atomic<bool>* stop = nullptr);

/// One request that the calling coroutine awaits, holding no thread of the
/// runtime while it runs; the body is collected.
boost::asio::awaitable<Outcome> perform_async(Request request);

/// "404 Not Found"; a code without a standard phrase gets "<unknown status code>".
std::string status_text(unsigned status);

/// Whether a header line or an address would carry a control character.
bool has_control_character(std::string_view text);

}  // namespace tarnwick::http
