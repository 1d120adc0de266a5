/*
 * Turns three front end commands into requests to a language model and hands the reply, or an
 * error text, to the call's Answer. The two commands that take a parser type check it before the
 * provider settings, so a call wrong in both reports the parser type. Each command then gives
 * ask_model a lambda, which runs as a task with a client built for that call alone. Requests are
 * fully prepared before the task starts, so the task owns what it sends.
 */
#include "commands/llm.hpp"

#include "commands/answer_task.hpp"
#include "query_engine/result_window.hpp"
#include "search/lowercase.hpp"

namespace tarnwick::commands::llm {

namespace {

namespace model = tarnwick::llm;
using command_api::CommandResult;

}  // namespace

Result<model::LlmClient, std::string> create_llm_client(const LlmProviderParams& params) {
    // The lower-cased copy serves the comparisons only: "OpenAI" selects OpenAi, while "Foo" is
    // reported back in the spelling it came in.
    const std::string provider = search::to_lower(params.provider);
    model::LlmProvider kind;
    std::optional<model::CustomProviderConfig> custom;
    if (provider == "anthropic") {
        kind = model::LlmProvider::Anthropic;
    } else if (provider == "openai") {
        kind = model::LlmProvider::OpenAi;
    } else if (provider == "gemini") {
        kind = model::LlmProvider::Gemini;
    } else if (provider == "custom") {
        kind = model::LlmProvider::Custom;
        // Tests for an absent value, so an empty string passes here. With both values absent, only
        // base_url is reported.
        if (!params.custom_base_url)
            return Err{std::string("Custom provider requires base_url")};
        if (!params.custom_model)
            return Err{std::string("Custom provider requires model")};
        // An absent format becomes "openai". For the other three providers `custom` stays empty
        // and the custom settings are ignored.
        custom = model::CustomProviderConfig{*params.custom_base_url, *params.custom_model,
                                             params.custom_api_format.value_or("openai")};
    } else {
        return Err{"Unknown LLM provider: " + params.provider};
    }
    // A missing key is not refused here: it goes on as an empty string.
    return model::LlmClient::new_with_custom_config(kind, params.api_key.value_or(""),
                                                    std::move(custom));
}

Result<model::RequestedParserType, std::string> requested_parser_type(
    const std::string& parser_type) {
    const std::string lower = search::to_lower(parser_type);
    if (lower == "grok")
        return model::RequestedParserType::Grok;
    if (lower == "regex")
        return model::RequestedParserType::Regex;
    return Err{"Unknown parser type: " + parser_type};
}

namespace {

// Builds the client for the settings and runs `ask` on it as a task; a
// settings error answers at once, before anything is sent.
template <class Ask>
void ask_model(command_api::CommandCall& call, command_api::Answer answer,
               const LlmProviderParams& config, Ask ask) {
    // The settings are read only here, before the task exists, so the reference need not outlive
    // this call.
    auto client = create_llm_client(config);
    if (!client) {
        answer(Err{std::move(client).error()});
        return;
    }
    // The captures of a lambda coroutine live in the closure, not in the coroutine frame, so the
    // closure must stay alive until the task ends; `ask` holds a reference to its client across
    // the wait. It is mutable because an `ask` may move its request out.
    answer_from_task(call, std::move(answer),
                     [client = std::move(*client), ask = std::move(ask)]() mutable
                     -> runtime::Task<CommandResult> { co_return co_await ask(client); });
}

}  // namespace

void verify_llm_connection(command_api::CommandCall& call, command_api::Answer answer,
                           LlmProviderParams config) {
    ask_model(call, std::move(answer), config,
              [](const model::LlmClient& client) -> runtime::Task<CommandResult> {
                  auto reply = co_await client.verify_connection();
                  if (!reply)
                      co_return Err{reply.error().display()};
                  co_return boost::json::value(*reply);
              });
}

void detect_log_format(command_api::CommandCall& call, command_api::Answer answer,
                       std::string raw_input, std::string parser_type, LlmProviderParams config) {
    auto type = requested_parser_type(parser_type);
    if (!type) {
        answer(Err{std::move(type).error()});
        return;
    }
    // The whole text is the sample: not split, trimmed or shortened.
    model::FormatDetectionRequest request{query_engine::strip_ansi_codes(raw_input), std::nullopt,
                                          *type};
    // The request moves into the closure and out again when called, so this lambda can be run only
    // once.
    ask_model(call, std::move(answer), config,
              [request = std::move(request)](
                  const model::LlmClient& client) mutable -> runtime::Task<CommandResult> {
                  auto schema = co_await client.detect_format(std::move(request));
                  if (!schema)
                      co_return Err{schema.error().display()};
                  co_return json::to_answer(*schema);
              });
}

void refine_pattern(command_api::CommandCall& call, command_api::Answer answer,
                    PatternRefineParams params, LlmProviderParams config) {
    auto type = requested_parser_type(params.parser_type);
    if (!type) {
        answer(Err{std::move(type).error()});
        return;
    }
    model::PatternRefineRequest request;
    // Terminal colour codes are stripped from the sample lines only; the pattern and the error
    // text are passed on unchanged. An empty sample list gives an empty list in the request.
    for (const auto& line : params.successful_samples)
        request.matching_lines.push_back(query_engine::strip_ansi_codes(line));
    for (const auto& line : params.failed_samples)
        request.failing_lines.push_back(query_engine::strip_ansi_codes(line));
    request.failing_pattern = std::move(params.failed_pattern);
    request.error = std::move(params.error);
    request.parser_type = *type;
    ask_model(call, std::move(answer), config,
              [request = std::move(request)](
                  const model::LlmClient& client) mutable -> runtime::Task<CommandResult> {
                  auto refined = co_await client.refine_pattern(std::move(request));
                  if (!refined)
                      co_return Err{refined.error().display()};
                  co_return json::to_answer(*refined);
              });
}

}  // namespace tarnwick::commands::llm
