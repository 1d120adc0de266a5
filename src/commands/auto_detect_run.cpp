/*
 * Runs format detection for one tab, from its unparsed samples to a pipeline set on it.
 * trigger_auto_detect takes the samples, marks the detection as started and tries three sources in
 * turn: stored templates, stored processors and a model's proposal. The branch taken returns a
 * Found or an error, and only a Found leads to the completed event. The tab manager's lock is
 * taken afresh for each step and is not held while samples are scored or the model is awaited, so
 * the tab can change between steps.
 */
#include "commands/auto_detect_run.hpp"

#include <spdlog/spdlog.h>

#include "commands/auto_detect_match.hpp"
#include "commands/held_tab_manager.hpp"
#include "llm/prompts.hpp"
#include "query_engine/result_window.hpp"
#include "search/lowercase.hpp"
#include "server/log_entry.hpp"
#include "util/record.hpp"
#include "util/utf8.hpp"

namespace tarnwick::commands::auto_detect {

namespace {

namespace ad = tabs::auto_detect;
namespace model = tarnwick::llm;

template <class T>
void emit(const DetectionServices& services, std::string_view name, const T& payload) {
    // A failure to deliver an event never fails the run.
    if (services.events)
        services.events->emit(name, event::make_payload(json::write_text(payload)));
}

void emit_status(const DetectionServices& services, const std::string& tab_id,
                 ad::AutoDetectStatus status) {
    emit(services, ad::kStatusChangedEvent, ad::AutoDetectStatusChanged{tab_id, std::move(status)});
}

// Returns the samples by value, so that scoring and the model request work on the run's own list
// after the lock is given up.
Result<std::vector<std::string>> take_samples(const DetectionServices& services,
                                              const std::string& tab_id) {
    TARNWICK_TRY_ASSIGN(auto manager, HeldTabManager::lock(services.tab_manager));
    TARNWICK_TRY_ASSIGN(auto tab, manager->get_context(tab_id));
    return tab.get_unparsed_samples(kMaxSamples);
}

// A refusal by the manager ends the run before the Analyzing status is sent.
Result<void> start(const DetectionServices& services, const std::string& tab_id) {
    TARNWICK_TRY_ASSIGN(auto manager, HeldTabManager::lock(services.tab_manager));
    return manager->start_auto_detection(tab_id);
}

// `id` is the template's when a stored pipeline won, and the processor's in the two other
// branches.
Result<void> record_success(const DetectionServices& services, const std::string& tab_id,
                            const Uuid& id, std::string name) {
    TARNWICK_TRY_ASSIGN(auto manager, HeldTabManager::lock(services.tab_manager));
    return manager->complete_auto_detection_success(tab_id, id, std::move(name));
}

// The result goes out first, then the status the front end shows.
ad::AutoDetectResult finish_success(const DetectionServices& services, const std::string& tab_id,
                                    ad::AutoDetectResult result, std::string shown_name) {
    emit(services, ad::kCompletedEvent, ad::AutoDetectCompleted{tab_id, result});
    emit_status(services, tab_id,
                ad::status::Completed{std::move(shown_name),
                                      server::log_entry::format_utc_offset(now_utc())});
    return result;
}

// Translates the model's parser kind into the configuration that the scoring and the store use.
// Grok is the final else; a proposal brings no additional patterns, so none are set.
log_parser::ProcessorConfig config_of(const model::ParserType& parser) {
    return std::visit(
        [](const auto& kind) -> log_parser::ProcessorConfig {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, model::parser::Json>)
                return log_parser::JsonConfig{};
            else if constexpr (std::is_same_v<K, model::parser::Logfmt>)
                return log_parser::LogfmtConfig{};
            else if constexpr (std::is_same_v<K, model::parser::Regex>)
                return log_parser::RegexConfig{kind.pattern};
            else
                return log_parser::GrokConfig{kind.pattern, {}};
        },
        parser);
}

// The store's own refusals (a blank name or pattern) are its to word.
bool store_refuses(const storage::SaveProcessorRequest& request) {
    // True makes the caller skip check_proposal and go straight to save, whose error then gives
    // the reason. JSON and logfmt have no pattern, so only a blank name counts against them.
    if (utf8::trim(request.name).empty())
        return true;
    if (const auto* grok = std::get_if<log_parser::GrokConfig>(&request.config))
        return utf8::trim(grok->pattern).empty();
    if (const auto* regex = std::get_if<log_parser::RegexConfig>(&request.config))
        return utf8::trim(regex->pattern).empty();
    return false;
}

// What a branch found or made for the tab: the result, and the name that
// the completed status shows.
struct Found {
    ad::AutoDetectResult result;
    std::string shown_name;
};

// What a branch cannot fill stays empty: a stored template gives no processor id, and a model's
// proposal no match rate, as check_proposal does not hand its rate back.
ad::AutoDetectResult succeeded(std::optional<Uuid> processor_id, std::string processor_name,
                               const Uuid& pipeline_id, std::string match_source,
                               std::optional<std::uint64_t> match_rate) {
    ad::AutoDetectResult result;
    result.success = true;
    if (processor_id)
        result.processor_id = processor_id->to_string();
    result.processor_name = std::move(processor_name);
    result.pipeline_id = pipeline_id.to_string();
    result.match_source = std::move(match_source);
    result.match_rate = match_rate;
    return result;
}

// A stored template reads the samples: it becomes the tab's pipeline. The
// status names the template, the result the processor it won through.
Result<Found> use_stored_pipeline(const DetectionServices& services, const std::string& tab_id,
                                  const PipelineMatch& match) {
    // Recorded before the pipeline is applied: if the manager refuses, the tab keeps its present
    // pipeline.
    TARNWICK_TRY(record_success(services, tab_id, match.pipeline_id, match.processor_name));
    TARNWICK_TRY(apply_existing_pipeline_to_tab(services, tab_id, match.pipeline_id));
    return Found{succeeded(std::nullopt, match.processor_name, match.pipeline_id,
                           "existing_pipeline", match.match_rate),
                 match.pipeline_name};
}

// A stored processor reads the samples: a pipeline of it is set on the tab.
Result<Found> use_stored_processor(const DetectionServices& services, const std::string& tab_id,
                                   const ProcessorMatch& match,
                                   const std::vector<std::string>& samples) {
    // A refusal here also means that no template is saved for the processor.
    TARNWICK_TRY(record_success(services, tab_id, match.processor_id, match.processor_name));
    TARNWICK_TRY_ASSIGN(
        const Uuid pipeline_id,
        apply_pipeline_to_tab(services, tab_id, match.processor_id, match.processor_name, samples));
    return Found{succeeded(match.processor_id, match.processor_name, pipeline_id, "existing",
                           match.match_rate),
                 match.processor_name};
}

// Records the failure on the tab and answers it; a failure to record it
// answers instead.
Result<Found> failed(const DetectionServices& services, const std::string& tab_id,
                     std::string error) {
    // The last argument marks the failure as one that can be retried; the Failed status is sent
    // from the same call.
    TARNWICK_TRY(complete_with_failure(services, tab_id, error, true));
    return Err{std::move(error)};
}

// Nothing stored reads the samples: a model proposes a processor, which is
// saved and set on the tab, if it reads them.
boost::asio::awaitable<Result<Found>> use_model_proposal(
    const DetectionServices& services, const std::string& tab_id,
    const std::vector<std::string>& samples, const std::optional<std::string>& parser_type,
    llm::LlmProviderParams llm_config) {
    // The reference parameters point into trigger_auto_detect's frame, which lives on because it
    // awaits this coroutine at once. Started detached, the coroutine could be left with dangling
    // references.
    auto schema = co_await run_ai_detection(samples, parser_type, std::move(llm_config));
    if (!schema)
        co_return failed(services, tab_id, std::move(schema).error());
    // A proposal that does not parse the samples is not applied: it would
    // report a format found while the tab stays unparsed.
    auto request = processor_request(*schema, samples);
    // If 8 of 20 samples are accepted, the rate is 40 and the tab records "AI detection failed:
    // the proposed format parses 8 of 20 samples".
    if (auto fit =
            store_refuses(request) ? Result<void>{} : check_proposal(samples, request.config);
        !fit)
        co_return failed(services, tab_id, "AI detection failed: " + fit.error());
    // Saved only after the check, so a proposal that does not fit leaves no processor in the
    // store.
    auto saved = services.parsers->processors->save(std::move(request));
    if (!saved)
        co_return Err{"Failed to save processor: " + saved.error().message()};
    TARNWICK_CO_TRY(record_success(services, tab_id, saved->id, saved->name));
    TARNWICK_CO_TRY_ASSIGN(
        const Uuid pipeline_id,
        apply_pipeline_to_tab(services, tab_id, saved->id, saved->name, samples));
    co_return Found{succeeded(saved->id, saved->name, pipeline_id, "ai_generated", std::nullopt),
                    saved->name};
}

}  // namespace

storage::SaveProcessorRequest processor_request(const model::FormatSchema& schema,
                                                const std::vector<std::string>& samples) {
    storage::SaveProcessorRequest request;
    request.name = schema.name;
    request.description = schema.description;
    request.config = config_of(schema.parser_type);
    // As collected: a stored sample keeps its colour codes.
    request.sample_logs = samples;
    return request;
}

Result<void> complete_with_failure(const DetectionServices& services, const std::string& tab_id,
                                   const std::string& error, bool can_retry) {
    TARNWICK_TRY_ASSIGN(auto manager, HeldTabManager::lock(services.tab_manager));
    TARNWICK_TRY(manager->complete_auto_detection_failure(tab_id, error, can_retry));
    // Sent only once the manager has taken the failure, and still under the lock, so that it
    // cannot overtake a status sent by the lock's next holder.
    emit_status(services, tab_id, ad::status::Failed{error, can_retry});
    return {};
}

boost::asio::awaitable<Result<model::FormatSchema>> run_ai_detection(
    const std::vector<std::string>& samples, const std::optional<std::string>& parser_type,
    llm::LlmProviderParams llm_config) {
    // Only "regex", in any letter case, selects a regular expression; no wish at all, or another
    // word such as "json", asks for grok.
    const auto kind = parser_type && search::to_lower(*parser_type) == "regex"
                          ? model::RequestedParserType::Regex
                          : model::RequestedParserType::Grok;
    std::string sample_text = query_engine::strip_ansi_codes(model::join_lines(samples));
    // If no client can be made, its error is returned without the prefix used below;
    // use_model_proposal records either kind of error on the tab.
    TARNWICK_CO_TRY_ASSIGN(const model::LlmClient client, llm::create_llm_client(llm_config));
    model::FormatDetectionRequest request{std::move(sample_text), std::nullopt, kind};
    auto schema = co_await client.detect_format(std::move(request));
    if (!schema)
        co_return Err{"AI detection failed: " + schema.error().display()};
    co_return std::move(*schema);
}

// The parameters are taken by value so that the coroutine frame owns them across suspensions; what
// the pointers in `services` refer to must still outlive the run.
boost::asio::awaitable<Result<ad::AutoDetectResult>> trigger_auto_detect(
    DetectionServices services, std::string tab_id, std::optional<std::string> parser_type,
    std::optional<llm::LlmProviderParams> llm_config) {
    TARNWICK_CO_TRY_ASSIGN(const std::vector<std::string> samples, take_samples(services, tab_id));
    // Without samples the run ends before start, so it leaves the tab's detection state as it was
    // and sends no event.
    if (samples.empty())
        co_return Err{std::string(kNoSamples)};
    TARNWICK_CO_TRY(start(services, tab_id));
    emit_status(services, tab_id, ad::status::Analyzing{});

    // These lists are the run's own. A template deleted after this point can still win, and
    // apply_existing_pipeline_to_tab then answers that it was not found.
    const auto pipelines = services.parsers->pipelines->list();
    const auto processors = services.parsers->processors->list();
    SPDLOG_INFO("[AutoDetect] Starting detection for tab {} with {} pipelines and {} processors",
                tab_id, pipelines.size(), processors.size());
    // A placeholder that no caller sees, since each branch below overwrites it.
    Result<Found> found = Err{std::string()};
    // The order is a ranking: a template at 60 percent wins over a processor outside any template
    // at 90, because processors are tried only when no template qualifies.
    if (auto pipeline = try_existing_pipelines(samples, pipelines, processors)) {
        found = use_stored_pipeline(services, tab_id, *pipeline);
    } else if (auto processor = try_existing_processors(samples, processors)) {
        found = use_stored_processor(services, tab_id, *processor, samples);
    } else {
        SPDLOG_INFO(
            "[AutoDetect] No existing pipeline/processor matched, falling back to AI detection");
        // Recorded as a failure rather than just returned, because the Analyzing status has
        // already been sent.
        if (!llm_config)
            found = failed(services, tab_id, std::string(kNoModel));
        else
            found = co_await use_model_proposal(services, tab_id, samples, parser_type,
                                                std::move(*llm_config));
    }
    // An error from any branch leaves here, so the completed event is sent for a success alone.
    TARNWICK_CO_TRY_ASSIGN(Found done, std::move(found));
    co_return finish_success(services, tab_id, std::move(done.result), std::move(done.shown_name));
}

}  // namespace tarnwick::commands::auto_detect
