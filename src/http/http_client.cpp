/*
 * Carries out HTTP requests with libcurl, either blocking the calling thread or awaited by a
 * coroutine. Both ways share prepare, which turns a Request into a configured Transfer, and
 * outcome, which turns libcurl's result into a Response or a Failure. In between, perform runs the
 * transfer in place, while perform_async hands it to the CurlService of its execution context,
 * whose one thread drives the awaited transfers and has the results posted to the coroutine's
 * executor. The callbacks leave their reasons for aborting in the Transfer, where failure_of looks
 * for them.
 */
#include "http/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/status.hpp>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace tarnwick::http {

namespace asio = boost::asio;

namespace {

// A function-local static is initialised once even when threads race here. A failure is remembered
// too, so prepare then refuses each later request.
bool curl_ready() {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return initialised;
}

using Completion = std::function<void(Outcome)>;

// One request from set-up to its outcome. Only the thread that runs it
// touches it once it has been handed over.
struct Transfer {
    Transfer() = default;
    // Not copyable: libcurl is given this object's address, and the destructor frees both handles.
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() {
        // The easy handle goes first, as it still refers to the header list.
        if (easy)
            curl_easy_cleanup(easy);
        if (headers)
            curl_slist_free_all(headers);
    }

    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    // Kept for as long as the handle, which points into the body of a POST.
    Request request;
    // Not owned, like `stop`. When null, the response body is gathered in `body` instead.
    const BodySink* sink = nullptr;
    const std::atomic<bool>* stop = nullptr;
    std::string body;
    // Body bytes accepted so far, whether gathered or passed to the sink.
    std::uint64_t received = 0;
    bool started = false;
    // This flag, `stopped` and `sink_failure` record why a callback aborted, which libcurl's own
    // code does not tell.
    bool too_large = false;
    bool stopped = false;
    std::optional<std::string> sink_failure;
    char error[CURL_ERROR_SIZE] = {};
    // Only for a transfer that a coroutine awaits.
    Completion complete;

    // Tells the sink at most once that a body begins. on_body calls it before the first write, and
    // outcome calls it for a successful response in case no body bytes came.
    void start() {
        if (started || !sink)
            return;
        started = true;
        if (!sink->started)
            return;
        // libcurl reports -1 for an unknown length, which becomes nullopt; an announced length of
        // 0 is passed on as 0.
        curl_off_t length = -1;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        sink->started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                  : std::nullopt);
    }
};

// The write callback: returning anything but the piece's size makes libcurl end the transfer. The
// limit is inclusive: with a limit of 100 and 90 bytes received, a piece of 10 is accepted, while
// one of 11 is dropped whole and ends the transfer.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // A peer that announces no length is held to the limit here.
    if (t.received + n > t.request.limits.max_body_bytes) {
        t.too_large = true;
        return 0;  // ends the transfer
    }
    t.received += n;
    if (!t.sink) {
        t.body.append(data, n);
        return n;
    }
    t.start();
    if (auto written = t.sink->write({data, n}); !written) {
        t.sink_failure = std::move(written).error();
        return 0;
    }
    return n;
}

// libcurl calls this also while no data moves, so a stop is noticed on an idle connection. A
// nonzero result aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    if (t.stop && t.stop->load()) {
        t.stopped = true;
        return 1;
    }
    return 0;
}

// Whole MiB are shown as such: 8388608 gives "8 MiB", while 1500000 stays in bytes.
std::string larger_than(std::uint64_t limit) {
    if (limit >= (std::uint64_t{1} << 20) && limit % (std::uint64_t{1} << 20) == 0)
        return "the response body is larger than " + std::to_string(limit >> 20) + " MiB";
    return "the response body is larger than " + std::to_string(limit) + " bytes";
}

// What went wrong, in the words of whoever knows best.
Failure failure_of(const Transfer& t, CURLcode code) {
    // The recorded reasons are tested before the code, because an abort from a callback reaches
    // here only as a general write or abort error.
    if (t.stopped)
        return {FailureKind::Stopped, "stopped"};
    if (t.sink_failure)
        return {FailureKind::Sink, *t.sink_failure};
    if (t.too_large || code == CURLE_FILESIZE_EXCEEDED)
        return {FailureKind::TooLarge, larger_than(t.request.limits.max_body_bytes)};
    // The error buffer holds the more specific words, but it can be empty; the general text for
    // the code then stands in.
    std::string words = t.error[0] ? std::string(t.error) : std::string(curl_easy_strerror(code));
    switch (code) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
            return {FailureKind::Connect, std::move(words)};
        case CURLE_OPERATION_TIMEDOUT: {
            // Still in the connection phase (TCP and TLS) when the time ran out.
            curl_off_t pretransfer = 0;
            curl_easy_getinfo(t.easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
            return {pretransfer == 0 ? FailureKind::Connect : FailureKind::Timeout,
                    std::move(words)};
        }
        case CURLE_PARTIAL_FILE:
            return {FailureKind::Partial, std::move(words)};
        case CURLE_HTTP_RETURNED_ERROR:
            return {FailureKind::Status, std::move(words)};
        default:
            return {FailureKind::Other, std::move(words)};
    }
}

// Once a status has arrived the caller gets a Response even if the body failed: a 200 whose body
// grows past the limit keeps its status and what was gathered, with TooLarge in body_failure.
// CURLE_HTTP_RETURNED_ERROR is handled first because a status is known there too, and it would
// otherwise come back as a Response.
Outcome outcome(Transfer& t, CURLcode code) {
    if (code == CURLE_HTTP_RETURNED_ERROR)
        return Err{failure_of(t, code)};
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status > 0) {
        Response response{static_cast<unsigned>(status), std::move(t.body), std::nullopt};
        if (code != CURLE_OK)
            response.body_failure = failure_of(t, code);
        else
            t.start();  // an empty body still starts
        return response;
    }
    if (code == CURLE_OK)  // a peer that answered without a status line
        return Err{Failure{FailureKind::Other, "no HTTP response"}};
    return Err{failure_of(t, code)};
}

const char* protocols(Protocols p) {
    switch (p) {
        case Protocols::HttpsOnly:
            return "https";
        case Protocols::HttpOnly:
            return "http";
        case Protocols::HttpAndHttps:
            break;
    }
    return "http,https";
}

// The transfer set up for `request`, or why it cannot be.
Result<std::unique_ptr<Transfer>, Failure> prepare(Request request, const BodySink* sink,
                                                   const std::atomic<bool>* stop) {
    // Checked before anything is set up, since a line break inside a header would reach the peer
    // as the start of another line. The same message serves for the URL.
    if (has_control_character(request.url) ||
        std::any_of(request.headers.begin(), request.headers.end(),
                    [](const std::string& h) { return has_control_character(h); }))
        return Err{Failure{FailureKind::Other, "invalid header value"}};
    // On the heap, so that the addresses given to libcurl below stay valid when the unique_ptr is
    // moved to the driver.
    auto t = std::make_unique<Transfer>();
    t->request = std::move(request);
    t->sink = sink;
    t->stop = stop;
    // The order matters: no easy handle is created unless the global set-up succeeded.
    if (!curl_ready() || !(t->easy = curl_easy_init()))
        return Err{Failure{FailureKind::Other, "the HTTP client could not start"}};
    const Request& r = t->request;
    for (const auto& header : r.headers)
        t->headers = curl_slist_append(t->headers, header.c_str());
    CURL* c = t->easy;
    curl_easy_setopt(c, CURLOPT_URL, r.url.c_str());
    if (r.method == Method::Post) {
        // Peers are not asked to confirm a large body first.
        t->headers = curl_slist_append(t->headers, "Expect:");
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // libcurl keeps this pointer and does not copy the data. The explicit size lets the body
        // contain zero bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, r.body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    // Set after the last append, because for a POST without headers of its own that append is what
    // creates the list.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, t->headers);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, t->error);
    // Keeps libcurl from using signals for its timeouts; they are process-wide, and transfers run
    // on several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    if (r.limits.total.count() > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(r.limits.total.count()));
    // Zero here selects libcurl's default connection timeout, whereas a total of zero above leaves
    // the whole transfer without a time limit.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.limits.connect.count()));
    if (r.limits.stall.count() > 0) {
        // Ends the transfer when it stays below 1 byte per second for the stall time in seconds,
        // so a slow body that keeps moving is left alone.
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(r.limits.stall.count()));
    }
    // Refuses a body by its announced length, before it is read.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(r.limits.max_body_bytes));
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols(r.protocols));
    if (r.redirects == Redirects::Follow) {
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
        // A redirect is held to the same protocols as the first URL, so an HTTPS-only request
        // cannot be led to plain HTTP.
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols(r.protocols));
    }
    // The asterisk matches all hosts, which also overrides a proxy named in the environment.
    if (r.proxy == Proxy::None)
        curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    // Statuses from 400 up then end as CURLE_HTTP_RETURNED_ERROR, which outcome turns into a
    // Status failure.
    if (r.error_status == ErrorStatus::Fail)
        curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    if (r.ca_file)
        curl_easy_setopt(c, CURLOPT_CAINFO, r.ca_file->c_str());
    if (!r.user_agent.empty())
        curl_easy_setopt(c, CURLOPT_USERAGENT, r.user_agent.c_str());
    if (stop) {
        // Progress calls are off by default; without this on_progress would not run.
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, t.get());
    }
    // Each request has a connection of its own.
    curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    return t;
}

// The driver of one execution context's awaited transfers: a multi handle
// and the thread that waits on its sockets. Created on the first request,
// ended when the context is destroyed.
class CurlService final : public asio::execution_context::service {
  public:
    static asio::execution_context::id id;

    // If the multi handle cannot be created there is no thread, and start() fails each transfer
    // instead of queuing it.
    explicit CurlService(asio::execution_context& owner)
        : asio::execution_context::service(owner), multi_(curl_multi_init()) {
        if (multi_)
            thread_ = std::thread([this] { run(); });
    }
    ~CurlService() override {
        stop();
        if (multi_)
            curl_multi_cleanup(multi_);
    }

    void start(std::unique_ptr<Transfer> transfer) {
        {
            // One lock spans the test and the push, so stop() cannot finish its clean-up between
            // them and leave a transfer stranded.
            std::lock_guard lock(mutex_);
            if (!stopping_ && multi_) {
                incoming_.push_back(std::move(transfer));
                // Ends the driver's wait in curl_multi_poll, which could otherwise delay the
                // request by up to a second.
                curl_multi_wakeup(multi_);
                return;
            }
        }
        // The transfer is still owned here, as only the queued branch moves it. It is completed
        // after the lock is released.
        transfer->complete(Err{Failure{FailureKind::Other, "the runtime is stopping"}});
    }

  private:
    void shutdown() override { stop(); }

    // Joins the driver, then drops every transfer still under way: their
    // completions, and the tasks that wait on them, are destroyed unrun, as
    // the context does with its own pending operations.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
            stopping_ = true;
            if (multi_)
                curl_multi_wakeup(multi_);
        }
        // Joined without the lock, since run() needs it to see stopping_. After the join, active_
        // can be touched from this thread.
        if (thread_.joinable())
            thread_.join();
        // Easy handles must leave the multi handle before clearing the map destroys them.
        for (auto& [easy, transfer] : active_)
            curl_multi_remove_handle(multi_, easy);
        active_.clear();
        incoming_.clear();
    }

    // Each round takes over new transfers, lets libcurl move data, completes those that ended and
    // then waits. Stopping is noticed at the start of a round.
    void run() {
        for (;;) {
            std::vector<std::unique_ptr<Transfer>> taken;
            {
                std::lock_guard lock(mutex_);
                if (stopping_)
                    return;
                // Swapped out so that the libcurl work below runs without the lock and start() is
                // not held up by it.
                taken.swap(incoming_);
            }
            for (auto& t : taken) {
                CURL* easy = t->easy;
                if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
                    t->complete(Err{Failure{FailureKind::Other, "cannot start request"}});
                    continue;
                }
                active_.emplace(easy, std::move(t));
            }
            int running = 0;
            curl_multi_perform(multi_, &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
                if (message->msg != CURLMSG_DONE)
                    continue;
                const auto found = active_.find(message->easy_handle);
                if (found == active_.end())
                    continue;
                std::unique_ptr<Transfer> done = std::move(found->second);
                active_.erase(found);
                curl_multi_remove_handle(multi_, done->easy);
                done->complete(outcome(*done, message->data.result));
            }
            // Wakes for socket activity, a wakeup or a libcurl timer, and after 1000 ms at the
            // latest.
            curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
    }

    CURLM* multi_;
    // Guards stopping_ and incoming_, which other threads share with the driver.
    std::mutex mutex_;
    bool stopping_ = false;
    std::vector<std::unique_ptr<Transfer>> incoming_;
    // Driver thread only.
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> active_;
    std::thread thread_;
};

asio::execution_context::id CurlService::id;

// A named initiation: g++ 12 mishandles capturing lambdas in co_await.
struct PerformInitiation {
    Request request;

    template <class Handler>
    void operator()(Handler handler) {
        // Read before the handler is moved away below.
        auto executor = asio::get_associated_executor(handler);
        auto& context = asio::query(executor, asio::execution::context);
        // std::function needs a copyable target, while a handler may be move-only; sharing it
        // satisfies both.
        auto held = std::make_shared<Handler>(std::move(handler));
        // Called on the driver thread, or in place when the request is refused. Posting makes the
        // coroutine resume on its own executor in both cases.
        Completion complete = [held, executor](Outcome result) mutable {
            asio::post(executor, [held, result = std::move(result)]() mutable {
                std::move (*held)(std::move(result));
            });
        };
        // An awaited transfer has no sink and no stop flag, so its body is gathered in memory.
        auto transfer = prepare(std::move(request), nullptr, nullptr);
        if (!transfer) {
            complete(Err{std::move(transfer).error()});
            return;
        }
        (*transfer)->complete = std::move(complete);
        asio::use_service<CurlService>(context).start(std::move(*transfer));
    }
};

}  // namespace

// Blocks until the transfer ends and calls the sink on this thread, so `sink` and `stop` need to
// live only until it returns.
Outcome perform(const Request& request, const BodySink* sink, const std::atomic<bool>* stop) {
    TARNWICK_TRY_ASSIGN(auto transfer, prepare(request, sink, stop));
    const CURLcode code = curl_easy_perform(transfer->easy);
    return outcome(*transfer, code);
}

asio::awaitable<Outcome> perform_async(Request request) {
    // Built before the co_await: g++ 12 loses track of aggregate temporaries there.
    PerformInitiation initiation{std::move(request)};
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(Outcome)>(
        std::move(initiation), asio::use_awaitable);
}

// Gives "404 Not Found" for 404 and "299 <unknown status code>" for 299.
std::string status_text(unsigned status) {
    namespace beast_http = boost::beast::http;
    std::string out = std::to_string(status);
    out.push_back(' ');
    const beast_http::status known = beast_http::int_to_status(status);
    if (known == beast_http::status::unknown)
        out += "<unknown status code>";
    else
        out += std::string(beast_http::obsolete_reason(known));
    return out;
}

// Counts tab, carriage return and line feed. Without the cast, bytes of UTF-8 text from 0x80 up
// would be negative where char is signed and be taken for control characters.
bool has_control_character(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace tarnwick::http
