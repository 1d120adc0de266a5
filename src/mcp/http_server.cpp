#include "mcp/http_server.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <chrono>

#include "server/accept_failures.hpp"

namespace tarnwick::mcp::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

// Bounds the arrival of a whole request, including the idle wait on a kept connection, and
// separately the part of a reply that the socket does not take at once.
constexpr auto kRequestTimeout = std::chrono::seconds(60);

std::string lower(std::string_view s) {
    // The lambda takes an unsigned char because `std::tolower` is undefined for negative values,
    // which bytes above 127 have where char is signed.
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

/// Why a request's body did not arrive, after "Failed to buffer the request body: ".
std::string body_failure(const boost::system::error_code& ec) {
    if (ec == boost::beast::http::error::partial_message)
        return "the connection ended before the whole body arrived";
    return ec.message();
}

// Compares the whole name and expects lower case, no port, and brackets around the IPv6 address;
// callers prepare it that way. A longer name such as "localhost.example" does not match.
bool is_loopback_host(std::string_view host) {
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

}  // namespace

Response Response::text(unsigned status, std::string body) {
    return {status, "text/plain; charset=utf-8", std::move(body)};
}
Response Response::json(std::string body) {
    return {200, "application/json", std::move(body)};
}
Response Response::empty(unsigned status) {
    return {status, "", ""};
}

void Router::add(std::string method, std::string path, Handler handler) {
    routes_.push_back({std::move(method), std::move(path), std::move(handler)});
}

void Router::nest(std::string prefix, Handler handler) {
    nested_.emplace_back(std::move(prefix), std::move(handler));
}

// Exact routes are tried first, then the nested prefixes in the order they were added. The
// returned pointer refers into the router's own list, so no route may be added while a caller
// holds it.
std::variant<const Handler*, Response> Router::route(std::string_view method,
                                                     std::string_view path) const {
    bool path_known = false;
    for (const auto& r : routes_) {
        if (r.path != path)
            continue;
        if (r.method == method)
            return &r.handler;
        path_known = true;
    }
    // A known path with the wrong method answers 405 here, even if a nested prefix would also
    // cover that path.
    if (path_known)
        return Response::empty(405);
    // A prefix matches at a path boundary: "/sse" covers "/sse" and "/sse/x" but not "/ssex". The
    // size comparison comes first, which keeps the index of the next character in range.
    for (const auto& [prefix, handler] : nested_) {
        if (path == prefix ||
            (path.size() > prefix.size() && path.substr(0, prefix.size()) == prefix &&
             path[prefix.size()] == '/'))
            return &handler;
    }
    return Response::empty(404);
}

bool is_json_content_type(std::string_view content_type) {
    // Parameters are cut off before comparing: "Application/Vnd.Api+JSON; charset=utf-8" becomes
    // "application/vnd.api+json" and passes through its "+json" ending. Without a semicolon the
    // whole value is kept.
    std::string_view mime = content_type.substr(0, content_type.find(';'));
    const std::string m = lower(trim_ascii(mime));
    const auto slash = m.find('/');
    if (slash == std::string::npos || m.substr(0, slash) != "application")
        return false;
    const std::string_view subtype = std::string_view(m).substr(slash + 1);
    return subtype == "json" ||
           (subtype.size() > 5 && subtype.substr(subtype.size() - 5) == "+json");
}

bool is_loopback_request(std::string_view host, std::string_view origin, std::uint16_t port) {
    const std::string h = lower(trim_ascii(host));
    const std::string suffix = fmt::format(":{}", port);
    if (h.size() <= suffix.size() || h.substr(h.size() - suffix.size()) != suffix)
        return false;
    if (!is_loopback_host(std::string_view(h).substr(0, h.size() - suffix.size())))
        return false;
    // Clients other than browsers usually send no Origin, so its absence is accepted once the Host
    // has passed.
    if (origin.empty())
        return true;
    // An origin is scheme "://" host [":" port]; only loopback hosts pass.
    const std::string o = lower(trim_ascii(origin));
    // The opaque origin "null" has no "://" and is refused here.
    const auto scheme_end = o.find("://");
    if (scheme_end == std::string::npos)
        return false;
    const std::string_view scheme = std::string_view(o).substr(0, scheme_end);
    if (scheme != "http" && scheme != "https")
        return false;
    std::string_view authority = std::string_view(o).substr(scheme_end + 3);
    if (authority.find('/') != std::string_view::npos)
        return false;
    // An IPv6 host contains colons itself, so the port is cut after the closing bracket:
    // "[::1]:3000" leaves "[::1]". Other hosts are cut at the first colon. The origin's port is
    // not compared, so a page served from another loopback port passes.
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return false;
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty() && rest.front() != ':')
            return false;
        authority = authority.substr(0, close + 1);
    } else {
        authority = authority.substr(0, authority.find(':'));
    }
    return is_loopback_host(authority);
}

// The state behind a `Server`, held by shared pointer so that a running accept loop or connection
// keeps the router and port alive. The runtime is merely borrowed and must outlive it.
struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
    runtime::Runtime& runtime;
    tcp::acceptor acceptor;
    Router router;
    // Filled in by `bind` before any request is served; the Host check compares against it.
    std::uint16_t port = 0;

    Impl(runtime::Runtime& rt, Router r)
        : runtime(rt), acceptor(rt.context()), router(std::move(r)) {}

    /// On the accept loop's strand only: the acceptor is not safe to close
    /// while another thread starts an accept on it.
    void close_acceptor() {
        boost::system::error_code ignored;
        acceptor.cancel(ignored);
        acceptor.close(ignored);
    }

    runtime::Task<void> accept_loop() {
        auto self = shared_from_this();
        server::AcceptFailures failures("[MCP] Accept error");
        for (;;) {
            auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
            // `close_acceptor` ends a pending accept this way, so a stop of the server is not
            // logged as an error.
            if (ec == asio::error::operation_aborted || !acceptor.is_open())
                co_return;
            // Out of descriptors, say: connections that close make room.
            if (ec && server::is_passing_accept_error(ec)) {
                // The pause matters: a lasting shortage would otherwise make the accept fail again
                // immediately and the loop spin.
                failures.failed(ec);
                co_await runtime::sleep_for(server::kAcceptPause);
                continue;
            }
            // An error that will not pass ends accepting for good; connections already open carry
            // on.
            if (ec) {
                spdlog::error("[MCP] Server error: {}", ec.message());
                co_return;
            }
            failures.accepted();
            // Each connection lives on its own, past a stop of the server.
            auto connection = std::make_shared<tcp::socket>(std::move(socket));
            runtime::spawn(runtime, "mcp connection", [self, connection] {
                return self->serve_connection(std::move(*connection));
            });
        }
    }

    /// Closes `channel` as soon as the client is gone: that ends the receive
    /// that waits on it (a cancellation does not) and every send, also one
    /// waiting on a full channel, so that `||` can finish and no POST of the
    /// session waits for good.
    static runtime::Task<void> watch_for_close(beast::tcp_stream& stream, EventChannel& channel) {
        // What the client sends during a stream is read and thrown away; the read is there to
        // notice the end of the connection.
        char sink[512];
        for (;;) {
            auto [ec, n] = co_await stream.socket().async_read_some(
                asio::buffer(sink), asio::as_tuple(asio::use_awaitable));
            if (ec) {
                channel.close();
                co_return;
            }
        }
    }

    static runtime::Task<void> pump_events(beast::tcp_stream& stream, EventChannel& channel) {
        for (;;) {
            std::optional<std::string> event = co_await channel.receive();
            if (!event)
                co_return;
            // The chunk refers to the bytes of `event` without copying them. The string stays in
            // this coroutine's frame until the write has finished, and the next event is received
            // after that.
            if (!co_await write_now_or_later(stream, bhttp::make_chunk(asio::buffer(*event))))
                co_return;
        }
    }

    /// Writes what the (non-blocking) socket takes now and only the rest
    /// asynchronously, as `write_response` does. `buffers` must outlive the
    /// call.
    template <class Buffers>
    static runtime::Task<bool> write_now_or_later(beast::tcp_stream& stream,
                                                  const Buffers& buffers) {
        boost::system::error_code ec;
        // On a full socket this stops with `would_block` and reports how much went out. If 200 of
        // 300 bytes were taken, `rest` skips those 200 and the asynchronous write sends the last
        // 100; starting over would repeat bytes in the stream.
        const std::size_t written = asio::write(stream.socket(), buffers, ec);
        if (!ec)
            co_return true;
        if (ec != asio::error::would_block)
            co_return false;
        beast::buffers_suffix<Buffers> rest(buffers);
        rest.consume(written);
        auto [rest_ec, n] =
            co_await asio::async_write(stream, rest, asio::as_tuple(asio::use_awaitable));
        co_return !rest_ec;
    }

    runtime::Task<void> stream_events(beast::tcp_stream& stream, unsigned version,
                                      std::shared_ptr<EventChannel> channel) {
        bhttp::response<bhttp::empty_body> head{bhttp::status::ok, version};
        head.set(bhttp::field::content_type, "text/event-stream");
        head.set(bhttp::field::cache_control, "no-cache");
        // The length of the stream is not known in advance, so each event travels as one HTTP
        // chunk after this head.
        head.chunked(true);
        bhttp::response_serializer<bhttp::empty_body> serializer{head};
        // The deadline set for reading the request still applies to the stream and would end a
        // quiet session after 60 seconds.
        stream.expires_never();
        auto [ec, n] = co_await bhttp::async_write_header(stream, serializer,
                                                          asio::as_tuple(asio::use_awaitable));
        if (!ec)
            co_await (watch_for_close(stream, *channel) || pump_events(stream, *channel));
        // The client is gone: every later send of the session fails.
        channel->close();
    }

    runtime::Task<void> serve_connection(tcp::socket socket) {
        // For the replies and events written at once (`write_response`,
        // `write_now_or_later`); the asynchronous operations work as before.
        boost::system::error_code ignored;
        socket.non_blocking(true, ignored);
        beast::tcp_stream stream(std::move(socket));
        // Lives outside the loop because a read may bring in bytes of the next request, which must
        // be there for the next round. The parser, in contrast, serves one message and is made
        // anew.
        beast::flat_buffer buffer;
        for (;;) {
            bhttp::request_parser<bhttp::string_body> parser;
            parser.header_limit(kHeadLimit);
            parser.body_limit(kBodyLimit);
            stream.expires_after(kRequestTimeout);
            auto [ec, n] = co_await bhttp::async_read(stream, buffer, parser,
                                                      asio::as_tuple(asio::use_awaitable));
            // The rest of the oversized body is still unread and would be taken for the next
            // request, so the connection ends after this reply.
            if (ec == bhttp::error::body_limit) {
                Response r =
                    Response::text(413, "Failed to buffer the request body: length limit exceeded");
                co_await write_response(stream, parser.get().version(), false, r);
                co_return;
            }
            // A client told why, rather than left with a closed connection.
            if (ec == bhttp::error::header_limit) {
                // The head was not parsed to its end, so its version is not relied on and the
                // reply goes out as HTTP/1.1.
                co_await write_response(stream, 11, false,
                                        Response::text(431, "Request header fields too large"));
                co_return;
            }
            // The head came but its body did not (the client stopped sending,
            // or sent a broken chunk): the client is told, as far as it
            // still reads.
            if (ec && parser.is_header_done() && ec != beast::error::timeout &&
                ec != asio::error::operation_aborted) {
                // Timeouts are excluded from this reply because Beast closes the socket when one
                // strikes, leaving nothing to write to.
                co_await write_response(
                    stream, parser.get().version(), false,
                    Response::text(400, "Failed to buffer the request body: " + body_failure(ec)));
                co_return;
            }
            // Covers, among others, a client that closes a kept connection between two requests,
            // which is the ordinary end.
            if (ec)
                co_return;
            auto& req = parser.get();
            const bool keep_alive = req.keep_alive();
            Reply reply = co_await handle(req);
            if (auto* events = std::get_if<EventStream>(&reply)) {
                co_await stream_events(stream, req.version(), events->channel);
                co_return;
            }
            if (!co_await write_response(stream, req.version(), keep_alive,
                                         std::move(std::get<Response>(reply))) ||
                !keep_alive)
                co_return;
        }
    }

    runtime::Task<Reply> handle(bhttp::request<bhttp::string_body>& req) {
        // A missing header reads as an empty view, so a request without Host is refused while one
        // without Origin can pass.
        const std::string_view host = req[bhttp::field::host];
        const std::string_view origin = req[bhttp::field::origin];
        if (!is_loopback_request(host, origin, port))
            co_return Response::text(403, "Forbidden: only loopback clients may use this server");
        Request request;
        request.method = std::string(req.method_string());
        const std::string_view target = req.target();
        // "/message?id=5" splits into the path "/message" and the query "id=5". Neither is
        // percent-decoded, so routes are compared with the path as sent. A nested handler gets the
        // full path, prefix included.
        const auto q = target.find('?');
        request.path = std::string(target.substr(0, q));
        if (q != std::string_view::npos)
            request.query = std::string(target.substr(q + 1));
        request.content_type = std::string(req[bhttp::field::content_type]);
        request.body = std::move(req.body());
        auto routed = router.route(request.method, request.path);
        if (auto* refusal = std::get_if<Response>(&routed))
            co_return std::move(*refusal);
        co_return co_await (*std::get<const Handler*>(routed))(std::move(request));
    }

    static runtime::Task<bool> write_response(beast::tcp_stream& stream, unsigned version,
                                              bool keep_alive, Response r) {
        bhttp::response<bhttp::string_body> res{static_cast<bhttp::status>(r.status), version};
        if (!r.content_type.empty())
            res.set(bhttp::field::content_type, r.content_type);
        res.keep_alive(keep_alive);
        res.body() = std::move(r.body);
        // Sets the Content-Length from the body, so it has to follow the assignment of the body.
        res.prepare_payload();
        // Most replies fit in the socket's buffer, so they are written at once
        // and the connection goes straight on. Under load (tool calls, tab
        // work) an asynchronous write's completion came up to 20 ms after its
        // last byte had gone; only what the socket does not take now is
        // written that way.
        bhttp::response_serializer<bhttp::string_body> serializer{res};
        boost::system::error_code ec;
        // The serializer remembers how far it got. After `would_block` the asynchronous write
        // below goes on with the same serializer from the first unsent byte.
        bhttp::write(stream.socket(), serializer, ec);
        if (!ec)
            co_return true;
        if (ec != asio::error::would_block)
            co_return false;
        // The deadline is still the one set before the request was read; a handler that ran for
        // long may have used it up, so the remainder gets a fresh one.
        stream.expires_after(kRequestTimeout);
        auto [rest_ec, n] =
            co_await bhttp::async_write(stream, serializer, asio::as_tuple(asio::use_awaitable));
        co_return !rest_ec;
    }
};

Result<std::shared_ptr<Server>> Server::bind(runtime::Runtime& runtime, std::uint16_t port,
                                             Router router) {
    auto impl = std::make_shared<Impl>(runtime, std::move(router));
    boost::system::error_code ec;
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    // Each step runs if the one before succeeded, so `ec` keeps the first failure and its text is
    // what the caller sees.
    impl->acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        impl->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        impl->acceptor.bind(endpoint, ec);
    if (!ec)
        impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        return Err{ec.message()};
    // Asked of the socket instead of copied from the argument: with port 0 the system picks a free
    // one, and the Host check needs the real number.
    impl->port = impl->acceptor.local_endpoint(ec).port();
    return std::shared_ptr<Server>(new Server(std::move(impl)));
}

// Once `serve` has run, the accept loop holds its own reference to the inner state, so releasing
// the `Server` does not by itself close the port.
Server::~Server() = default;

std::uint16_t Server::port() const {
    return impl_->port;
}

runtime::TaskHandle Server::serve() {
    auto impl = impl_;
    // The abort callback holds a weak reference, so a task handle kept after the loop has ended
    // does not keep the acceptor alive. If the state is already gone there is nothing left to
    // close.
    std::weak_ptr<Impl> weak = impl_;
    // The abort closes the acceptor on the loop's strand and waits, so that
    // the port is free when the abort returns.
    const runtime::Strand strand = asio::make_strand(impl->runtime.context());
    return runtime::spawn_on(
        strand, "mcp server", [impl] { return impl->accept_loop(); },
        [weak, strand] {
            if (auto i = weak.lock())
                runtime::run_on_strand_and_wait(strand, [i] { i->close_acceptor(); });
        });
}

}  // namespace tarnwick::mcp::http
