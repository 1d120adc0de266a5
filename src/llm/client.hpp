#pragma once
// The LLM client: one prompt, as a single user message, to OpenAI's chat
// completions, Anthropic's messages, Google Gemini's generateContent or a
// custom endpoint in the OpenAI or Anthropic form, and the answer text back.
// A client holds no conversation: each command or detection run builds one
// from the settings it was sent and drops it when done. Nothing is retried
// and nothing falls back to another provider.
//
// The API key goes into the provider's key header and nowhere else: no log
// line, no error text and no answer (a provider that echoes it back, in any
// form, has it replaced where its answer comes in).

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/http_client.hpp"
#include "llm/llm_error.hpp"
#include "llm/schema.hpp"

namespace tarnwick::llm {

enum class LlmProvider : std::uint8_t { Anthropic, OpenAi, Gemini, Custom };

struct CustomProviderConfig {
    /// Scheme, host, optional port and path prefix; trailing "/" are dropped.
    std::string base_url;
    std::string model;
    /// "anthropic" in any letter case selects that form; anything else OpenAI's.
    std::string api_format;
};

/// Where the three public services are reached: their public addresses,
/// each changed by an environment variable (TARNWICK_OPENAI_BASE_URL,
/// TARNWICK_ANTHROPIC_BASE_URL, TARNWICK_GEMINI_BASE_URL), as for a proxy
/// of one's own or a test.
struct ProviderEndpoints {
    std::string openai = "https://api.openai.com";
    std::string anthropic = "https://api.anthropic.com";
    std::string gemini = "https://generativelanguage.googleapis.com";

    static ProviderEndpoints from_environment();
};

inline constexpr std::string_view kOpenAiModel = "gpt-4";
inline constexpr std::string_view kAnthropicModel = "claude-sonnet-4-20250514";
inline constexpr std::string_view kAnthropicVersion = "2023-06-01";
inline constexpr std::string_view kVerificationPrompt = "Respond with exactly: OK";
inline constexpr std::uint32_t kMaxTokens = 4096;

/// A model may take minutes: 180 seconds per request, 10 to connect, and
/// answers (a few kilobytes) of at most 16 MiB.
inline constexpr http::Limits kModelLimits{std::chrono::seconds(180), std::chrono::seconds(10),
                                           std::chrono::seconds(0), std::uint64_t{16} << 20};

class LlmClient {
  public:
    /// The client of the commands: public addresses from the environment,
    /// 180 seconds per request and 10 to connect.
    static LlmClient new_with_custom_config(LlmProvider provider, std::string api_key,
                                            std::optional<CustomProviderConfig> custom);

    LlmClient(LlmProvider provider, std::string api_key, std::optional<CustomProviderConfig> custom,
              ProviderEndpoints endpoints, http::Limits limits);

    LlmProvider provider() const { return provider_; }

    /// The provider's answer text exactly as sent, possibly empty.
    boost::asio::awaitable<LlmResult<std::string>> send_prompt(std::string prompt) const;

    boost::asio::awaitable<LlmResult<FormatSchema>> detect_format(
        FormatDetectionRequest request) const;
    boost::asio::awaitable<LlmResult<LlmResponseWithDebug>> refine_pattern(
        PatternRefineRequest request) const;
    /// Any answer counts as a working connection, the empty text too.
    boost::asio::awaitable<LlmResult<std::string>> verify_connection() const;

  private:
    /// The error with every written form of the key replaced.
    LlmError redacted(LlmError error) const;

    LlmProvider provider_;
    std::string api_key_;
    std::optional<CustomProviderConfig> custom_;
    ProviderEndpoints endpoints_;
    http::Limits limits_;
};

}  // namespace tarnwick::llm
