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

/// The counts, ids and messages of one import as it goes, and what it has
/// saved, for the text of a failure.
class ImportRun {
  public:
    /// What an applied action leaves: the id that stands for the item, if any.
    struct Outcome {
        std::optional<Uuid> id;
        bool created = false;
    };

    /// Applies `action` to the item; `save` takes the planned name and
    /// returns the new definition's id, or the store's error, without
    /// writing the store's file: `batch` writes it once for all its items.
    template <class Save>
    Result<Outcome, StoreError> apply(ExportType type, const std::string& name,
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
        TARNWICK_TRY_ASSIGN(const Uuid saved, save(planned));
        ++result_.created_count;
        result_.messages.push_back(capitalised("created", kind) + " '" + planned + "'");
        unwritten_.push_back(std::string(kind) + " '" + planned + "'");
        return Outcome{saved, true};
    }

    /// Runs `body` (the items of one store, applied under its write lock
    /// held in `access`) and then rewrites the store's file once, also when
    /// an item failed, so that what was created before it is kept.
    template <class Access, class Body>
    Result<void, std::string> batch(Access& access, Body&& body) {
        Result<void, StoreError> done = body();
        if (!unwritten_.empty()) {
            if (auto written = access.persist(); !written)
                return Err{failure(written.error().message())};
            saved_.insert(saved_.end(), unwritten_.begin(), unwritten_.end());
            unwritten_.clear();
        }
        if (!done)
            return Err{failure(done.error().message())};
        return ok;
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

    static void append_list(std::string& out, const std::vector<std::string>& items) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i)
                out += ", ";
            out += items[i];
        }
    }

    std::string failure(const std::string& message) const {
        if (saved_.empty() && unwritten_.empty())
            return message;
        std::string out = message + " (the import stopped there";
        if (!saved_.empty()) {
            out += "; saved before: ";
            append_list(out, saved_);
        }
        // A store whose file could not be rewritten keeps its changes in
        // memory and writes them with its next change.
        if (!unwritten_.empty()) {
            out += "; in the store but not yet in its file: ";
            append_list(out, unwritten_);
        }
        out += ")";
        return out;
    }

    ImportResult result_;
    std::vector<std::string> saved_;
    std::vector<std::string> unwritten_;
};

template <class Record>
Result<Uuid, StoreError> saved_id(StoreResult<Record> saved) {
    TARNWICK_TRY_ASSIGN(const Record record, std::move(saved));
    return record.id;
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
    // Each store's items are planned and saved under one hold of its write
    // lock and written with one rewrite: every rewrite is flushed to disk,
    // and one per item made an import of fifty processors take most of a
    // second. Each plan still sees the items saved before it.
    const auto save_packs = [&](std::span<const ExportedPatternPack> packs,
                                const ExportExamples* examples) {
        auto access = library.write();
        return run.batch(access, [&]() -> Result<void, StoreError> {
            for (const auto& pack : packs) {
                TARNWICK_TRY(run.apply(
                    ExportType::PatternPack, pack.name,
                    check_pattern_pack_action(access.file().packs, pack), [&](std::string name) {
                        return saved_id(library.save_locked(
                            access, pack_request(pack, std::move(name), examples)));
                    }));
            }
            return ok;
        });
    };

    TARNWICK_TRY(save_packs(dependencies.pattern_packs, nullptr));

    // The id each dependency processor has after the import, by position, so
    // that every step gets the processor it names even if two share an id.
    std::vector<Uuid> resolved;
    resolved.reserve(dependencies.processors.size());
    {
        auto access = processors.write();
        TARNWICK_TRY(run.batch(access, [&]() -> Result<void, StoreError> {
            for (const auto& processor : dependencies.processors) {
                const auto& stored = access.file().processors;
                if (is_present_built_in(stored, processor)) {
                    resolved.push_back(processor.original_id);
                    continue;
                }
                TARNWICK_TRY_ASSIGN(
                    auto outcome,
                    run.apply(ExportType::Processor, processor.name,
                              check_processor_action(stored, processor), [&](std::string name) {
                                  return saved_id(processors.save_locked(
                                      access,
                                      processor_request(processor, std::move(name), nullptr)));
                              }));
                resolved.push_back(outcome.id.value_or(processor.original_id));
                if (outcome.created)
                    run.result().item_ids.push_back(*outcome.id);
            }
            return ok;
        }));
    }

    std::optional<Uuid> own;
    if (const auto* pack = std::get_if<ExportedPatternPack>(&document.item)) {
        auto access = library.write();
        TARNWICK_TRY(run.batch(access, [&]() -> Result<void, StoreError> {
            TARNWICK_TRY_ASSIGN(
                auto outcome,
                run.apply(ExportType::PatternPack, pack->name,
                          check_pattern_pack_action(access.file().packs, *pack),
                          [&](std::string name) {
                              return saved_id(library.save_locked(
                                  access, pack_request(*pack, std::move(name), &file.examples)));
                          }));
            own = outcome.id;
            return ok;
        }));
    } else if (const auto* processor = std::get_if<ExportedProcessor>(&document.item)) {
        auto access = processors.write();
        TARNWICK_TRY(run.batch(access, [&]() -> Result<void, StoreError> {
            TARNWICK_TRY_ASSIGN(
                auto outcome,
                run.apply(ExportType::Processor, processor->name,
                          check_processor_action(access.file().processors, *processor),
                          [&](std::string name) {
                              return saved_id(processors.save_locked(
                                  access,
                                  processor_request(*processor, std::move(name), &file.examples)));
                          }));
            own = outcome.id;
            return ok;
        }));
    } else {
        const auto& pipeline = std::get<ExportedPipelineContent>(document.item);
        // Planned against the processors as they now are, so before the
        // pipeline store's lock is taken.
        const ImportAction action =
            check_pipeline_action(pipelines, processors, pipeline, dependencies);
        SavePipelineRequest request;
        request.description = pipeline.description;
        request.steps.reserve(pipeline.steps.size());
        // Every reference lies within the dependencies: the document was checked.
        for (const auto& step : pipeline.steps)
            request.steps.push_back({resolved[step.processor_ref], step.stop_on_success,
                                     std::nullopt, step.input_from_field,
                                     step.replace_input_field});
        // A rule that does not read as one is dropped, without a message.
        if (pipeline.multiline_rule && !pipeline.multiline_rule->is_null()) {
            if (auto rule = json::read_value<log_parser::MultilineRule>(*pipeline.multiline_rule))
                request.multiline_rule = std::move(*rule);
        }
        request.is_auto_detected = false;
        request.sample_logs = file.examples.sample_logs;
        request.usage_notes = file.examples.usage_notes;
        auto access = pipelines.write();
        TARNWICK_TRY(run.batch(access, [&]() -> Result<void, StoreError> {
            TARNWICK_TRY_ASSIGN(
                auto outcome,
                run.apply(ExportType::Pipeline, pipeline.name, action, [&](std::string name) {
                    request.name = std::move(name);
                    return saved_id(pipelines.save_locked(access, std::move(request)));
                }));
            own = outcome.id;
            return ok;
        }));
    }
    if (own)
        run.result().item_ids.push_back(*own);
    run.result().sample_logs = file.examples.sample_logs;
    return std::move(run.result());
}

}  // namespace tarnwick::storage::export_import
