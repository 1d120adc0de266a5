#include "storage/export_import/import_execution.hpp"

#include <optional>
#include <span>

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
        created_unwritten_ = true;
        return Outcome{saved, true};
    }

    /// Runs `body` (the items of one store, applied under its write lock
    /// held in `access`) and then rewrites the store's file once, also when
    /// an item failed, so that what was created before it is kept. A
    /// failure answers the store's message alone.
    template <class Access, class Body>
    Result<void, std::string> batch(Access& access, Body&& body) {
        Result<void, StoreError> done = body();
        if (created_unwritten_) {
            created_unwritten_ = false;
            if (auto written = access.persist(); !written)
                return Err{written.error().message()};
        }
        if (!done)
            return Err{done.error().message()};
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

    ImportResult result_;
    bool created_unwritten_ = false;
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

/// The steps of one import, in the order they run.
class Import {
  public:
    Import(ProcessorStore& processors, PipelineStore& pipelines, GrokLibraryStore& library,
           const ExportFile& file)
        : processors_(processors), pipelines_(pipelines), library_(library), file_(file) {}

    // Each store's items are planned and saved under one hold of its write
    // lock and written with one rewrite: every rewrite is flushed to disk,
    // and one per item made an import of fifty processors take most of a
    // second. Each plan still sees the items saved before it.

    /// Packs, built-in or not; `examples` only for the document's own pack.
    Result<std::optional<Uuid>, std::string> save_packs(std::span<const ExportedPatternPack> packs,
                                                        const ExportExamples* examples) {
        std::optional<Uuid> last;
        auto access = library_.write();
        TARNWICK_TRY(run_.batch(access, [&]() -> Result<void, StoreError> {
            for (const auto& pack : packs) {
                TARNWICK_TRY_ASSIGN(
                    auto outcome,
                    run_.apply(ExportType::PatternPack, pack.name,
                               check_pattern_pack_action(access.file().packs, pack),
                               [&](std::string name) {
                                   return saved_id(library_.save_locked(
                                       access, pack_request(pack, std::move(name), examples)));
                               }));
                last = outcome.id;
            }
            return ok;
        }));
        return last;
    }

    /// The dependency processors: a built-in of this store stands in by its
    /// own id; the others are planned and saved. Each one's id after the
    /// import is kept by position, so that every step gets the processor it
    /// names even if two share an id.
    Result<void, std::string> save_dependency_processors() {
        const auto& dependencies = file_.dependencies.processors;
        resolved_.reserve(dependencies.size());
        auto access = processors_.write();
        return run_.batch(access, [&]() -> Result<void, StoreError> {
            for (const auto& processor : dependencies) {
                if (is_present_built_in(access.file().processors, processor)) {
                    resolved_.push_back(processor.original_id);
                    continue;
                }
                TARNWICK_TRY_ASSIGN(auto outcome, save_processor(access, processor, nullptr));
                resolved_.push_back(outcome.id.value_or(processor.original_id));
                if (outcome.created)
                    run_.result().item_ids.push_back(*outcome.id);
            }
            return ok;
        });
    }

    Result<std::optional<Uuid>, std::string> save_own_processor(
        const ExportedProcessor& processor) {
        std::optional<Uuid> own;
        auto access = processors_.write();
        TARNWICK_TRY(run_.batch(access, [&]() -> Result<void, StoreError> {
            TARNWICK_TRY_ASSIGN(auto outcome, save_processor(access, processor, &file_.examples));
            own = outcome.id;
            return ok;
        }));
        return own;
    }

    Result<std::optional<Uuid>, std::string> save_own_pipeline(
        const ExportedPipelineContent& pipeline) {
        // Planned against the processors as they now are, so before the
        // pipeline store's lock is taken.
        const ImportAction action =
            check_pipeline_action(pipelines_, processors_, pipeline, file_.dependencies);
        SavePipelineRequest request = pipeline_request(pipeline);
        std::optional<Uuid> own;
        auto access = pipelines_.write();
        TARNWICK_TRY(run_.batch(access, [&]() -> Result<void, StoreError> {
            TARNWICK_TRY_ASSIGN(
                auto outcome,
                run_.apply(ExportType::Pipeline, pipeline.name, action, [&](std::string name) {
                    request.name = std::move(name);
                    return saved_id(pipelines_.save_locked(access, std::move(request)));
                }));
            own = outcome.id;
            return ok;
        }));
        return own;
    }

    /// The answer, once the own item stands for `own` (none when skipped).
    ImportResult finish(const std::optional<Uuid>& own) {
        if (own)
            run_.result().item_ids.push_back(*own);
        run_.result().sample_logs = file_.examples.sample_logs;
        return std::move(run_.result());
    }

  private:
    template <class Access>
    Result<ImportRun::Outcome, StoreError> save_processor(Access& access,
                                                          const ExportedProcessor& processor,
                                                          const ExportExamples* examples) {
        return run_.apply(ExportType::Processor, processor.name,
                          check_processor_action(access.file().processors, processor),
                          [&](std::string name) {
                              return saved_id(processors_.save_locked(
                                  access, processor_request(processor, std::move(name), examples)));
                          });
    }

    /// Steps that name the dependency processors as they now exist. A step
    /// whose reference lies beyond them names no processor, as the stored
    /// step it was exported from did (its processor had been deleted), and
    /// a tab skips it as it skipped that one.
    SavePipelineRequest pipeline_request(const ExportedPipelineContent& pipeline) const {
        SavePipelineRequest request;
        request.description = pipeline.description;
        request.steps.reserve(pipeline.steps.size());
        for (const auto& step : pipeline.steps) {
            const Uuid processor =
                step.processor_ref < resolved_.size() ? resolved_[step.processor_ref] : Uuid{};
            request.steps.push_back({processor, step.stop_on_success, std::nullopt,
                                     step.input_from_field, step.replace_input_field});
        }
        // A rule that does not read as one is dropped, without a message.
        if (pipeline.multiline_rule && !pipeline.multiline_rule->is_null()) {
            if (auto rule = json::read_value<log_parser::MultilineRule>(*pipeline.multiline_rule))
                request.multiline_rule = std::move(*rule);
        }
        request.is_auto_detected = false;
        request.sample_logs = file_.examples.sample_logs;
        request.usage_notes = file_.examples.usage_notes;
        return request;
    }

    ProcessorStore& processors_;
    PipelineStore& pipelines_;
    GrokLibraryStore& library_;
    const ExportFile& file_;
    ImportRun run_;
    std::vector<Uuid> resolved_;
};

}  // namespace

Result<ImportResult, std::string> execute_import(ProcessorStore& processors,
                                                 PipelineStore& pipelines,
                                                 GrokLibraryStore& library,
                                                 std::string_view content) {
    TARNWICK_TRY_ASSIGN(const ExportFile file, read_import_file(content));
    Import import(processors, pipelines, library, file);
    TARNWICK_TRY(import.save_packs(file.dependencies.pattern_packs, nullptr));
    TARNWICK_TRY(import.save_dependency_processors());
    // Only now is the own item read: one that does not fit leaves the
    // dependencies saved.
    TARNWICK_TRY_ASSIGN(const ImportedItem item, read_import_item(file));
    std::optional<Uuid> own;
    if (const auto* pack = std::get_if<ExportedPatternPack>(&item)) {
        TARNWICK_TRY_ASSIGN(own, import.save_packs({pack, 1}, &file.examples));
    } else if (const auto* processor = std::get_if<ExportedProcessor>(&item)) {
        TARNWICK_TRY_ASSIGN(own, import.save_own_processor(*processor));
    } else {
        TARNWICK_TRY_ASSIGN(own, import.save_own_pipeline(std::get<ExportedPipelineContent>(item)));
    }
    return import.finish(own);
}

}  // namespace tarnwick::storage::export_import
