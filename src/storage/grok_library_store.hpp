#pragma once
// The user's library of grok pattern packs, with the ten built-ins, kept in
// "grok-library/packs.json"; packs export as ".grok" files to
// "grok-library/exports".

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "log_parser/grok_pattern_pack.hpp"
#include "log_parser/named_pattern.hpp"
#include "storage/grok_file.hpp"
#include "storage/store_file.hpp"
#include "util/record.hpp"
#include "util/uuid.hpp"

namespace tarnwick::storage {

struct GrokLibraryFile {
    std::uint32_t schema_version = 1;
    std::vector<log_parser::GrokPatternPack> packs;
};

struct SaveGrokPatternPackRequest {
    std::optional<Uuid> id;
    std::string name;
    std::optional<std::string> description;
    std::string category;
    std::vector<log_parser::NamedPattern> patterns;
    std::vector<std::string> sample_logs;
    std::optional<std::string> usage_notes;
};

struct ExportedGrokFile {
    std::string file_name;
    std::string text;
};

class GrokLibraryStore {
  public:
    using Access = StoreImage<GrokLibraryFile>::WriteAccess;

    static StoreResult<std::shared_ptr<GrokLibraryStore>> open(const StoreOptions& options = {});

    std::optional<log_parser::GrokPatternPack> get(const Uuid& id) const;
    std::vector<log_parser::GrokPatternPack> list() const;
    /// One row per pack, built under the read lock without copying packs.
    std::vector<log_parser::GrokPatternPackSummary> list_summaries() const;
    /// Every pack's definitions, pack by pack; nothing is merged.
    std::vector<log_parser::NamedPattern> get_all_patterns() const;
    StoreResult<log_parser::GrokPatternPack> save(SaveGrokPatternPackRequest request);
    /// The same change for a caller that holds the write lock, left unwritten:
    /// the caller saves several this way and persists once.
    StoreResult<log_parser::GrokPatternPack> save_locked(Access& access,
                                                         SaveGrokPatternPackRequest request);
    StoreResult<void> remove(const Uuid& id);
    /// Reads a ".grok" file into a new pack of the category "Imported".
    StoreResult<log_parser::GrokPatternPack> import_grok_file(const std::string& path);
    /// Writes the pack's ".grok" file into the exports directory.
    StoreResult<ExportedGrokFile> export_grok_file(const Uuid& id) const;

    Access write() { return image_.write(); }
    StoreResult<void> persist_locked(const GrokLibraryFile& file) const {
        return image_.persist_locked(file);
    }
    StoreResult<void> ensure_built_ins();

    /// The ten built-in packs, all stamped `now`.
    static std::vector<log_parser::GrokPatternPack> built_in_packs(Timestamp now);
    static std::vector<log_parser::GrokPatternPack> built_in_packs() {
        return built_in_packs(now_utc());
    }

    const std::filesystem::path& file_path() const { return image_.file_path(); }
    const std::filesystem::path& exports_path() const { return image_.exports_path(); }

    GrokLibraryStore(StorePaths paths, GrokLibraryFile file, Clock clock)
        : image_(std::move(paths), std::move(file)), clock_(std::move(clock)) {}

  private:
    StoreImage<GrokLibraryFile> image_;
    Clock clock_;
    /// Exports run under the read lock; this keeps two of them from writing
    /// the same temporary file at once.
    mutable std::mutex export_mutex_;
};

namespace grok_library_store {
using storage::write_atomic;
}

}  // namespace tarnwick::storage

template <>
struct tarnwick::json::Record<tarnwick::storage::GrokLibraryFile> {
    using T = tarnwick::storage::GrokLibraryFile;
    static constexpr std::string_view name = "GrokLibraryFile";
    static constexpr auto fields =
        std::make_tuple(field("schema_version", &T::schema_version), field("packs", &T::packs));
};

template <>
struct tarnwick::json::Record<tarnwick::storage::SaveGrokPatternPackRequest> {
    using T = tarnwick::storage::SaveGrokPatternPackRequest;
    static constexpr std::string_view name = "SaveGrokPatternPackRequest";
    static constexpr auto fields = std::make_tuple(
        field_or_default("id", &T::id), field("name", &T::name),
        field_or_default("description", &T::description), field("category", &T::category),
        field("patterns", &T::patterns), field_or_default("sampleLogs", &T::sample_logs),
        field_or_default("usageNotes", &T::usage_notes));
};
