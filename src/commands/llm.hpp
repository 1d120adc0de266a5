#pragma once
// The LLM commands: check that the configured model answers, propose the
// format of sample lines, repair a pattern that fails on some lines. Every
// call carries the user's provider settings and builds a client of its own;
// the backend keeps no key and no setting.

#include <optional>
#include <string>
#include <vector>

#include "command_api/command_call.hpp"
#include "command_api/command_result.hpp"
#include "llm/client.hpp"
#include "llm/schema.hpp"
#include "util/record.hpp"
#include "util/result.hpp"

namespace tarnwick::commands::llm {

/// The argument "llmConfig".
struct LlmProviderParams {
    std::optional<std::string> api_key;
    std::string provider;
    std::optional<std::string> custom_base_url;
    std::optional<std::string> custom_model;
    std::optional<std::string> custom_api_format;
};

/// The argument "refineParams".
struct PatternRefineParams {
    std::vector<std::string> successful_samples;
    std::vector<std::string> failed_samples;
    std::string failed_pattern;
    std::string error;
    std::string parser_type;
};

/// A fresh client for the settings, or why there can be none. Sends nothing.
Result<tarnwick::llm::LlmClient, std::string> create_llm_client(const LlmProviderParams& params);

/// "grok" or "regex" in any letter case, or "Unknown parser type: " and the value.
Result<tarnwick::llm::RequestedParserType, std::string> requested_parser_type(
    const std::string& parser_type);

void verify_llm_connection(command_api::CommandCall& call, command_api::Answer answer,
                           LlmProviderParams config);
void detect_log_format(command_api::CommandCall& call, command_api::Answer answer,
                       std::string raw_input, std::string parser_type, LlmProviderParams config);
void refine_pattern(command_api::CommandCall& call, command_api::Answer answer,
                    PatternRefineParams params, LlmProviderParams config);

}  // namespace tarnwick::commands::llm

template <>
struct tarnwick::json::Record<tarnwick::commands::llm::LlmProviderParams> {
    using T = tarnwick::commands::llm::LlmProviderParams;
    static constexpr std::string_view name = "LlmProviderParams";
    static constexpr auto fields = std::make_tuple(
        field("apiKey", &T::api_key), field("provider", &T::provider),
        field("customBaseUrl", &T::custom_base_url), field("customModel", &T::custom_model),
        field("customApiFormat", &T::custom_api_format));
};

template <>
struct tarnwick::json::Record<tarnwick::commands::llm::PatternRefineParams> {
    using T = tarnwick::commands::llm::PatternRefineParams;
    static constexpr std::string_view name = "PatternRefineParams";
    static constexpr auto fields = std::make_tuple(
        field("successfulSamples", &T::successful_samples),
        field("failedSamples", &T::failed_samples), field("failedPattern", &T::failed_pattern),
        field("error", &T::error), field("parserType", &T::parser_type));
};
