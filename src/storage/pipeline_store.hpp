/*
 * Binds pipeline templates to the generic DefinitionStore. PipelineStoreKind gives that base its
 * types, file layout, messages and hooks, and PipelineStore inherits the constructors and adds the
 * list of built-ins. The Record specialisations at the end map the stored file and the save
 * request to their JSON keys.
 */
#pragma once
// The pipeline templates, with the six built-ins, kept in
// "pipelines/pipelines.json".

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "log_parser/log_pipeline.hpp"
#include "log_parser/multiline_rule.hpp"
#include "log_parser/pipeline_template.hpp"
#include "storage/definition_store.hpp"
#include "storage/store_file.hpp"
#include "util/record.hpp"
#include "util/uuid.hpp"

namespace tarnwick::storage {

struct PipelineFile {
    // A file object built in memory starts at version 1.
    std::uint32_t schema_version = 1;
    std::vector<log_parser::PipelineTemplate> pipelines;
};

/// What a save receives: without an id it creates, with one it updates.
struct SavePipelineRequest {
    std::optional<Uuid> id;
    std::string name;
    std::optional<std::string> description;
    std::vector<log_parser::LogPipelineStep> steps;
    std::optional<log_parser::MultilineRule> multiline_rule;
    /// Taken only when a template is created.
    bool is_auto_detected = false;
    std::vector<std::string> sample_logs;
    std::optional<std::string> usage_notes;
};

// Declared ahead because the kind names the store as a type, while the store's base class needs
// the finished kind.
class PipelineStore;

struct PipelineStoreKind {
    using Store = PipelineStore;
    using File = PipelineFile;
    using Record = log_parser::PipelineTemplate;
    using Request = SavePipelineRequest;
    using Summary = log_parser::PipelineTemplateSummary;
    // A pointer to member lets generic code reach the list inside a File without knowing what it
    // is called.
    static constexpr auto records = &PipelineFile::pipelines;
    // Templates have no exports directory, unlike patterns and grok packs. The two messages ending
    // in "at " leave room for a path to follow.
    static constexpr StoreLayout layout{"pipelines",
                                        "pipelines.json",
                                        "Failed to create pipeline directory at ",
                                        "Failed to read pipeline store at ",
                                        "Failed to parse pipeline store file",
                                        ExportsDirectory::None};
    static constexpr StoreMessages messages{"Pipeline not found", "Cannot modify built-in pipeline",
                                            "Cannot delete built-in pipeline"};
    static std::optional<StoreError> validate(const Request& request);
    /// A template keeps whether it was auto-detected from its creation.
    static void fill(Record& pipeline, Request& request, Saved how);
    // Takes `source` by non-const reference because its steps and multiline rule are moved out.
    static void copy(Request& request, Record& source);
    static std::vector<Record> built_ins(Timestamp now);
};

class PipelineStore : public DefinitionStore<PipelineStoreKind> {
  public:
    using DefinitionStore::DefinitionStore;

    /// The six built-in templates, all stamped `now`.
    static std::vector<log_parser::PipelineTemplate> built_in_pipelines(Timestamp now);
    static std::vector<log_parser::PipelineTemplate> built_in_pipelines() {
        // The clock is read once per call, so the templates of one list share a single timestamp.
        return built_in_pipelines(now_utc());
    }
};

}  // namespace tarnwick::storage

// Stands outside the storage namespace because a specialisation must be declared in a namespace
// that encloses its template. The keys are the on-disk format: changing one affects files already
// saved.
template <>
struct tarnwick::json::Record<tarnwick::storage::PipelineFile> {
    using T = tarnwick::storage::PipelineFile;
    static constexpr std::string_view name = "PipelineFile";
    static constexpr auto fields = std::make_tuple(field("schema_version", &T::schema_version),
                                                   field("pipelines", &T::pipelines));
};

template <>
struct tarnwick::json::Record<tarnwick::storage::SavePipelineRequest> {
    using T = tarnwick::storage::SavePipelineRequest;
    static constexpr std::string_view name = "SavePipelineRequest";
    // Only "name" has no default. A request without "steps" gets an empty list, and one without
    // "isAutoDetected" gets false.
    static constexpr auto fields = std::make_tuple(
        field_or_default("id", &T::id), field("name", &T::name),
        field_or_default("description", &T::description), field_or_default("steps", &T::steps),
        field_or_default("multilineRule", &T::multiline_rule),
        field_or_default("isAutoDetected", &T::is_auto_detected),
        field_or_default("sampleLogs", &T::sample_logs),
        field_or_default("usageNotes", &T::usage_notes));
};
