/*
 * Turns one prompt into an HTTP request in a provider's JSON form, and the reply into answer text
 * or a typed error. send_prompt picks URL, headers and body, has unsendable check the settings,
 * awaits the HTTP layer and hands the outcome to interpret, which reads the body by the Dialect
 * kept in the ProviderCall. The reply structs and their Record specialisations describe the keys
 * the JSON reader takes. What comes back passes through key redaction before it leaves
 * send_prompt, so detect_format, refine_pattern and verify_connection, which build on it, work
 * with redacted text.
 */
#include "llm/client.hpp"

#include <cstdlib>
#include <vector>

#include "llm/key_redaction.hpp"
#include "llm/prompts.hpp"
#include "llm/schema_response.hpp"
#include "search/lowercase.hpp"
#include "util/json_writer.hpp"
#include "util/record.hpp"

namespace tarnwick::llm {

namespace {

// The reply records: only what the answer is taken from; other keys skipped.
struct MessageContent {
    std::string content;
};
struct Choice {
    MessageContent message;
};
// One struct per JSON level: answer_text reads choices[0].message.content through OpenAiResponse,
// Choice and MessageContent.
struct OpenAiResponse {
    std::vector<Choice> choices;
};
struct ContentBlock {
    std::string text;
};
// The answer is content[0].text; later blocks are parsed but not used.
struct AnthropicResponse {
    std::vector<ContentBlock> content;
};
struct Part {
    std::string text;
};
struct Content {
    std::vector<Part> parts;
};
struct Candidate {
    Content content;
};
// The deepest of the three forms: the answer is candidates[0].content.parts[0].text, so two lists
// must be non-empty before it can be read.
struct GeminiResponse {
    std::vector<Candidate> candidates;
};

}  // namespace

}  // namespace tarnwick::llm

namespace tarnwick::json {

// Specialisations must stand in the namespace of their primary template and ahead of the first
// read_text call that uses them, which is why the llm namespace is closed here and opened again
// below. The string in a field is the key as the provider spells it, so renaming a C++ member must
// leave it alone.
template <>
struct Record<llm::MessageContent> {
    static constexpr std::string_view name = "MessageContent";
    static constexpr auto fields = std::make_tuple(field("content", &llm::MessageContent::content));
};
template <>
struct Record<llm::Choice> {
    static constexpr std::string_view name = "Choice";
    static constexpr auto fields = std::make_tuple(field("message", &llm::Choice::message));
};
template <>
struct Record<llm::OpenAiResponse> {
    static constexpr std::string_view name = "OpenAIResponse";
    static constexpr auto fields = std::make_tuple(field("choices", &llm::OpenAiResponse::choices));
};
template <>
struct Record<llm::ContentBlock> {
    static constexpr std::string_view name = "ContentBlock";
    static constexpr auto fields = std::make_tuple(field("text", &llm::ContentBlock::text));
};
template <>
struct Record<llm::AnthropicResponse> {
    static constexpr std::string_view name = "AnthropicResponse";
    static constexpr auto fields =
        std::make_tuple(field("content", &llm::AnthropicResponse::content));
};
template <>
struct Record<llm::Part> {
    static constexpr std::string_view name = "Part";
    static constexpr auto fields = std::make_tuple(field("text", &llm::Part::text));
};
template <>
struct Record<llm::Content> {
    static constexpr std::string_view name = "Content";
    static constexpr auto fields = std::make_tuple(field("parts", &llm::Content::parts));
};
template <>
struct Record<llm::Candidate> {
    static constexpr std::string_view name = "Candidate";
    static constexpr auto fields = std::make_tuple(field("content", &llm::Candidate::content));
};
template <>
struct Record<llm::GeminiResponse> {
    static constexpr std::string_view name = "GeminiResponse";
    static constexpr auto fields =
        std::make_tuple(field("candidates", &llm::GeminiResponse::candidates));
};

}  // namespace tarnwick::json

namespace tarnwick::llm {

namespace {

// The form of request body and reply, kept apart from LlmProvider because a custom endpoint may
// speak either OpenAi or Anthropic.
enum class Dialect : std::uint8_t { OpenAi, Anthropic, Gemini };

// One provider call, ready to send.
struct ProviderCall {
    Dialect dialect;
    http::Request request;
    /// Set for the custom endpoint, whose error texts name its URL.
    bool custom = false;
};

// Callers append paths that begin with "/", so a base ending in "/v1//" has to become "/v1" or the
// URL would hold empty path segments. A string of slashes alone comes back empty.
std::string without_trailing_slashes(std::string url) {
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

// Generic JSON objects are written with their keys sorted.
std::string openai_body(std::string_view model, std::string_view prompt) {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    // The calls below set the order by hand: max_tokens, messages, model, temperature, and content
    // before role inside the message. A new key has to be put at its sorted place.
    w.key("max_tokens");
    w.uint64(kMaxTokens);
    w.key("messages");
    w.begin_array();
    w.begin_object();
    w.key("content");
    w.string(prompt);
    w.key("role");
    w.string("user");
    w.end_object();
    w.end_array();
    w.key("model");
    w.string(model);
    w.key("temperature");
    // Temperature 0 asks for the least random sampling, so that equal prompts tend to give equal
    // answers.
    w.float64(0.0);
    w.end_object();
    return out;
}

// The AnthropicRequest record, in its declared order.
std::string anthropic_body(std::string_view model, std::string_view prompt) {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.key("model");
    w.string(model);
    w.key("max_tokens");
    // Anthropic's API requires this key and rejects a request without it.
    w.uint64(kMaxTokens);
    w.key("messages");
    w.begin_array();
    w.begin_object();
    w.key("role");
    w.string("user");
    w.key("content");
    w.string(prompt);
    w.end_object();
    w.end_array();
    w.end_object();
    return out;
}

// Takes no model, unlike the other two bodies, because Gemini's model is part of the URL that
// send_prompt builds. The message text sits one level deeper, in a list of parts.
std::string gemini_body(std::string_view prompt) {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.key("contents");
    w.begin_array();
    w.begin_object();
    w.key("parts");
    w.begin_array();
    w.begin_object();
    w.key("text");
    w.string(prompt);
    w.end_object();
    w.end_array();
    w.key("role");
    w.string("user");
    w.end_object();
    w.end_array();
    w.end_object();
    return out;
}

// Joins both into one "Name: value" line and escapes nothing, so a key placed here must still pass
// unsendable before the request goes out.
std::string header(std::string_view name, std::string_view value) {
    std::string out(name);
    out.append(": ").append(value);
    return out;
}

// Opens with the same words interpret uses for a body that broke off, so both kinds of unreadable
// reply look alike to the user.
std::string decoding_error(const json::ReadError& error) {
    return "error decoding response body: " + error.text();
}

// The answer text of a successful reply, by dialect.
LlmResult<std::string> answer_text(Dialect dialect, std::string_view body) {
    // A reply fails in two steps: text that does not fit the record gives the reader's error, and
    // a well-formed reply with an empty list gives a fixed message. The second check must precede
    // front(), which is undefined on an empty vector.
    switch (dialect) {
        case Dialect::OpenAi: {
            auto reply = json::read_text<OpenAiResponse>(body);
            if (!reply)
                return Err{LlmError::parse(decoding_error(reply.error()))};
            if (reply->choices.empty())
                return Err{LlmError::parse("No choices in response")};
            // The reply is local and about to go, so its string is moved out instead of copied.
            return std::move(reply->choices.front().message.content);
        }
        case Dialect::Anthropic: {
            auto reply = json::read_text<AnthropicResponse>(body);
            if (!reply)
                return Err{LlmError::parse(decoding_error(reply.error()))};
            if (reply->content.empty())
                return Err{LlmError::parse("No content in response")};
            return std::move(reply->content.front().text);
        }
        // Leaves the switch for the Gemini code below it, so the function ends in a return on
        // every path.
        case Dialect::Gemini:
            break;
    }
    auto reply = json::read_text<GeminiResponse>(body);
    if (!reply)
        return Err{LlmError::parse(decoding_error(reply.error()))};
    // The order of the tests matters: parts of the first candidate may be looked at once there is
    // a first candidate.
    if (reply->candidates.empty() || reply->candidates.front().content.parts.empty())
        return Err{LlmError::parse("No content in response")};
    return std::move(reply->candidates.front().content.parts.front().text);
}

// Words a failure that came before any usable response. The public services get one general
// sentence; a custom endpoint gets a hint that fits the kind of failure, since its user may run
// the server too.
LlmError network_error(const ProviderCall& call, const http::Failure& failure) {
    const std::string& url = call.request.url;
    if (!call.custom)
        return LlmError::network("error sending request for url (" + url +
                                 "): " + failure.description);
    // Connect and Timeout replace the failure's own description with a hint. The other kinds are
    // listed without a default, so a compiler can warn when a kind is added, and fall through to
    // the last line, which keeps the description.
    switch (failure.kind) {
        case http::FailureKind::Connect:
            return LlmError::network("Connection failed to " + url + " - is the server running?");
        case http::FailureKind::Timeout:
            return LlmError::network("Request timed out to " + url +
                                     " - server may be overloaded or model too slow");
        case http::FailureKind::Stopped:
        case http::FailureKind::TooLarge:
        case http::FailureKind::Partial:
        case http::FailureKind::Status:
        case http::FailureKind::Sink:
        case http::FailureKind::Other:
            break;
    }
    return LlmError::network(failure.description + " (url: " + url + ")");
}

// A line break in a header value would end the header there and start
// another, or the body, on the provider's side: such a request is never sent.
std::optional<http::Failure> unsendable(std::string_view api_key,
                                        const std::optional<CustomProviderConfig>& custom) {
    // Kind Other makes network_error keep this description for a custom endpoint as well, instead
    // of swapping it for a connection or timeout hint.
    const auto refuse = [](std::string_view what) {
        return http::Failure{http::FailureKind::Other,
                             std::string(what) +
                                 " holds a control character (such as a line break), which no "
                                 "request may carry"};
    };
    if (http::has_control_character(api_key))
        return refuse("the API key");
    if (custom && http::has_control_character(custom->model))
        return refuse("the model name");
    if (custom && http::has_control_character(custom->base_url))
        return refuse("the base URL");
    return std::nullopt;
}

// Sorts an outcome into three errors or an answer: no response is a network error, a 2xx reply
// that cannot be read is a parse error, and any other status is an API error carrying the
// provider's body. The texts are still unredacted here, so the caller must redact them.
LlmResult<std::string> interpret(const ProviderCall& call, http::Outcome reply) {
    if (!reply)
        return Err{network_error(call, reply.error())};
    http::Response& response = *reply;
    // 200 and 299 are both inside the range; a redirect such as 302 counts as an error.
    if (response.status >= 200 && response.status <= 299) {
        // Tested before parsing, so that a truncated body is reported as such and not as malformed
        // JSON.
        if (response.body_failure)
            return Err{LlmError::parse("error decoding response body: " +
                                       response.body_failure->description)};
        return answer_text(call.dialect, response.body);
    }
    // A body that could not be read counts as empty text.
    const std::string body = response.body_failure ? std::string() : std::move(response.body);
    // A 404 from a custom endpoint reads "HTTP ", the status text, " from " and the URL, then ": "
    // and the body. Without custom the URL part is left out.
    std::string text = "HTTP " + http::status_text(response.status);
    if (call.custom)
        text += " from " + call.request.url;
    return Err{LlmError::api(text + ": " + body)};
}

// A variable that is unset and one that is set but empty both give the fallback. Either value
// loses its trailing slashes.
std::string env_or(const char* name, std::string fallback) {
    const char* value = std::getenv(name);
    return without_trailing_slashes(value && *value ? std::string(value) : std::move(fallback));
}

}  // namespace

ProviderEndpoints ProviderEndpoints::from_environment() {
    ProviderEndpoints e;
    // The default is moved into the parameter before the result is assigned back, so the member
    // ends up with either its own default or the override.
    e.openai = env_or("TARNWICK_OPENAI_BASE_URL", std::move(e.openai));
    e.anthropic = env_or("TARNWICK_ANTHROPIC_BASE_URL", std::move(e.anthropic));
    e.gemini = env_or("TARNWICK_GEMINI_BASE_URL", std::move(e.gemini));
    return e;
}

// Reads the environment at each call, so a changed variable takes effect with the next client
// built here.
LlmClient LlmClient::new_with_custom_config(LlmProvider provider, std::string api_key,
                                            std::optional<CustomProviderConfig> custom) {
    return LlmClient(provider, std::move(api_key), std::move(custom),
                     ProviderEndpoints::from_environment(), kModelLimits);
}

// Takes endpoints and limits as given, without looking at the environment.
LlmClient::LlmClient(LlmProvider provider, std::string api_key,
                     std::optional<CustomProviderConfig> custom, ProviderEndpoints endpoints,
                     http::Limits limits)
    : provider_(provider),
      api_key_(std::move(api_key)),
      custom_(std::move(custom)),
      endpoints_(std::move(endpoints)),
      limits_(limits) {}

LlmError LlmClient::redacted(LlmError error) const {
    std::string text = redact_key(error.text(), api_key_);
    // When nothing was replaced, the original error goes back as it came.
    if (text == error.text())
        return error;
    // Rebuilds the error under its own kind, so callers that branch on the kind see no difference
    // after redaction.
    switch (error.kind()) {
        case LlmError::Kind::NetworkError:
            return LlmError::network(std::move(text));
        case LlmError::Kind::ApiError:
            return LlmError::api(std::move(text));
        case LlmError::Kind::ParseError:
            return LlmError::parse(std::move(text));
        case LlmError::Kind::InvalidApiKey:
            break;
    }
    return error;
}

// Reads members again after the co_await, so the client must outlive the returned awaitable. The
// prompt is taken by value and lives in the coroutine frame.
boost::asio::awaitable<LlmResult<std::string>> LlmClient::send_prompt(std::string prompt) const {
    // Starts as a plain OpenAi call; the branches below change dialect and custom only where they
    // differ.
    ProviderCall call{Dialect::OpenAi, {}, false};
    switch (provider_) {
        case LlmProvider::OpenAi:
            // Trimmed again here because endpoints passed straight to the constructor have not
            // been through env_or.
            call.request.url = without_trailing_slashes(endpoints_.openai) + "/v1/chat/completions";
            call.request.headers = {header("Authorization", "Bearer " + api_key_),
                                    header("Content-Type", "application/json")};
            call.request.body = openai_body(kOpenAiModel, prompt);
            break;
        case LlmProvider::Anthropic:
            call.dialect = Dialect::Anthropic;
            call.request.url = without_trailing_slashes(endpoints_.anthropic) + "/v1/messages";
            call.request.headers = {header("x-api-key", api_key_),
                                    header("anthropic-version", kAnthropicVersion),
                                    header("Content-Type", "application/json")};
            call.request.body = anthropic_body(kAnthropicModel, prompt);
            break;
        case LlmProvider::Gemini:
            call.dialect = Dialect::Gemini;
            call.request.url = without_trailing_slashes(endpoints_.gemini) +
                               "/v1beta/models/gemini-2.5-flash:generateContent";
            call.request.headers = {header("x-goog-api-key", api_key_),
                                    header("Content-Type", "application/json")};
            call.request.body = gemini_body(prompt);
            break;
        case LlmProvider::Custom: {
            // Must come before custom_ is dereferenced below; nothing has been sent at this point.
            if (!custom_)
                co_return Err{LlmError::api("Custom provider config not set")};
            call.custom = true;
            // A custom base carries its own version prefix: one ending in "/v1/" gives
            // "/v1/chat/completions", or "/v1/messages" in the Anthropic form. No "/v1" is added
            // as for the public services.
            const std::string base = without_trailing_slashes(custom_->base_url);
            if (search::to_lower(custom_->api_format) == "anthropic") {
                call.dialect = Dialect::Anthropic;
                call.request.url = base + "/messages";
                call.request.headers = {header("anthropic-version", kAnthropicVersion),
                                        header("Content-Type", "application/json")};
                // A server that needs no key gets no key header at all, rather than one with an
                // empty value.
                if (!api_key_.empty())
                    call.request.headers.push_back(header("x-api-key", api_key_));
                call.request.body = anthropic_body(custom_->model, prompt);
            } else {
                call.request.url = base + "/chat/completions";
                call.request.headers = {header("Content-Type", "application/json")};
                if (!api_key_.empty())
                    call.request.headers.push_back(header("Authorization", "Bearer " + api_key_));
                call.request.body = openai_body(custom_->model, prompt);
            }
            break;
        }
    }
    // Checked once the call is built, because the error text names its URL, and before anything is
    // sent.
    if (auto refused = unsendable(api_key_, custom_))
        co_return Err{redacted(network_error(call, *refused))};
    // Sends a copy, since interpret still needs the URL of the original for its error texts.
    http::Request request = call.request;
    request.limits = limits_;
    auto reply = co_await http::perform_async(std::move(request));
    // The provider's text enters the program here, and only here: whatever
    // carries it on (an error, a status, an event, a log line, a result)
    // gets it without the key.
    auto answer = interpret(call, std::move(reply));
    if (!answer)
        co_return Err{redacted(std::move(answer).error())};
    co_return redact_key(*answer, api_key_);
}

// The prompt is not needed after sending, so it is moved on; the answer is then parsed into a
// schema.
boost::asio::awaitable<LlmResult<FormatSchema>> LlmClient::detect_format(
    FormatDetectionRequest request) const {
    std::string prompt = build_detection_prompt(request);
    TARNWICK_CO_TRY_ASSIGN(const std::string answer, co_await send_prompt(std::move(prompt)));
    co_return parse_schema_response(answer);
}

boost::asio::awaitable<LlmResult<LlmResponseWithDebug>> LlmClient::refine_pattern(
    PatternRefineRequest request) const {
    std::string prompt = build_refine_prompt(request);
    // Passes a copy, because the prompt itself is returned with the result below.
    TARNWICK_CO_TRY_ASSIGN(std::string answer, co_await send_prompt(prompt));
    TARNWICK_CO_TRY_ASSIGN(FormatSchema schema, parse_schema_response(answer));
    // Hands back prompt and answer next to the schema. Both are moved here, after their last use.
    co_return LlmResponseWithDebug{std::move(schema), std::move(prompt), std::move(answer)};
}

// Takes the same path as a real prompt, so URL, key header, limits and error texts are the ones
// later requests will meet.
boost::asio::awaitable<LlmResult<std::string>> LlmClient::verify_connection() const {
    std::string prompt(kVerificationPrompt);
    co_return co_await send_prompt(std::move(prompt));
}

}  // namespace tarnwick::llm
