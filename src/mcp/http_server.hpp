#pragma once
// The small HTTP server under the MCP endpoint and the REST API: a route
// table of exact paths and path prefixes, request heads up to 8 KiB and
// bodies up to 2 MiB, plain-text refusals, and responses that are either
// whole bodies or an event stream fed by a bounded channel. It listens on loopback only and
// refuses requests whose Host or Origin is not a loopback name (a web page
// elsewhere must not reach it through DNS rebinding).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "mcp/event_channel.hpp"
#include "runtime/spawn.hpp"
#include "runtime/task_handle.hpp"
#include "util/percent_decode.hpp"
#include "util/result.hpp"

namespace tarnwick::mcp::http {

inline constexpr std::size_t kBodyLimit = std::size_t{2} * 1024 * 1024;
/// The request line and headers together; a longer head is answered 431.
inline constexpr std::uint32_t kHeadLimit = 8 * 1024;

struct Request {
    std::string method;
    /// The target without its query.
    std::string path;
    /// The raw query after "?", if any.
    std::string query;
    std::string content_type;
    std::string body;
};

struct Response {
    unsigned status = 200;
    std::string content_type;
    std::string body;

    static Response text(unsigned status, std::string body);
    static Response json(std::string body);
    static Response empty(unsigned status);
};

/// A response whose body is the event stream of `channel`; the stream ends
/// (and the channel closes) when the client goes away.
struct EventStream {
    std::shared_ptr<EventChannel> channel;
};

using Reply = std::variant<Response, EventStream>;
using Handler = std::function<runtime::Task<Reply>(Request)>;

class Router {
  public:
    /// A route for one method and one exact path.
    void add(std::string method, std::string path, Handler handler);
    /// Every method on `prefix` and every path below it.
    void nest(std::string prefix, Handler handler);

    /// The handler for a request, or the refusal: 405 for a known path used
    /// with another method, 404 with an empty body for an unknown one.
    std::variant<const Handler*, Response> route(std::string_view method,
                                                 std::string_view path) const;

  private:
    struct Route {
        std::string method;
        std::string path;
        Handler handler;
    };
    std::vector<Route> routes_;
    std::vector<std::pair<std::string, Handler>> nested_;
};

/// Whether `content_type` names JSON: "application/json" or an
/// "application/...+json" type, parameters allowed.
bool is_json_content_type(std::string_view content_type);

/// Whether a request with these Host and Origin headers (empty when absent)
/// may reach a server listening on loopback port `port`.
bool is_loopback_request(std::string_view host, std::string_view origin, std::uint16_t port);

using util::percent_decode;
using util::Plus;

/// Decodes one form-encoded component.
inline std::string form_decode(std::string_view text) {
    return percent_decode(text, Plus::Space);
}

class Server {
  public:
    /// Binds a listener to "127.0.0.1:PORT" (PORT 0: the system's choice).
    /// The error is the system's text, such as "Address already in use".
    static Result<std::shared_ptr<Server>> bind(runtime::Runtime& runtime, std::uint16_t port,
                                                Router router);
    ~Server();

    std::uint16_t port() const;

    /// Spawns the accept loop. Aborting the handle closes the listener at
    /// once; connections already accepted run on until their clients leave.
    runtime::TaskHandle serve();

    struct Impl;

  private:
    explicit Server(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<Impl> impl_;
};

}  // namespace tarnwick::mcp::http
