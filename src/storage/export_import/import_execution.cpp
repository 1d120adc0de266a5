#include "storage/export_import/import_execution.hpp"

#include "storage/export_import/import_document.hpp"
#include "storage/export_import/import_plan.hpp"

namespace tarnwick::storage::export_import {

namespace {

std::string_view kind_words(ExportType type) {
    switch (type) {
        case ExportType::Processor:
            return "processor";
        case ExportType::Pipeline:
            return "pipeline";
        case ExportType::PatternPack:
            return "pattern pack";
    }
    return "item";
}

/// The counts, ids and messages of one import as it goes.
class ImportRun {
  public:
    /// What an applied action leaves: the id that stands for the item, if any.
    struct Outcome {
        std::optional<Uuid> id;
        bool created = false;
    };

    /// Applies `action` to the item; `save` takes the planned name and
    /// returns the saved definition's id or the store's error.
    template <class Save>
    Result<Outcome, std::string> apply(ExportType type, const std::string& name,
                                       const ImportAction& action, Save&& save) {
        const std::string_view kind = kind_words(type);
        if (const auto* skip = std::get_if<SkipItem>(&action)) {
            ++result_.skipped_count;
            result_.messages.push_back(capitalised("skipped", kind) + " '" + name +
                                       "': " + skip->reason);
            return Outcome{};
        }
        if (const auto* existing = std::get_if<UseExistingItem>(&action)) {
            ++result_.reused_count;
            result_.messages.push_back(capitalised("reused", kind) + " '" + name + "'");
            return Outcome{existing->existing_id, false};
        }
        const auto* renamed = std::get_if<CreateRenamedItem>(&action);
        const std::string& planned = renamed ? renamed->new_name : name;
        Result<Uuid, StoreError> saved = save(planned);
        if (!saved) {
            // A store whose file could not be rewritten keeps the change in
            // memory and writes it with its next change; say so.
            const bool kept = saved.error().cause() != nullptr;
            return Err{failure(saved.error().message(),
                               kept ? std::string(kind) + " '" + planned + "'" : std::string())};
        }
        ++result_.created_count;
        result_.messages.push_back(capitalised("created", kind) + " '" + planned + "'");
        saved_.push_back(std::string(kind) + " '" + planned + "'");
        return Outcome{*saved, true};
    }

    ImportResult& result() { return result_; }

  private:
    static std::string capitalised(std::string_view verb, std::string_view kind) {
        std::string out(verb);
        out[0] = static_cast<char>(out[0] - 'a' + 'A');
        out += ' ';
        out += kind;
        return out;
    }

    std::string failure(const std::string& message, const std::string& kept_unwritten) const {
        if (saved_.empty() && kept_unwritten.empty())
            return message;
        std::string out = message + " (the import stopped there";
        if (!saved_.empty()) {
            out += "; saved before: ";
            for (std::size_t i = 0; i < saved_.size(); ++i) {
                if (i)
                    out += ", ";
                out += saved_[i];
            }
        }
        if (!kept_unwritten.empty())
            out += "; " + kept_unwritten + " is in the store, its file not yet rewritten";
        out += ")";
        return out;
    }

    ImportResult result_;
    std::vector<std::string> saved_;
};

template <class Record>
Result<Uuid, StoreError> saved_id(StoreResult<Record> saved) {
    if (!saved)
        return Err{std::move(saved).error()};
    return saved->id;
}

SaveGrokPatternPackRequest pack_request(const ExportedPatternPack& pack, std::string name,
                                        const ExportExamples* examples) {
    SaveGrokPatternPackRequest request;
    request.name = std::move(name);
    request.description = pack.description;
    request.category = pack.category;
    request.patterns = pack.patterns;
    request.sample_logs = examples ? examples->sample_logs : pack.sample_logs;
    request.usage_notes = examples ? examples->usage_notes : pack.usage_notes;
    return request;
}

SaveProcessorRequest processor_request(const ExportedProcessor& processor, std::string name,
                                       const ExportExamples* examples) {
    SaveProcessorRequest request;
    request.name = std::move(name);
    request.description = processor.description;
    request.config = processor.config;
    request.sample_logs = examples ? examples->sample_logs : processor.sample_logs;
    request.usage_notes = examples ? examples->usage_notes : processor.usage_notes;
    return request;
}

}  // namespace

Result<ImportResult, std::string> execute_import(ProcessorStore& processors,
                                                 PipelineStore& pipelines,
                                                 GrokLibraryStore& library,
                                                 std::string_view content) {
    TARNWICK_TRY_ASSIGN(ImportDocument document, read_import_document(content));
    const ExportFile& file = document.file;
    const ExportDependencies& dependencies = file.dependencies;
    ImportRun run;

    for (const auto& pack : dependencies.pattern_packs) {
        TARNWICK_TRY(run.apply(ExportType::PatternPack, pack.name,
                               check_pattern_pack_action(library, pack), [&](std::string name) {
                                   return saved_id(
                                       library.save(pack_request(pack, std::move(name), nullptr)));
                               }));
    }

    // The id each dependency processor has after the import, by position, so
    // that every step gets the processor it names even if two share an id.
    std::vector<Uuid> resolved;
    resolved.reserve(dependencies.processors.size());
    for (const auto& processor : dependencies.processors) {
        if (is_present_built_in(processors, processor)) {
            resolved.push_back(processor.original_id);
            continue;
        }
        TARNWICK_TRY_ASSIGN(auto outcome,
                            run.apply(ExportType::Processor, processor.name,
                                      check_processor_action(processors, processor),
                                      [&](std::string name) {
                                          return saved_id(processors.save(processor_request(
                                              processor, std::move(name), nullptr)));
                                      }));
        resolved.push_back(outcome.id.value_or(processor.original_id));
        if (outcome.created)
            run.result().item_ids.push_back(*outcome.id);
    }

    Result<ImportRun::Outcome, std::string> own = std::visit(
        [&](const auto& item) -> Result<ImportRun::Outcome, std::string> {
            using Item = std::decay_t<decltype(item)>;
            if constexpr (std::is_same_v<Item, ExportedPatternPack>) {
                return run.apply(ExportType::PatternPack, item.name,
                                 check_pattern_pack_action(library, item), [&](std::string name) {
                                     return saved_id(library.save(
                                         pack_request(item, std::move(name), &file.examples)));
                                 });
            } else if constexpr (std::is_same_v<Item, ExportedProcessor>) {
                return run.apply(ExportType::Processor, item.name,
                                 check_processor_action(processors, item), [&](std::string name) {
                                     return saved_id(processors.save(
                                         processor_request(item, std::move(name), &file.examples)));
                                 });
            } else {
                const ImportAction action =
                    check_pipeline_action(pipelines, processors, item, dependencies);
                SavePipelineRequest request;
                request.description = item.description;
                request.steps.reserve(item.steps.size());
                // Every reference lies within the dependencies: the document was checked.
                for (const auto& step : item.steps)
                    request.steps.push_back({resolved[step.processor_ref], step.stop_on_success,
                                             std::nullopt, step.input_from_field,
                                             step.replace_input_field});
                // A rule that does not read as one is dropped, without a message.
                if (item.multiline_rule && !item.multiline_rule->is_null()) {
                    if (auto rule = json::read_value<log_parser::MultilineRule>(*item.multiline_rule))
                        request.multiline_rule = std::move(*rule);
                }
                request.is_auto_detected = false;
                request.sample_logs = file.examples.sample_logs;
                request.usage_notes = file.examples.usage_notes;
                return run.apply(ExportType::Pipeline, item.name, action, [&](std::string name) {
                    request.name = std::move(name);
                    return saved_id(pipelines.save(std::move(request)));
                });
            }
        },
        document.item);
    if (!own)
        return Err{std::move(own).error()};
    if (own->id)
        run.result().item_ids.push_back(*own->id);
    run.result().sample_logs = file.examples.sample_logs;
    return std::move(run.result());
}

}  // namespace tarnwick::storage::export_import
