/*
 * Runs HTTP POST requests on libcurl without blocking the awaiting task. post starts a
 * PostInitiation, which checks the header lines, has prepare set up a Transfer and gives it to the
 * CurlService of the task's execution context. The service's driver thread takes it from incoming_
 * into active_, runs it on the multi handle and turns the end result into an HttpResult through
 * outcome. The completion then posts that result to the task's own executor. The mutex guards
 * incoming_ and stopping_, while active_ belongs to the driver until it is joined.
 */
#include "llm/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/status.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace tarnwick::llm {

namespace asio = boost::asio;

namespace {

// The static makes the global set-up run once, even with several threads arriving together. A
// failure is remembered and not tried again.
bool curl_ready() {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return initialised;
}

using Completion = std::function<void(HttpResult)>;

// One request from set-up to its answer. Only the driver thread touches it
// once it has been handed over.
struct Transfer {
    Transfer() = default;
    // libcurl keeps pointers into this object (error buffer, write target, body), so it must stay
    // at one address. Ownership moves by unique_ptr instead.
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() {
        // The easy handle goes first, because it still refers to the header list and to the
        // members destroyed after this body.
        if (easy)
            curl_easy_cleanup(easy);
        if (headers)
            curl_slist_free_all(headers);
    }

    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    HttpRequest request;
    std::string body;
    std::size_t max_body = 0;
    bool too_large = false;
    char error[CURL_ERROR_SIZE] = {};
    Completion complete;
};

// libcurl's write callback. Any return value other than the number of bytes offered makes libcurl
// end the transfer with an error.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    // A body of exactly max_body bytes still fits. A chunk that would pass the limit is dropped
    // whole, and the body keeps what came before it.
    if (t->body.size() + bytes > t->max_body) {
        t->too_large = true;
        return 0;  // ends the transfer
    }
    t->body.append(data, bytes);
    return bytes;
}

std::string describe(const Transfer& t, CURLcode code) {
    // Tested first, because libcurl itself would report only a failed write. With the default
    // limit, 16777216 >> 20 gives "16 MiB".
    if (t.too_large)
        return "the response body is larger than " + std::to_string(t.max_body >> 20) + " MiB";
    // The buffer holds the more detailed message but may be empty; the general text for the code
    // then stands in.
    return t.error[0] ? std::string(t.error) : std::string(curl_easy_strerror(code));
}

HttpFailureKind classify(CURL* easy, CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
            return HttpFailureKind::Connect;
        // One code covers both limits. If 10 seconds pass while connecting, the pretransfer time
        // is still 0 and the kind is Connect; if the total runs out while the model is thinking,
        // it is above 0 and the kind is Timeout.
        case CURLE_OPERATION_TIMEDOUT: {
            // Still in the connection phase (TCP and TLS) when the time ran out.
            curl_off_t pretransfer = 0;
            curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
            return pretransfer == 0 ? HttpFailureKind::Connect : HttpFailureKind::Timeout;
        }
        default:
            return HttpFailureKind::Other;
    }
}

HttpResult outcome(Transfer& t, CURLcode code) {
    // Stays 0 when no response arrived, which is what tells the two results below apart.
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    // A status makes this a response even if the transfer failed later: a timeout halfway through
    // a 200 body gives the part received plus body_error, not a failure.
    if (status > 0) {
        HttpResponse response{static_cast<unsigned>(status), std::move(t.body), std::nullopt};
        if (code != CURLE_OK)
            response.body_error = describe(t, code);
        return response;
    }
    if (code == CURLE_OK)  // a peer that answered without a status line
        return Err{HttpFailure{HttpFailureKind::Other, "no HTTP response"}};
    return Err{HttpFailure{classify(t.easy, code), describe(t, code)}};
}

// The driver of one execution context's requests: a multi handle and the
// thread that waits on its sockets. Created on the first request, ended
// when the context is destroyed.
class CurlService final : public asio::execution_context::service {
  public:
    // The key under which use_service finds the one CurlService of a context, creating it on first
    // use.
    static asio::execution_context::id id;

    explicit CurlService(asio::execution_context& owner)
        : asio::execution_context::service(owner), multi_(curl_multi_init()) {
        // Started in the constructor body, when the members that run uses are all constructed.
        if (multi_)
            thread_ = std::thread([this] { run(); });
    }
    ~CurlService() override {
        // Does nothing if shutdown has already run. Otherwise the thread must be joined here,
        // before the multi handle it uses is freed.
        stop();
        if (multi_)
            curl_multi_cleanup(multi_);
    }

    void start(std::unique_ptr<Transfer> transfer) {
        {
            std::lock_guard lock(mutex_);
            // Tested under the same lock that stop takes to set the flag, so no transfer can join
            // the queue after stop has begun to empty it.
            if (!stopping_ && multi_) {
                incoming_.push_back(std::move(transfer));
                curl_multi_wakeup(multi_);
                return;
            }
        }
        // Reached with the lock released. The completion posts its result, so the waiting task
        // does not resume inside this call.
        transfer->complete(Err{HttpFailure{HttpFailureKind::Other, "the runtime is stopping"}});
    }

  private:
    void shutdown() override { stop(); }

    // Joins the driver, then drops every transfer still under way: their
    // completions, and the tasks that wait on them, are destroyed unrun, as
    // the context does with its own pending operations.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            // shutdown and the destructor both come here; the second call finds the work done.
            if (stopping_)
                return;
            stopping_ = true;
            if (multi_)
                curl_multi_wakeup(multi_);
        }
        if (thread_.joinable())
            thread_.join();
        // Once the driver is joined, this thread may touch active_ and incoming_ without the lock.
        // Handles leave the multi handle before clear() frees them.
        for (auto& [easy, transfer] : active_)
            curl_multi_remove_handle(multi_, easy);
        active_.clear();
        incoming_.clear();
    }

    void run() {
        for (;;) {
            // Swapped out under the lock and handled after it, so start never waits for libcurl
            // work.
            std::vector<std::unique_ptr<Transfer>> taken;
            {
                std::lock_guard lock(mutex_);
                if (stopping_)
                    return;
                taken.swap(incoming_);
            }
            for (auto& t : taken) {
                CURL* easy = t->easy;
                if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
                    t->complete(Err{HttpFailure{HttpFailureKind::Other, "cannot start request"}});
                    continue;
                }
                // Keyed by the easy handle, since that is what libcurl names when a transfer ends.
                // The pointer was copied above because t is moved from here.
                active_.emplace(easy, std::move(t));
            }
            int running = 0;
            // Does what can be done now without waiting for the network; finished transfers show
            // up as messages.
            curl_multi_perform(multi_, &running);
            int queued = 0;
            // One pass may finish several transfers, so the queue is read until it is empty.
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
            // Sleeps until a socket is ready, a wakeup comes or a second has passed. A wakeup sent
            // before the poll begins makes it return at once, so a request queued since the swap
            // above is not left waiting.
            curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
    }

    CURLM* multi_;
    std::mutex mutex_;
    bool stopping_ = false;
    std::vector<std::unique_ptr<Transfer>> incoming_;
    // Driver thread only.
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> active_;
    std::thread thread_;
};

asio::execution_context::id CurlService::id;

// Returns a transfer without an easy handle when libcurl cannot be set up. The completion is
// already inside it, so the caller can still report the failure.
std::unique_ptr<Transfer> prepare(HttpRequest request, const HttpLimits& limits,
                                  Completion complete) {
    auto t = std::make_unique<Transfer>();
    // Moved into the transfer before any option is set, because libcurl does not copy the POST
    // body and reads it while sending.
    t->request = std::move(request);
    t->max_body = limits.max_body_bytes;
    t->complete = std::move(complete);
    if (!curl_ready() || !(t->easy = curl_easy_init()))
        return t;
    for (const auto& header : t->request.headers)
        t->headers = curl_slist_append(t->headers, header.c_str());
    // Providers are not asked to confirm a large body first.
    t->headers = curl_slist_append(t->headers, "Expect:");
    CURL* c = t->easy;
    curl_easy_setopt(c, CURLOPT_URL, t->request.url.c_str());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, t->request.body.data());
    // With the size given, libcurl does not look for a terminating zero, so the body may hold any
    // bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(t->request.body.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, t->headers);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, t->error);
    // Keeps libcurl from using signals for timeouts, which would not suit a program with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // The total includes connecting: with the defaults, 180000 ms overall, of which at most 10000
    // ms may go into the connection. For libcurl a total of 0 means no limit.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    // A URL of another scheme, such as file, fails instead of being opened.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Each request has a connection of its own, as each client does.
    curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
    // The option above prevents taking over an open connection; this one closes the new connection
    // afterwards, so none is left for later.
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    return t;
}

// A named initiation: g++ 12 mishandles capturing lambdas in co_await.
struct PostInitiation {
    HttpRequest request;
    HttpLimits limits;

    template <class Handler>
    void operator()(Handler handler) {
        auto executor = asio::get_associated_executor(handler);
        auto& context = asio::query(executor, asio::execution::context);
        // std::function needs a copyable callable, while the coroutine handler can only be moved,
        // so the handler is held through a shared pointer.
        auto held = std::make_shared<Handler>(std::move(handler));
        Completion complete = [held, executor](HttpResult result) mutable {
            asio::post(executor, [held, result = std::move(result)]() mutable {
                std::move (*held)(std::move(result));
            });
        };
        // libcurl sends header lines as given: a line break in one would
        // add headers or end the head early.
        const auto broken = [](std::string_view text) {
            // The cast matters: where char is signed, UTF-8 bytes from 0x80 up would be negative
            // and count as control characters. A tab is refused like a line break.
            return std::any_of(text.begin(), text.end(),
                               [](char c) { return static_cast<unsigned char>(c) < 0x20; });
        };
        if (broken(request.url) || std::any_of(request.headers.begin(), request.headers.end(),
                                               [&](const std::string& h) { return broken(h); })) {
            // Refused before a handle is created; the result still arrives by way of the executor.
            complete(Err{HttpFailure{HttpFailureKind::Other, "invalid header value"}});
            return;
        }
        auto transfer = prepare(std::move(request), limits, std::move(complete));
        if (!transfer->easy) {
            transfer->complete(Err{HttpFailure{HttpFailureKind::Other, "cannot create request"}});
            return;
        }
        // Comes after prepare, whose curl_ready call sets libcurl up globally before the service
        // creates its multi handle.
        asio::use_service<CurlService>(context).start(std::move(transfer));
    }
};

}  // namespace

// Suspends the caller until the completion posts a result. Failures come back as values in
// HttpResult.
asio::awaitable<HttpResult> post(HttpRequest request, HttpLimits limits) {
    // Built before the co_await: g++ 12 loses track of aggregate temporaries there.
    PostInitiation initiation{std::move(request), limits};
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(HttpResult)>(
        std::move(initiation), asio::use_awaitable);
}

std::string status_text(unsigned status) {
    namespace http = boost::beast::http;
    // Written from the argument, because a code Beast does not list, such as 299, maps to unknown
    // and would lose its number.
    std::string out = std::to_string(status);
    out.push_back(' ');
    const http::status known = http::int_to_status(status);
    if (known == http::status::unknown)
        out += "<unknown status code>";
    else
        out += std::string(http::obsolete_reason(known));
    return out;
}

}  // namespace tarnwick::llm
