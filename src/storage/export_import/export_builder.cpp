/*
 * Each export looks the item up by id, copies it into its portable form, gathers what it depends
 * on and hands the parts to document(), which stamps them. An unknown id ends the call before
 * anything is gathered. A pipeline's steps are walked twice: the first pass collects processors
 * and packs, the second turns processor ids into positions, so it needs the finished list.
 */
#include "storage/export_import/export_builder.hpp"

#include <unordered_map>
#include <unordered_set>

#include "log_parser/multiline_rule.hpp"

namespace tarnwick::storage::export_import {

namespace {

// A grok processor with definitions of its own brings every custom pack of
// the library along; names are not matched, and built-in packs never travel.
bool brings_packs(const log_parser::LogProcessor& processor) {
    const auto* grok = std::get_if<log_parser::GrokConfig>(&processor.config);
    return grok && !grok->additional_patterns.empty();
}

void add_custom_packs(const GrokLibraryStore& library, std::unordered_set<Uuid>& taken,
                      std::vector<ExportedPatternPack>& packs) {
    for (const auto& pack : library.list()) {
        // The built-in test comes first, so only custom ids enter `taken`. The insert both tests
        // and records: with three custom packs, the first grok processor adds three and a second
        // adds none.
        if (pack.is_built_in || !taken.insert(pack.id).second)
            continue;
        packs.push_back(ExportedPatternPack::from(pack));
    }
}

// Takes its parts by value and moves them in. The clock is read here, after the stores, so the
// time stamp is never earlier than the data it describes.
ExportFile document(ExportType type, boost::json::value content, ExportExamples examples,
                    ExportDependencies dependencies, const Clock& clock) {
    ExportFile file;
    file.version = kExportVersion;
    file.exported_at = clock();
    file.export_type = type;
    file.content = std::move(content);
    file.examples = std::move(examples);
    file.dependencies = std::move(dependencies);
    return file;
}

}  // namespace

ExportResult export_pipeline(const Uuid& id, const PipelineStore& pipelines,
                             const ProcessorStore& processors, const GrokLibraryStore& library,
                             const Clock& clock) {
    auto pipeline = pipelines.get(id);
    if (!pipeline)
        return Err{std::string("Pipeline not found")};

    ExportDependencies dependencies;
    std::unordered_map<Uuid, std::uint64_t> position_of;
    std::unordered_set<Uuid> taken_packs;
    for (const auto& step : pipeline->steps) {
        // A processor used by several steps is exported once, and those steps share its position.
        if (position_of.contains(step.processor_id))
            continue;
        auto processor = processors.get(step.processor_id);
        // A processor that is gone gets no entry in position_of; the second pass recognises it by
        // that.
        if (!processor)
            continue;
        // The size before the push is the index the processor is about to take, so these two lines
        // must keep their order.
        position_of.emplace(step.processor_id, dependencies.processors.size());
        dependencies.processors.push_back(ExportedProcessor::from(*processor));
        if (brings_packs(*processor))
            add_custom_packs(library, taken_packs, dependencies.pattern_packs);
    }

    // Taken only after the list is complete, or it could equal a real position. Steps A, B, A with
    // B deleted give the list [A], missing = 1 and the references 0, 1, 0.
    const std::uint64_t missing = dependencies.processors.size();
    ExportedPipelineContent content;
    content.name = pipeline->name;
    content.description = pipeline->description;
    content.steps.reserve(pipeline->steps.size());
    for (const auto& step : pipeline->steps) {
        auto found = position_of.find(step.processor_id);
        content.steps.push_back({found == position_of.end() ? missing : found->second,
                                 step.stop_on_success, step.input_from_field,
                                 step.replace_input_field});
    }
    if (pipeline->multiline_rule)
        content.multiline_rule = json::to_value(*pipeline->multiline_rule);

    // The pipeline's content record has no place for sample lines and notes, so they travel only
    // as the document's examples.
    return document(ExportType::Pipeline, content_value(content),
                    {pipeline->sample_logs, pipeline->usage_notes}, std::move(dependencies), clock);
}

ExportResult export_processor(const Uuid& id, const ProcessorStore& processors,
                              const GrokLibraryStore& library, const Clock& clock) {
    auto processor = processors.get(id);
    if (!processor)
        return Err{std::string("Processor not found")};
    ExportDependencies dependencies;
    if (brings_packs(*processor)) {
        std::unordered_set<Uuid> taken;
        add_custom_packs(library, taken, dependencies.pattern_packs);
    }
    // Sample lines and notes go out twice, inside the content record and as the document's
    // examples; the import saves the document's own item with the latter.
    return document(ExportType::Processor, content_value(ExportedProcessor::from(*processor)),
                    {processor->sample_logs, processor->usage_notes}, std::move(dependencies),
                    clock);
}

ExportResult export_pattern_pack(const Uuid& id, const GrokLibraryStore& library,
                                 const Clock& clock) {
    auto pack = library.get(id);
    if (!pack)
        return Err{std::string("Pattern pack not found")};
    // A pack exports without dependencies. Its built-in flag is not tested here: that filter
    // applies only to packs brought along by a processor.
    return document(ExportType::PatternPack, content_value(ExportedPatternPack::from(*pack)),
                    {pack->sample_logs, pack->usage_notes}, {}, clock);
}

}  // namespace tarnwick::storage::export_import
