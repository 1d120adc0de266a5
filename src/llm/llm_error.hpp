#pragma once
// The failure of a request to a model: the network, the provider's answer,
// or an answer that cannot be read. Its display text is what the LLM
// commands and the detection run report.

#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tarnwick::llm {

class LlmError {
  public:
    enum class Kind : std::uint8_t { NetworkError, ApiError, ParseError, InvalidApiKey };

    LlmError() = default;

    static LlmError network(std::string text) { return {Kind::NetworkError, std::move(text)}; }
    static LlmError api(std::string text) { return {Kind::ApiError, std::move(text)}; }
    static LlmError parse(std::string text) { return {Kind::ParseError, std::move(text)}; }
    static LlmError invalid_api_key() { return {Kind::InvalidApiKey, {}}; }

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }

    /// "Network error: …", "API error: …", "Parse error: …" or "Invalid API key".
    std::string display() const {
        switch (kind_) {
            case Kind::NetworkError:
                return "Network error: " + text_;
            case Kind::ApiError:
                return "API error: " + text_;
            case Kind::ParseError:
                return "Parse error: " + text_;
            case Kind::InvalidApiKey:
                break;
        }
        return "Invalid API key";
    }

    friend bool operator==(const LlmError&, const LlmError&) = default;

  private:
    LlmError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_ = Kind::NetworkError;
    std::string text_;
};

template <class T>
using LlmResult = Result<T, LlmError>;

}  // namespace tarnwick::llm
