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
#include "storage/store_file.hpp"
#include "util/record.hpp"
#include "util/uuid.hpp"

namespace tarnwick::storage {

struct PipelineFile {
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

class PipelineStore {
  public:
    using Access = StoreImage<PipelineFile>::WriteAccess;

    static StoreResult<std::shared_ptr<PipelineStore>> open(const StoreOptions& options = {});

    std::vector<log_parser::PipelineTemplate> list() const;
    std::vector<log_parser::PipelineTemplateSummary> list_summaries() const;
    std::optional<log_parser::PipelineTemplate> get(const Uuid& id) const;
    StoreResult<log_parser::PipelineTemplate> save(SavePipelineRequest request);
    /// The same change for a caller that holds the write lock, left unwritten:
    /// the caller persists it.
    StoreResult<log_parser::PipelineTemplate> save_locked(Access& access,
                                                          SavePipelineRequest request);
    StoreResult<void> remove(const Uuid& id);
    StoreResult<log_parser::PipelineTemplate> duplicate(const Uuid& id);

    Access write() { return image_.write(); }
    StoreResult<void> persist_locked(const PipelineFile& file) const {
        return image_.persist_locked(file);
    }
    StoreResult<void> ensure_built_ins();

    /// The six built-in templates, all stamped `now`.
    static std::vector<log_parser::PipelineTemplate> built_in_pipelines(Timestamp now);
    static std::vector<log_parser::PipelineTemplate> built_in_pipelines() {
        return built_in_pipelines(now_utc());
    }

    const std::filesystem::path& file_path() const { return image_.file_path(); }

    PipelineStore(StorePaths paths, PipelineFile file, Clock clock)
        : image_(std::move(paths), std::move(file)), clock_(std::move(clock)) {}

  private:
    StoreImage<PipelineFile> image_;
    Clock clock_;
};

}  // namespace tarnwick::storage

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
    static constexpr auto fields = std::make_tuple(
        field_or_default("id", &T::id), field("name", &T::name),
        field_or_default("description", &T::description), field_or_default("steps", &T::steps),
        field_or_default("multilineRule", &T::multiline_rule),
        field_or_default("isAutoDetected", &T::is_auto_detected),
        field_or_default("sampleLogs", &T::sample_logs),
        field_or_default("usageNotes", &T::usage_notes));
};
