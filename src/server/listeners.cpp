#include "server/listeners.hpp"

#include <spdlog/spdlog.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/channel_async.hpp"
#include "runtime/spawn.hpp"
#include "server/accept_failures.hpp"
#include "server/line_framer.hpp"
#include "server/socket_address.hpp"
#include "server/sockets.hpp"
#include "util/json_writer.hpp"
#include "util/repeated_failure.hpp"
#include "util/utf8.hpp"

namespace tarnwick::server::listeners {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using asio::ip::udp;
using runtime::Runtime;
using runtime::Strand;
using runtime::Task;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kReadSize = 8192;
// Reads of a socket that stays full before the connection goes through the
// scheduler again: a MiB, whose lines are handed over together.
constexpr int kReadsPerWakeUp = 128;
constexpr auto kTcpFlushAfter = 2s;
// How often, in real time, an idle connection's clock is looked at.
constexpr auto kIdleCheckPeriod = std::chrono::steady_clock::duration(100ms);
constexpr auto kUdpErrorPause = 1s;
// What a UDP listener asks of the kernel for its receive buffer: some
// thousands of datagrams, a burst of a busy syslog sender.
constexpr int kUdpReceiveBufferBytes = 8 << 20;
constexpr int kBatchesPerWakeUp = 8;
// Idle keep-alive HTTP connections are closed after this; every read of a
// peer has a time limit.
constexpr auto kHttpIdleLimit = 30s;

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

std::string quoted(std::string_view text) {
    std::string out;
    json::append_quoted(out, text);
    return out;
}

bool tracing() {
    return spdlog::should_log(spdlog::level::trace);
}

/// Sends framed lines; a failed send is logged and the framing goes on.
/// Complete lines are gathered and handed over together, in order, when the
/// caller says: one lock of the channel per batch of reads, not per line.
class SendFramed {
  public:
    explicit SendFramed(const LogSender& sender) : sender_(&sender) {}

    void operator()(std::string_view line, Framed kind) {
        if (kind == Framed::Line) {
            if (tracing())
                spdlog::trace("Sending raw entry: {}", quoted(line));
            batch_.emplace_back(log_entry::Raw{std::string(line)});
            return;
        }
        send_batch();
        if (tracing())
            spdlog::trace("Flushing buffer as raw entry: {}", quoted(line));
        if (auto sent = sender_->send(log_entry::LogEntry(log_entry::Raw{std::string(line)}));
            !sent)
            spdlog::error("Error sending flushed log entry: {}", runtime::to_string(sent.error()));
    }

    void send_batch() {
        if (batch_.empty())
            return;
        const std::size_t n = batch_.size();
        report(n, sender_->send_all(batch_));
    }

    /// As `send_batch`, waiting while the channel is full: a peer that
    /// outruns the tabs is held back (TCP's own flow control slows it).
    Task<void> send_batch_waiting() {
        if (batch_.empty())
            co_return;
        const std::size_t n = batch_.size();
        report(n, co_await runtime::send_all(*sender_, batch_));
    }

  private:
    // A receiver that has gone refuses every entry from then on: said the
    // first time, then at most once a minute with the count since.
    void report(std::size_t n, const Result<void, runtime::SendError>& sent) {
        if (sent)
            return;
        unreported_ += n;
        if (refused_.failed(std::chrono::steady_clock::now())) {
            spdlog::error("Error sending log entry: {} ({} entries dropped)",
                          runtime::to_string(sent.error()), std::exchange(unreported_, 0));
        }
        batch_.clear();
    }

    const LogSender* sender_;
    std::vector<log_entry::LogEntry> batch_;
    util::RepeatedFailure refused_;
    std::size_t unreported_ = 0;
};

/// The listening socket of a listener task, touched only on the task's
/// strand; the abort hook closes it there and waits, so that the port is
/// free when the abort returns.
template <class Socket>
struct SocketSlot {
    explicit SocketSlot(AcceptedOnStop stop_mode = AcceptedOnStop::KeepOpen) : on_stop(stop_mode) {}

    std::optional<Socket> socket;
    bool closed = false;
    AcceptedOnStop on_stop;
    // The connection tasks still running, when stopping closes them.
    std::vector<runtime::TaskHandle> connections;

    void close() {
        closed = true;
        if (socket) {
            boost::system::error_code ignored;
            socket->close(ignored);
        }
        for (auto& connection : connections)
            connection.abort();
        connections.clear();
    }

    void keep(runtime::TaskHandle connection) {
        if (on_stop != AcceptedOnStop::Close)
            return;
        std::erase_if(connections, [](const runtime::TaskHandle& t) { return t.is_finished(); });
        connections.push_back(std::move(connection));
    }
};

template <class Socket>
std::function<void()> close_hook(const Strand& strand, std::shared_ptr<SocketSlot<Socket>> slot) {
    return [strand, slot] { runtime::run_on_strand_and_wait(strand, [slot] { slot->close(); }); };
}

/// Cancels the pending read of a socket once a deadline passes, so that an
/// idle partial line can be flushed. The deadline is the clock's time, looked
/// at every `kIdleCheckPeriod` at the most, so that a test's clock moves it
/// without real waiting. Armed lazily: while data keeps coming the timer fires
/// at most once per check period, not once per read.
template <class Socket>
class IdleDeadline {
  public:
    IdleDeadline(const asio::any_io_executor& executor, Socket& socket,
                 std::shared_ptr<const util::Clock> clock)
        : state_(std::make_shared<State>(executor, &socket, std::move(clock))) {}
    ~IdleDeadline() {
        state_->socket = nullptr;
        state_->timer.cancel();
    }
    IdleDeadline(const IdleDeadline&) = delete;
    IdleDeadline& operator=(const IdleDeadline&) = delete;

    void expire_at(util::SteadyTime deadline) {
        state_->deadline = deadline;
        state_->active = true;
        if (!state_->armed)
            arm(state_);
    }
    void clear() { state_->active = false; }
    /// Whether the deadline cancelled the read; resets the mark.
    bool take_expired() { return std::exchange(state_->expired, false); }

  private:
    struct State {
        State(const asio::any_io_executor& executor, Socket* s,
              std::shared_ptr<const util::Clock> c)
            : timer(executor), socket(s), clock(std::move(c)) {}
        asio::steady_timer timer;
        Socket* socket;
        std::shared_ptr<const util::Clock> clock;
        util::SteadyTime deadline{};
        bool active = false;
        bool armed = false;
        bool expired = false;
    };

    static void arm(const std::shared_ptr<State>& state) {
        state->armed = true;
        const auto left = state->deadline - state->clock->steady_now();
        state->timer.expires_after(std::clamp<std::chrono::steady_clock::duration>(
            left, std::chrono::steady_clock::duration::zero(), kIdleCheckPeriod));
        state->timer.async_wait([state](boost::system::error_code ec) {
            state->armed = false;
            if (ec || state->socket == nullptr || !state->active)
                return;
            if (state->clock->steady_now() < state->deadline) {
                arm(state);
                return;
            }
            state->active = false;
            state->expired = true;
            boost::system::error_code ignored;
            state->socket->cancel(ignored);
        });
    }

    std::shared_ptr<State> state_;
};

std::string endpoint_text(const auto& endpoint) {
    std::ostringstream out;
    out << endpoint;
    return out.str();
}

/// Opening steps shared by the TCP and HTTP listeners; nothing when the task must end.
std::optional<tcp::acceptor> open_acceptor(Runtime& rt, const std::string& address,
                                           std::string_view kind) {
    auto parsed = parse_socket_address(address);
    if (!parsed) {
        spdlog::error("Invalid address {}: {}", address, parsed.error());
        return std::nullopt;
    }
    auto fd = create_tcp_socket(*parsed);
    if (!fd) {
        spdlog::error("{} socket creation failed on {}: {}", kind, address, fd.error().text());
        return std::nullopt;
    }
    tcp::acceptor acceptor(rt.context());
    boost::system::error_code ec;
    acceptor.assign(parsed->is_v6 ? tcp::v6() : tcp::v4(), fd->get(), ec);
    if (!ec) {
        fd->release();
        acceptor.non_blocking(true, ec);
    }
    if (ec) {
        spdlog::error("{} listener conversion failed on {}: {}", kind, address, ec.message());
        return std::nullopt;
    }
    spdlog::info("{} listener started on {} (dual-stack: {})", kind, address, parsed->is_v6);
    return acceptor;
}

Task<void> handle_tcp_connection(tcp::socket socket, LogSender sender,
                                 std::shared_ptr<const util::Clock> clock) {
    LineFramer framer;
    SendFramed sink(sender);
    auto buffer = std::make_unique<char[]>(kReadSize);
    IdleDeadline<tcp::socket> deadline(socket.get_executor(), socket, clock);
    auto last_data = clock->steady_now();
    boost::system::error_code setup;
    socket.non_blocking(true, setup);
    for (;;) {
        auto [ec, n] =
            co_await socket.async_read_some(asio::buffer(buffer.get(), kReadSize), use_tuple);
        // While a peer keeps the socket full, go on reading what is already
        // there without a round trip through the scheduler for each read,
        // and hand the lines of all those reads over at once: each hand-over
        // wakes the tab's side, which on a busy machine waits for a core.
        for (int reads = 0; !ec; ++reads) {
            deadline.take_expired();
            last_data = clock->steady_now();
            framer.feed(std::string_view(buffer.get(), n), sink);
            if (framer.empty()) {
                deadline.clear();
            } else {
                // "More than" the flush time: one tick past it.
                deadline.expire_at(last_data + kTcpFlushAfter + 1ms);
            }
            if (n < kReadSize || reads == kReadsPerWakeUp)
                break;
            n = socket.read_some(asio::buffer(buffer.get(), kReadSize), ec);
            if (ec == asio::error::would_block || ec == asio::error::try_again) {
                ec = {};
                break;
            }
        }
        co_await sink.send_batch_waiting();
        if (!ec)
            continue;
        if (ec == asio::error::operation_aborted && deadline.take_expired()) {
            if (!framer.empty() && clock->steady_now() - last_data > kTcpFlushAfter) {
                framer.flush(sink);
                last_data = clock->steady_now();
            }
            continue;
        }
        if (ec == asio::error::eof) {
            framer.flush(sink);
            co_return;
        }
        // The listener stopped and closes what it accepted.
        if (ec == asio::error::operation_aborted)
            co_return;
        spdlog::error("TCP read error: {}", ec.message());
        co_return;
    }
}

Task<void> tcp_listener(Runtime* rt, LogSender sender, std::string address,
                        std::shared_ptr<SocketSlot<tcp::acceptor>> slot,
                        std::shared_ptr<const util::Clock> clock) {
    auto acceptor = open_acceptor(*rt, address, "TCP");
    if (!acceptor || slot->closed)
        co_return;
    slot->socket.emplace(std::move(*acceptor));
    AcceptFailures failures("TCP accept error");
    for (;;) {
        Strand connection_strand = asio::make_strand(rt->context());
        auto [ec, socket] = co_await slot->socket->async_accept(connection_strand, use_tuple);
        if (slot->closed)
            co_return;
        if (ec) {
            failures.failed(ec);
            co_await runtime::sleep_for(kAcceptPause);
            if (slot->closed)
                co_return;
            continue;
        }
        failures.accepted();
        if (tracing()) {
            boost::system::error_code peer_ec;
            spdlog::trace("New TCP connection from {}",
                          endpoint_text(socket.remote_endpoint(peer_ec)));
        }
        slot->keep(runtime::spawn_on(connection_strand, "TCP connection",
                                     [socket = std::move(socket), sender, clock]() mutable {
                                         return handle_tcp_connection(std::move(socket), sender,
                                                                      clock);
                                     }));
    }
}

/// The kernel's receive buffer, asked for and granted.
struct ReceiveBuffer {
    int asked = 0;
    int granted = 0;
};

/// Asks for a receive buffer of `bytes` and reads back what the kernel
/// granted (Linux reports twice the usable size; it is reported as read).
/// A process allowed to administer the network gets it whatever the system's
/// maximum; any other gets at most that maximum.
ReceiveBuffer enlarge_receive_buffer(int fd, int bytes) {
    ReceiveBuffer out{bytes, 0};
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
        (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    socklen_t length = sizeof out.granted;
    if (::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &out.granted, &length) != 0)
        out.granted = 0;
    return out;
}

/// Datagrams received with one call, each into a buffer of its own, with the
/// kernel's count of the datagrams it dropped for want of room.
class DatagramBatch {
  public:
    static constexpr std::size_t kSize = 64;

    DatagramBatch() : buffers_(kSize * kReadSize) {
        for (std::size_t i = 0; i < kSize; ++i) {
            iov_[i] = {buffers_.data() + i * kReadSize, kReadSize};
            messages_[i] = {};
            messages_[i].msg_hdr.msg_iov = &iov_[i];
            messages_[i].msg_hdr.msg_iovlen = 1;
        }
    }

    /// Receives what is queued, up to kSize datagrams, without waiting: the
    /// count, 0 when nothing is queued, or the error.
    Result<std::size_t, boost::system::error_code> receive(int fd) {
        for (std::size_t i = 0; i < kSize; ++i) {
            auto& header = messages_[i].msg_hdr;
            header.msg_name = &peers_[i];
            header.msg_namelen = sizeof peers_[i];
            header.msg_control = controls_[i].data();
            header.msg_controllen = controls_[i].size();
            header.msg_flags = 0;
        }
        for (;;) {
            const int n = ::recvmmsg(fd, messages_.data(), kSize, MSG_DONTWAIT, nullptr);
            if (n >= 0)
                return static_cast<std::size_t>(n);
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return std::size_t{0};
            return Err{boost::system::error_code(errno, boost::system::system_category())};
        }
    }

    std::string_view datagram(std::size_t i) const {
        return {buffers_.data() + i * kReadSize, messages_[i].msg_len};
    }

    udp::endpoint peer(std::size_t i) const {
        udp::endpoint out;
        const auto length = std::min<std::size_t>(messages_[i].msg_hdr.msg_namelen, out.capacity());
        std::memcpy(out.data(), &peers_[i], length);
        out.resize(length);
        return out;
    }

    /// The kernel's running count of dropped datagrams as datagram `i` was
    /// queued, when it came with one.
    std::optional<std::uint32_t> dropped_before(std::size_t i) {
        auto& header = messages_[i].msg_hdr;
        for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL &&
                c->cmsg_len >= CMSG_LEN(sizeof(std::uint32_t))) {
                std::uint32_t count = 0;
                std::memcpy(&count, CMSG_DATA(c), sizeof count);
                return count;
            }
        }
        return std::nullopt;
    }

  private:
    std::vector<char> buffers_;
    std::array<iovec, kSize> iov_{};
    std::array<mmsghdr, kSize> messages_{};
    std::array<sockaddr_storage, kSize> peers_{};
    std::array<std::array<char, CMSG_SPACE(sizeof(std::uint32_t))>, kSize> controls_{};
};

/// Counts the datagrams the kernel dropped and says so in the log: the first
/// time, then at most once a minute with the count since.
class DropReport {
  public:
    DropReport(std::string address, std::shared_ptr<std::atomic<std::uint64_t>> total)
        : address_(std::move(address)), total_(std::move(total)) {}

    /// The kernel's running count, as the last datagram received carried it.
    void counted(std::uint32_t running) {
        const std::uint32_t fresh = running - last_;  // the count wraps at 2^32
        last_ = running;
        if (fresh == 0)
            return;
        if (total_)
            total_->fetch_add(fresh, std::memory_order_relaxed);
        unreported_ += fresh;
        const auto now = std::chrono::steady_clock::now();
        if (reported_ && now - last_report_ < std::chrono::minutes(1))
            return;
        spdlog::warn(
            "UDP listener on {}: the system dropped {} datagrams{} (its receive buffer was full)",
            address_, unreported_, reported_ ? " since the last report" : "");
        reported_ = true;
        last_report_ = now;
        unreported_ = 0;
    }

  private:
    std::string address_;
    std::shared_ptr<std::atomic<std::uint64_t>> total_;
    std::uint32_t last_ = 0;
    std::uint64_t unreported_ = 0;
    bool reported_ = false;
    std::chrono::steady_clock::time_point last_report_{};
};

Task<void> udp_listener(LogSender sender, std::string address,
                        std::shared_ptr<SocketSlot<udp::socket>> slot, Strand strand,
                        std::shared_ptr<std::atomic<std::uint64_t>> dropped) {
    auto parsed = parse_socket_address(address);
    if (!parsed) {
        spdlog::error("Invalid address {}: {}", address, parsed.error());
        co_return;
    }
    auto fd = create_udp_socket(*parsed);
    if (!fd) {
        spdlog::error("UDP socket creation failed on {}: {}", address, fd.error().text());
        co_return;
    }
    // A burst waits in the kernel's buffer while the tabs are busy: a larger
    // one loses fewer datagrams. The kernel grants at most its maximum
    // (net.core.rmem_max), which is said when it is less.
    const ReceiveBuffer buffer = enlarge_receive_buffer(fd->get(), kUdpReceiveBufferBytes);
    const int counting = 1;
    const bool counts_drops =
        ::setsockopt(fd->get(), SOL_SOCKET, SO_RXQ_OVFL, &counting, sizeof counting) == 0;
    udp::socket socket(strand);
    boost::system::error_code ec;
    socket.assign(parsed->is_v6 ? udp::v6() : udp::v4(), fd->get(), ec);
    if (!ec) {
        fd->release();
        socket.non_blocking(true, ec);
    }
    if (ec) {
        spdlog::error("UDP socket conversion failed on {}: {}", address, ec.message());
        co_return;
    }
    if (slot->closed)
        co_return;
    spdlog::info("UDP listener started on {} (dual-stack: {})", address, parsed->is_v6);
    if (buffer.granted < 2 * buffer.asked) {
        spdlog::info(
            "UDP listener on {}: receive buffer of {} bytes, less than the {} asked for: the "
            "system allows no more (net.core.rmem_max)",
            address, buffer.granted / 2, buffer.asked);
    } else {
        spdlog::info("UDP listener on {}: receive buffer of {} bytes", address, buffer.granted / 2);
    }
    if (!counts_drops)
        spdlog::info("UDP listener on {}: the system does not count dropped datagrams", address);
    slot->socket.emplace(std::move(socket));
    udp::socket& sock = *slot->socket;
    const int raw = sock.native_handle();

    const LineFramer framer;
    SendFramed sink(sender);
    auto batch = std::make_unique<DatagramBatch>();
    DropReport drops(address, std::move(dropped));
    for (;;) {
        auto [wait_ec] = co_await sock.async_wait(udp::socket::wait_read, use_tuple);
        if (slot->closed)
            co_return;
        if (wait_ec) {
            spdlog::error("UDP recv_from error: {}", wait_ec.message());
            co_await runtime::sleep_for(kUdpErrorPause);
            if (slot->closed)
                co_return;
            continue;
        }
        // Drained in batches of datagrams, each batch one call, until the
        // queue is empty or a few batches were taken in one turn.
        for (int round = 0; round < kBatchesPerWakeUp; ++round) {
            auto received = batch->receive(raw);
            if (!received) {
                spdlog::error("UDP recv_from error: {}", received.error().message());
                co_await runtime::sleep_for(kUdpErrorPause);
                break;
            }
            const std::size_t n = *received;
            for (std::size_t i = 0; i < n; ++i) {
                const std::string_view datagram = batch->datagram(i);
                if (tracing()) {
                    spdlog::trace(
                        "UDP received {} bytes from {}: {}", datagram.size(),
                        endpoint_text(batch->peer(i)),
                        utf8::is_valid(datagram) ? quoted(datagram) : std::string("invalid utf-8"));
                }
                // A datagram is one or more whole lines: senders send one
                // message each, so joining datagrams would mix messages, of
                // different senders too.
                framer.feed_whole(datagram, sink);
            }
            if (n > 0) {
                if (auto count = batch->dropped_before(n - 1))
                    drops.counted(*count);
            }
            // While the tabs are behind, datagrams wait in the socket's
            // receive buffer, and past it the kernel drops them (and counts
            // them): memory stays bounded, as UDP allows.
            co_await sink.send_batch_waiting();
            if (slot->closed)
                co_return;
            if (n < DatagramBatch::kSize)
                break;
        }
    }
}

// ---------------------------------------------------------------------------
// HTTP

/// "invalid utf-8 sequence of 1 bytes from index 3", or nothing when valid.
std::optional<std::string> utf8_error(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    const auto* begin = p;
    while (p < end) {
        const auto n = utf8::valid_sequence_length(p, end);
        if (n == 0) {
            return "invalid utf-8 sequence from index " + std::to_string(p - begin);
        }
        p += n;
    }
    return std::nullopt;
}

http::response<http::empty_body> empty_response(http::status status, unsigned version) {
    http::response<http::empty_body> res(status, version);
    return res;
}

// Reads a body's lines into `lines`; the status to answer unless sending them fails.
http::status ingest(std::string_view body, std::vector<log_entry::LogEntry>& lines) {
    if (auto error = utf8_error(body)) {
        spdlog::error("Invalid UTF-8 in HTTP body: {}", *error);
        return http::status::bad_request;
    }
    while (!body.empty()) {
        const auto lf = body.find('\n');
        std::string_view line = body.substr(0, lf);
        body.remove_prefix(lf == std::string_view::npos ? body.size() : lf + 1);
        line = utf8::trim_end(line);  // covers the CR before the LF
        if (line.empty())
            continue;
        if (tracing())
            spdlog::trace("HTTP received line: {}", quoted(line));
        lines.emplace_back(log_entry::Raw{std::string(line)});
    }
    return http::status::ok;
}

Task<void> http_session(tcp::socket socket, LogSender sender) {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    for (;;) {
        http::request_parser<http::string_body> parser;
        stream.expires_after(kHttpIdleLimit);
        auto [ec, n] = co_await http::async_read(stream, buffer, parser, use_tuple);
        if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
            ec == asio::error::connection_reset || ec == asio::error::operation_aborted)
            break;
        if (ec) {
            // The framework's own rejection of a request it cannot read.
            const auto status = ec == http::error::body_limit ? http::status::payload_too_large
                                : ec == http::error::header_limit
                                    ? http::status::request_header_fields_too_large
                                    : http::status::bad_request;
            auto res = empty_response(status, 11);
            res.keep_alive(false);
            res.prepare_payload();
            co_await http::async_write(stream, res, use_tuple);
            break;
        }
        auto& req = parser.get();
        std::string_view target(req.target().data(), req.target().size());
        const std::string_view path = target.substr(0, target.find('?'));
        http::response<http::empty_body> res;
        if (path != "/") {
            res = empty_response(http::status::not_found, req.version());
        } else if (req.method() != http::verb::post) {
            res = empty_response(http::status::method_not_allowed, req.version());
            res.set(http::field::allow, "POST");
        } else {
            std::vector<log_entry::LogEntry> lines;
            auto status = ingest(req.body(), lines);
            // Answered once the lines are in: a client that outruns the tabs
            // waits for its reply.
            if (status == http::status::ok && !lines.empty() &&
                !co_await runtime::send_all(sender, lines))
                status = http::status::internal_server_error;
            res = empty_response(status, req.version());
        }
        res.keep_alive(req.keep_alive());
        res.prepare_payload();
        stream.expires_after(kHttpIdleLimit);
        auto [wec, written] = co_await http::async_write(stream, res, use_tuple);
        if (wec || !res.keep_alive())
            break;
    }
    boost::system::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

Task<void> http_listener(Runtime* rt, LogSender sender, std::string address,
                         std::shared_ptr<SocketSlot<tcp::acceptor>> slot) {
    auto acceptor = open_acceptor(*rt, address, "HTTP");
    if (!acceptor || slot->closed)
        co_return;
    slot->socket.emplace(std::move(*acceptor));
    AcceptFailures failures("HTTP accept error");
    for (;;) {
        Strand connection_strand = asio::make_strand(rt->context());
        auto [ec, socket] = co_await slot->socket->async_accept(connection_strand, use_tuple);
        if (slot->closed)
            co_return;
        if (ec && is_passing_accept_error(ec)) {
            failures.failed(ec);
            co_await runtime::sleep_for(kAcceptPause);
            if (slot->closed)
                co_return;
            continue;
        }
        if (ec) {
            spdlog::error("HTTP server error: {}", ec.message());
            co_return;
        }
        failures.accepted();
        slot->keep(runtime::spawn_on(connection_strand, "HTTP connection",
                                     [socket = std::move(socket), sender]() mutable {
                                         return http_session(std::move(socket), sender);
                                     }));
    }
}

}  // namespace

runtime::TaskHandle start_tcp_listener(Runtime& runtime, LogSender sender, std::uint16_t port,
                                       std::string_view bind_address, AcceptedOnStop on_stop,
                                       std::shared_ptr<const util::Clock> clock) {
    auto address = address_text(bind_address, port);
    spdlog::info("Starting TCP listener on {}", address);
    Strand strand = asio::make_strand(runtime.context());
    auto slot = std::make_shared<SocketSlot<tcp::acceptor>>(on_stop);
    return runtime::spawn_on(
        strand, "TCP listener",
        [rt = &runtime, sender = std::move(sender), address = std::move(address), slot,
         clock = std::move(clock)]() mutable {
            return tcp_listener(rt, std::move(sender), std::move(address), slot, std::move(clock));
        },
        close_hook(strand, slot));
}

runtime::TaskHandle start_udp_listener(Runtime& runtime, LogSender sender, std::uint16_t port,
                                       std::string_view bind_address,
                                       std::shared_ptr<std::atomic<std::uint64_t>> dropped) {
    auto address = address_text(bind_address, port);
    spdlog::info("Starting UDP listener on {}", address);
    Strand strand = asio::make_strand(runtime.context());
    auto slot = std::make_shared<SocketSlot<udp::socket>>();
    return runtime::spawn_on(
        strand, "UDP listener",
        [sender = std::move(sender), address = std::move(address), slot, strand,
         dropped = std::move(dropped)]() mutable {
            return udp_listener(std::move(sender), std::move(address), slot, strand,
                                std::move(dropped));
        },
        close_hook(strand, slot));
}

runtime::TaskHandle start_http_only(Runtime& runtime, LogSender sender, std::uint16_t port,
                                    std::string_view bind_address, AcceptedOnStop on_stop) {
    auto address = address_text(bind_address, port);
    spdlog::info("Starting HTTP listener on {}", address);
    Strand strand = asio::make_strand(runtime.context());
    auto slot = std::make_shared<SocketSlot<tcp::acceptor>>(on_stop);
    return runtime::spawn_on(
        strand, "HTTP listener",
        [rt = &runtime, sender = std::move(sender), address = std::move(address), slot]() mutable {
            return http_listener(rt, std::move(sender), std::move(address), slot);
        },
        close_hook(strand, slot));
}

ListenerHandles start_listeners(Runtime& runtime, LogSender sender, std::uint16_t tcp_port,
                                std::uint16_t udp_port) {
    ListenerHandles handles;
    handles.tcp = start_tcp_listener(runtime, sender, tcp_port, kGlobalBindAddress);
    handles.udp = start_udp_listener(runtime, std::move(sender), udp_port, kGlobalBindAddress);
    return handles;
}

}  // namespace tarnwick::server::listeners
