#pragma once
// The processors: the built-ins and those users create, copy and edit, kept
// in "processors/processors.json".

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "log_parser/processor.hpp"
#include "storage/store_file.hpp"
#include "util/record.hpp"
#include "util/uuid.hpp"

namespace tarnwick::storage {

struct ProcessorFile {
    std::uint32_t schema_version = 1;
    std::vector<log_parser::LogProcessor> processors;
};

/// What a save receives: without an id it creates, with one it updates.
struct SaveProcessorRequest {
    std::optional<Uuid> id;
    std::string name;
    std::optional<std::string> description;
    std::vector<std::string> sample_logs;
    std::optional<std::string> usage_notes;
    log_parser::ProcessorConfig config;
};

class ProcessorStore {
  public:
    using Access = StoreImage<ProcessorFile>::WriteAccess;

    /// Opens the store; a missing file gives the built-ins, unwritten.
    static StoreResult<std::shared_ptr<ProcessorStore>> open(const StoreOptions& options = {});

    std::vector<log_parser::LogProcessor> list() const;
    /// One row per processor, built under the read lock without copying records.
    std::vector<log_parser::LogProcessorSummary> list_summaries() const;
    std::optional<log_parser::LogProcessor> get(const Uuid& id) const;
    /// Every stored processor whose id is among `ids`.
    std::unordered_map<Uuid, log_parser::LogProcessor> get_many(std::span<const Uuid> ids) const;
    StoreResult<log_parser::LogProcessor> save(SaveProcessorRequest request);
    /// The same change for a caller that holds the write lock, left unwritten:
    /// the caller saves several this way and persists once.
    StoreResult<log_parser::LogProcessor> save_locked(Access& access, SaveProcessorRequest request);
    StoreResult<void> remove(const Uuid& id);
    StoreResult<log_parser::LogProcessor> duplicate(const Uuid& id);

    /// Exclusive access for callers that change the list themselves and then
    /// call `persist()` before letting go.
    Access write() { return image_.write(); }
    StoreResult<void> persist_locked(const ProcessorFile& file) const {
        return image_.persist_locked(file);
    }

    /// Appends every built-in whose id is missing and rewrites the file.
    StoreResult<void> ensure_built_ins();

    /// The 74 built-in processors, all stamped `now`.
    static std::vector<log_parser::LogProcessor> built_in_processors(Timestamp now);
    static std::vector<log_parser::LogProcessor> built_in_processors() {
        return built_in_processors(now_utc());
    }

    const std::filesystem::path& file_path() const { return image_.file_path(); }

    ProcessorStore(StorePaths paths, ProcessorFile file, Clock clock)
        : image_(std::move(paths), std::move(file)), clock_(std::move(clock)) {}

  private:
    StoreImage<ProcessorFile> image_;
    Clock clock_;
};

}  // namespace tarnwick::storage

template <>
struct tarnwick::json::Record<tarnwick::storage::ProcessorFile> {
    using T = tarnwick::storage::ProcessorFile;
    static constexpr std::string_view name = "ProcessorFile";
    static constexpr auto fields = std::make_tuple(field("schema_version", &T::schema_version),
                                                   field("processors", &T::processors));
};

template <>
struct tarnwick::json::Record<tarnwick::storage::SaveProcessorRequest> {
    using T = tarnwick::storage::SaveProcessorRequest;
    static constexpr std::string_view name = "SaveProcessorRequest";
    static constexpr bool array_form = false;
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("name", &T::name), field("description", &T::description),
        field_or_default("sampleLogs", &T::sample_logs), field("usageNotes", &T::usage_notes),
        flatten(&T::config));
};
