/*
 * Puts a stored or newly saved pipeline template on a tab and parses the tab's logs again with it.
 * Both functions do their store work first, saving or fetching the template and then its
 * processors, and take the tab manager's lock only for the change to the tab. An error ends the
 * function at once, and steps already done are not undone.
 */
#include "commands/auto_detect_apply.hpp"

#include <spdlog/spdlog.h>

#include "commands/held_tab_manager.hpp"
#include "log_parser/pipeline.hpp"

namespace tarnwick::commands::auto_detect {

namespace {

log_parser::LogPipeline pipeline_of(const log_parser::PipelineTemplate& stored) {
    return log_parser::LogPipeline{stored.id, stored.name, stored.steps, stored.multiline_rule};
}

// The steps of a pipeline name their processors by id, so the processors themselves are fetched
// here and handed to the tab along with it.
log_parser::pipeline::ProcessorMap processors_of(const storage::ParserState& parsers,
                                                 const std::vector<Uuid>& ids) {
    return parsers.processors->get_many(ids);
}

}  // namespace

Result<Uuid> apply_pipeline_to_tab(const DetectionServices& services, const std::string& tab_id,
                                   const Uuid& processor_id, const std::string& processor_name,
                                   const std::vector<std::string>& samples) {
    storage::SavePipelineRequest request;
    request.name = processor_name + " Pipeline";
    request.description = "Auto-generated pipeline for " + processor_name;
    request.steps.push_back(
        log_parser::LogPipelineStep{processor_id, true, std::nullopt, std::nullopt, std::nullopt});
    request.is_auto_detected = true;
    request.sample_logs = samples;
    auto saved = services.parsers->pipelines->save(std::move(request));
    if (!saved)
        return Err{"Failed to save pipeline: " + saved.error().message()};
    auto processors = processors_of(*services.parsers, {processor_id});

    // Setting the pipeline, the re-parse and the event a cancelled detection
    // sends all happen under the tab manager's lock.
    TARNWICK_TRY_ASSIGN(auto manager, HeldTabManager::lock(services.tab_manager));
    // The pipeline has to be set before the re-parse, or the stored logs would go through the
    // former one again.
    TARNWICK_TRY(manager->set_tab_pipeline(tab_id, pipeline_of(*saved), std::move(processors)));
    TARNWICK_TRY_ASSIGN(auto tab, manager->get_context(tab_id));
    const std::size_t reparsed = tab.reparse_logs();
    SPDLOG_INFO(
        "[AutoDetect] Reparsed {} logs for tab {} after applying processor, saved pipeline {}",
        reparsed, tab_id, saved->id.to_string());
    return saved->id;
}

Result<void> apply_existing_pipeline_to_tab(const DetectionServices& services,
                                            const std::string& tab_id, const Uuid& pipeline_id) {
    // An unknown id ends here, before the lock is taken, so the tab keeps the pipeline it had.
    auto stored = services.parsers->pipelines->get(pipeline_id);
    if (!stored)
        return Err{"Pipeline " + pipeline_id.to_string() + " not found"};
    // One id for each step, in step order; a processor used by two steps is listed twice.
    std::vector<Uuid> ids;
    for (const auto& step : stored->steps)
        ids.push_back(step.processor_id);
    auto processors = processors_of(*services.parsers, ids);

    TARNWICK_TRY_ASSIGN(auto manager, HeldTabManager::lock(services.tab_manager));
    TARNWICK_TRY(manager->set_tab_pipeline(tab_id, pipeline_of(*stored), std::move(processors)));
    TARNWICK_TRY_ASSIGN(const std::size_t reparsed, manager->reparse_logs(tab_id));
    SPDLOG_INFO("[AutoDetect] Reparsed {} logs for tab {} after applying pipeline", reparsed,
                tab_id);
    return {};
}

}  // namespace tarnwick::commands::auto_detect
