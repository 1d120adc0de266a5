#include <gtest/gtest.h>

#include <boost/asio/detached.hpp>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "llm/client.hpp"
#include "llm/run_task.hpp"
#include "runtime/runtime.hpp"
#include "support/fake_http_server.hpp"

namespace tarnwick::llm {
namespace {

using test_support::FakeHttpServer;
using test_support::FakeReply;
using test_support::FakeRequest;
using testing::run_task;

constexpr std::string_view kPrompt = "Say \"hi\"\nplease";

ProviderEndpoints endpoints_at(const std::string& base) {
    return ProviderEndpoints{base, base, base};
}

LlmResult<std::string> send(runtime::Runtime& rt, const LlmClient& client,
                            std::string prompt = std::string(kPrompt)) {
    return run_task<LlmResult<std::string>>(
        rt, [&client, prompt]() { return client.send_prompt(prompt); });
}

std::string text_of(const LlmResult<std::string>& r) {
    return r ? "ok " + *r : "error " + r.error().display();
}

// The headers a test controls, in the order they came: curl's own are left out.
std::vector<std::string> our_headers(const FakeRequest& r) {
    std::vector<std::string> out;
    for (const auto& [name, value] : r.headers)
        if (name != "Host" && name != "Accept" && name != "Content-Length")
            out.push_back(name + ": " + value);
    return out;
}

constexpr std::string_view kOpenAiAnswer = R"({"choices":[{"message":{"content":"fine"}}]})";
constexpr std::string_view kAnthropicAnswer = R"({"content":[{"text":"fine"}]})";
constexpr std::string_view kGeminiAnswer =
    R"({"candidates":[{"content":{"parts":[{"text":"fine"}]}}]})";

struct ShapeCase {
    const char* label;
    LlmProvider provider;
    const char* key;
    std::optional<CustomProviderConfig> custom;
    std::string_view answer;
    const char* path;
    std::vector<std::string> headers;
    const char* body;
};

TEST(LlmClientRequests, EachProviderSendsItsPathHeadersAndBody) {
    runtime::Runtime rt({.worker_threads = 2});
    std::string answer;
    FakeHttpServer server([&](const FakeRequest&) { return FakeReply{200, answer}; });
    const std::string openai_body =
        R"({"max_tokens":4096,"messages":[{"content":"Say \"hi\"\nplease","role":"user"}],)"
        R"("model":"gpt-4","temperature":0.0})";
    const std::string anthropic_body =
        R"({"model":"claude-sonnet-4-20250514","max_tokens":4096,)"
        R"("messages":[{"role":"user","content":"Say \"hi\"\nplease"}]})";
    const std::string base = server.base_url();
    const ShapeCase cases[] = {
        {"openai",
         LlmProvider::OpenAi,
         "sk-1",
         std::nullopt,
         kOpenAiAnswer,
         "/v1/chat/completions",
         {"Authorization: Bearer sk-1", "Content-Type: application/json"},
         openai_body.c_str()},
        {"openai with an empty key still sends its header",
         LlmProvider::OpenAi,
         "",
         std::nullopt,
         kOpenAiAnswer,
         "/v1/chat/completions",
         {"Authorization: Bearer ", "Content-Type: application/json"},
         openai_body.c_str()},
        {"anthropic",
         LlmProvider::Anthropic,
         "ak-1",
         std::nullopt,
         kAnthropicAnswer,
         "/v1/messages",
         {"x-api-key: ak-1", "anthropic-version: 2023-06-01", "Content-Type: application/json"},
         anthropic_body.c_str()},
        {"gemini: the model is in the path",
         LlmProvider::Gemini,
         "gk-1",
         std::nullopt,
         kGeminiAnswer,
         "/v1beta/models/gemini-2.5-flash:generateContent",
         {"x-goog-api-key: gk-1", "Content-Type: application/json"},
         R"({"contents":[{"parts":[{"text":"Say \"hi\"\nplease"}],"role":"user"}]})"},
        {"custom openai form: prefix kept, trailing slashes dropped",
         LlmProvider::Custom,
         "ck",
         CustomProviderConfig{base + "/proxy///", "local-model", "openai"},
         kOpenAiAnswer,
         "/proxy/chat/completions",
         {"Content-Type: application/json", "Authorization: Bearer ck"},
         R"({"max_tokens":4096,"messages":[{"content":"Say \"hi\"\nplease","role":"user"}],)"
         R"("model":"local-model","temperature":0.0})"},
        {"custom anthropic form in mixed case",
         LlmProvider::Custom,
         "ck",
         CustomProviderConfig{base + "/", "m2", "AnThRoPiC"},
         kAnthropicAnswer,
         "/messages",
         {"anthropic-version: 2023-06-01", "Content-Type: application/json", "x-api-key: ck"},
         R"({"model":"m2","max_tokens":4096,"messages":[{"role":"user","content":"Say \"hi\"\nplease"}]})"},
        {"custom without a key sends no key header",
         LlmProvider::Custom,
         "",
         CustomProviderConfig{base, "m", ""},
         kOpenAiAnswer,
         "/chat/completions",
         {"Content-Type: application/json"},
         R"({"max_tokens":4096,"messages":[{"content":"Say \"hi\"\nplease","role":"user"}],)"
         R"("model":"m","temperature":0.0})"},
        {"custom anthropic form without a key",
         LlmProvider::Custom,
         "",
         CustomProviderConfig{base, "m", "anthropic"},
         kAnthropicAnswer,
         "/messages",
         {"anthropic-version: 2023-06-01", "Content-Type: application/json"},
         R"({"model":"m","max_tokens":4096,"messages":[{"role":"user","content":"Say \"hi\"\nplease"}]})"},
    };
    std::size_t seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        answer = std::string(c.answer);
        LlmClient client(c.provider, c.key, c.custom, endpoints_at(base), http::Limits{});
        EXPECT_EQ(text_of(send(rt, client)), "ok fine");
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), ++seen);
        const FakeRequest& r = requests.back();
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, c.path);
        EXPECT_EQ(our_headers(r), c.headers);
        EXPECT_EQ(r.body, c.body);
    }
}

struct ReplyCase {
    const char* label;
    LlmProvider provider;
    int status;
    std::string body;
    std::string expected;  // "{url}" stands for the request URL
};

TEST(LlmClientReplies, StatusesAndBodiesGiveTheAnswerOrTheirErrorKind) {
    runtime::Runtime rt({.worker_threads = 2});
    int status = 200;
    std::string body;
    FakeHttpServer server([&](const FakeRequest&) { return FakeReply{status, body}; });
    const std::string base = server.base_url();
    const ReplyCase cases[] = {
        {"openai answer, other keys skipped", LlmProvider::OpenAi, 200,
         R"({"id":"x","choices":[{"index":0,"message":{"role":"assistant","content":"OK."},)"
         R"("finish_reason":"stop"}],"usage":{"total_tokens":3}})",
         "ok OK."},
        {"an empty answer is an answer", LlmProvider::Anthropic, 200,
         R"({"content":[{"text":""}]})", "ok "},
        {"401", LlmProvider::OpenAi, 401, "bad key",
         "error API error: HTTP 401 Unauthorized: bad key"},
        {"429", LlmProvider::Anthropic, 429, R"({"error":"slow down"})",
         R"(error API error: HTTP 429 Too Many Requests: {"error":"slow down"})"},
        {"500", LlmProvider::Gemini, 500, "boom",
         "error API error: HTTP 500 Internal Server Error: boom"},
        {"a status without a standard phrase", LlmProvider::OpenAi, 477, "",
         "error API error: HTTP 477 <unknown status code>: "},
        {"custom endpoint names its URL", LlmProvider::Custom, 401, "nope",
         "error API error: HTTP 401 Unauthorized from {url}: nope"},
        {"a body that is not JSON", LlmProvider::OpenAi, 200, "<html>",
         "error Parse error: error decoding response body: expected value at line 1 column 1"},
        {"no choices", LlmProvider::OpenAi, 200, R"({"choices":[]})",
         "error Parse error: No choices in response"},
        {"a null content", LlmProvider::OpenAi, 200,
         R"({"choices":[{"message":{"content":null}}]})",
         "error Parse error: error decoding response body: invalid type: null, expected a string "
         "at line 1 column 38"},
        {"a later block without text fails the whole reply", LlmProvider::Anthropic, 200,
         R"({"content":[{"text":"a"},{"type":"tool_use"}]})",
         "error Parse error: error decoding response body: missing field `text` at line 1 column "
         "44"},
        {"no content blocks", LlmProvider::Anthropic, 200, R"({"content":[]})",
         "error Parse error: No content in response"},
        {"no candidates", LlmProvider::Gemini, 200, R"({"candidates":[]})",
         "error Parse error: No content in response"},
        {"a candidate without parts", LlmProvider::Gemini, 200,
         R"({"candidates":[{"content":{"parts":[]}}]})",
         "error Parse error: No content in response"},
        {"custom endpoint in the anthropic form reads that reply", LlmProvider::Custom, 200,
         R"({"content":[]})", "error Parse error: No content in response"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        status = c.status;
        body = c.body;
        const bool anthropic_form =
            std::string_view(c.label).find("anthropic form") != std::string_view::npos;
        LlmClient client(
            c.provider, "key-123456",
            CustomProviderConfig{base + "/v1", "m", anthropic_form ? "anthropic" : "openai"},
            endpoints_at(base), http::Limits{});
        std::string expected = c.expected;
        if (auto at = expected.find("{url}"); at != std::string::npos)
            expected.replace(at, 5, base + "/v1/chat/completions");
        EXPECT_EQ(text_of(send(rt, client)), expected);
    }
}

TEST(LlmClientReplies, ACustomProviderWithoutSettingsSendsNothing) {
    runtime::Runtime rt({.worker_threads = 1});
    FakeHttpServer server([](const FakeRequest&) {
        return FakeReply{200, std::string(kOpenAiAnswer)};
    });
    LlmClient client(LlmProvider::Custom, "k", std::nullopt, endpoints_at(server.base_url()), {});
    EXPECT_EQ(text_of(send(rt, client)), "error API error: Custom provider config not set");
    EXPECT_TRUE(server.requests().empty());
}

TEST(LlmClientNetwork, FailuresBeforeAResponseAreNetworkErrors) {
    runtime::Runtime rt({.worker_threads = 2});
    const std::string refused =
        "http://127.0.0.1:" + std::to_string(test_support::unused_loopback_port());

    LlmClient public_service(LlmProvider::OpenAi, "k", std::nullopt, endpoints_at(refused), {});
    const auto public_text = text_of(send(rt, public_service));
    EXPECT_EQ(public_text.rfind("error Network error: error sending request for url (" + refused +
                                    "/v1/chat/completions): ",
                                0),
              0u)
        << public_text;

    LlmClient custom(LlmProvider::Custom, "k", CustomProviderConfig{refused, "m", "openai"},
                     endpoints_at(refused), {});
    EXPECT_EQ(text_of(send(rt, custom)), "error Network error: Connection failed to " + refused +
                                             "/chat/completions - is the server running?");

    LlmClient not_a_url(LlmProvider::Custom, "k", CustomProviderConfig{"", "m", "openai"},
                        endpoints_at(refused), {});
    const auto bad_text = text_of(send(rt, not_a_url));
    EXPECT_EQ(bad_text.rfind("error Network error: ", 0), 0u) << bad_text;
    EXPECT_NE(bad_text.find(" (url: /chat/completions)"), std::string::npos) << bad_text;
}

// A header value with a control character would be sent as header lines of
// the caller's making: such a key, model or address never leaves the program.
TEST(LlmClientRequests, ControlCharactersInAKeyModelOrAddressSendNothing) {
    runtime::Runtime rt({.worker_threads = 2});
    FakeHttpServer server([](const FakeRequest&) {
        return FakeReply{200, std::string(kOpenAiAnswer)};
    });
    const std::string base = server.base_url();
    struct Case {
        const char* label;
        LlmProvider provider;
        std::string key;
        std::optional<CustomProviderConfig> custom;
        std::string expected;
    };
    const std::string public_url = "error sending request for url (" + base + "/v1/messages): ";
    const std::string refusal =
        " holds a control character (such as a line break), which no "
        "request may carry";
    const Case cases[] = {
        {"CR LF and a header of the key's making", LlmProvider::Anthropic,
         "sk-ant-1\r\nX-Injected: 1", std::nullopt, public_url + "the API key" + refusal},
        {"a trailing line feed", LlmProvider::OpenAi, "sk-1\n", std::nullopt,
         "error sending request for url (" + base + "/v1/chat/completions): the API key" + refusal},
        {"a lone carriage return", LlmProvider::Gemini, "AIza\rX", std::nullopt,
         "error sending request for url (" + base +
             "/v1beta/models/gemini-2.5-flash:generateContent): the API key" + refusal},
        {"NUL", LlmProvider::Anthropic, std::string("sk-ant-1\0x", 10), std::nullopt,
         public_url + "the API key" + refusal},
        {"a tab", LlmProvider::Anthropic, "sk\tant", std::nullopt,
         public_url + "the API key" + refusal},
        {"escape", LlmProvider::Anthropic, "sk\x1b[0m", std::nullopt,
         public_url + "the API key" + refusal},
        {"a custom key", LlmProvider::Custom, "k\n", CustomProviderConfig{base, "m", "openai"},
         "the API key" + refusal + " (url: " + base + "/chat/completions)"},
        {"a model name", LlmProvider::Custom, "k",
         CustomProviderConfig{base, "m\r\nX: 1", "anthropic"},
         "the model name" + refusal + " (url: " + base + "/messages)"},
        {"a base URL", LlmProvider::Custom, "k", CustomProviderConfig{base + "\n", "m", "openai"},
         "the base URL" + refusal + " (url: " + base + "\n/chat/completions)"},
    };
    for (const Case& c : cases) {
        LlmClient client(c.provider, c.key, c.custom, endpoints_at(base), {});
        EXPECT_EQ(text_of(send(rt, client)), "error Network error: " + c.expected) << c.label;
    }
    EXPECT_TRUE(server.requests().empty());
    // Blanks inside a key are the provider's to judge.
    LlmClient spaced(LlmProvider::OpenAi, "sk 1", std::nullopt, endpoints_at(base), {});
    EXPECT_EQ(text_of(send(rt, spaced)), "ok fine");
}

TEST(LlmClientNetwork, ASlowModelRunsIntoTheTotalLimit) {
    runtime::Runtime rt({.worker_threads = 2});
    FakeHttpServer server([](const FakeRequest&) {
        return FakeReply{200, std::string(kOpenAiAnswer), std::chrono::seconds(20)};
    });
    const http::Limits limits{std::chrono::milliseconds(400), std::chrono::seconds(10)};
    LlmClient custom(LlmProvider::Custom, "k", CustomProviderConfig{server.base_url(), "m", ""},
                     endpoints_at(server.base_url()), limits);
    EXPECT_EQ(text_of(send(rt, custom)),
              "error Network error: Request timed out to " + server.base_url() +
                  "/chat/completions - server may be overloaded or model too slow");
    LlmClient public_service(LlmProvider::Gemini, "k", std::nullopt,
                             endpoints_at(server.base_url()), limits);
    const auto text = text_of(send(rt, public_service));
    EXPECT_EQ(text.rfind("error Network error: error sending request for url (", 0), 0u) << text;
}

TEST(LlmClientNetwork, ABodyBeyondTheLimitIsNotKept) {
    runtime::Runtime rt({.worker_threads = 2});
    const std::string huge = R"({"choices":[{"message":{"content":")" +
                             std::string(std::size_t{64} * 1024, 'x') + R"("}}]})";
    int status = 200;
    FakeHttpServer server([&](const FakeRequest&) { return FakeReply{status, huge}; });
    http::Limits limits;
    limits.max_body_bytes = std::uint64_t{16} * 1024;
    LlmClient client(LlmProvider::OpenAi, "k", std::nullopt, endpoints_at(server.base_url()),
                     limits);
    const auto text = text_of(send(rt, client));
    EXPECT_EQ(text.rfind("error Parse error: error decoding response body: ", 0), 0u) << text;
    status = 500;  // an unreadable error body counts as empty
    EXPECT_EQ(text_of(send(rt, client)), "error API error: HTTP 500 Internal Server Error: ");
}

TEST(LlmClientSecrets, AKeyEchoedByTheProviderIsReplacedInErrors) {
    runtime::Runtime rt({.worker_threads = 2});
    const std::string key = "sk-SENTINEL-0123456789";
    FakeHttpServer server([](const FakeRequest& r) {
        return FakeReply{401, "Incorrect API key provided: " + r.header("Authorization")};
    });
    LlmClient client(LlmProvider::OpenAi, key, std::nullopt, endpoints_at(server.base_url()), {});
    EXPECT_EQ(text_of(send(rt, client)),
              "error API error: HTTP 401 Unauthorized: Incorrect API key provided: Bearer "
              "[redacted]");
}

TEST(LlmClientRequests, RequestsInFlightHoldNoWorker) {
    // One worker, and the provider answers only once it holds all eight
    // requests at once: a request that held the worker would keep the others
    // from being sent.
    runtime::Runtime rt({.worker_threads = 1});
    constexpr int kRequests = 8;
    std::mutex mutex;
    std::condition_variable all_in;
    int arrived = 0;
    FakeHttpServer server([&](const FakeRequest&) {
        std::unique_lock lock(mutex);
        ++arrived;
        all_in.notify_all();
        const bool together =
            all_in.wait_for(lock, std::chrono::seconds(20), [&] { return arrived == kRequests; });
        return FakeReply{200, together ? std::string(kOpenAiAnswer) : std::string("{}")};
    });
    LlmClient client(LlmProvider::OpenAi, "k", std::nullopt, endpoints_at(server.base_url()), {});
    auto all = run_task<std::vector<std::string>>(
        rt, [&client]() -> runtime::Task<std::vector<std::string>> {
            auto executor = co_await boost::asio::this_coro::executor;
            std::vector<std::future<std::string>> answers;
            for (int i = 0; i < kRequests; ++i) {
                auto p = std::make_shared<std::promise<std::string>>();
                answers.push_back(p->get_future());
                boost::asio::co_spawn(
                    executor,
                    [&client, p]() -> runtime::Task<void> {
                        std::string prompt = "x";
                        auto r = co_await client.send_prompt(std::move(prompt));
                        p->set_value(r ? *r : r.error().display());
                    },
                    boost::asio::detached);
            }
            std::vector<std::string> out;
            for (auto& a : answers) {
                while (a.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                    co_await runtime::sleep_for(std::chrono::milliseconds(10));
                out.push_back(a.get());
            }
            co_return out;
        });
    EXPECT_EQ(all, std::vector<std::string>(kRequests, "fine"));
}

}  // namespace
}  // namespace tarnwick::llm
