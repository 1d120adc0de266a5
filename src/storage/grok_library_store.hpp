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
#include "storage/definition_store.hpp"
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

class GrokLibraryStore;

struct GrokLibraryStoreKind {
    using Store = GrokLibraryStore;
    using File = GrokLibraryFile;
    using Record = log_parser::GrokPatternPack;
    using Request = SaveGrokPatternPackRequest;
    using Summary = log_parser::GrokPatternPackSummary;
    static constexpr auto records = &GrokLibraryFile::packs;
    static constexpr StoreLayout layout{"grok-library",
                                        "packs.json",
                                        "Failed to create grok library directory at ",
                                        "Failed to read grok library at ",
                                        "Failed to parse grok library file",
                                        ExportsDirectory::Create};
    static constexpr StoreMessages messages{"Pattern pack not found",
                                            "Cannot modify built-in pattern pack",
                                            "Cannot delete built-in pattern pack"};
    /// A pack needs a name and at least one pattern.
    static std::optional<StoreError> validate(const Request& request);
    static void fill(Record& pack, Request& request, Saved how);
    static std::vector<Record> built_ins(Timestamp now);
};

/// The largest ".grok" file imported, as large as an export file may be: a
/// real one holds a few kilobytes, and a stray file must not be read whole.
inline constexpr std::size_t kMaxGrokFileBytes = std::size_t{4} << 20;

class GrokLibraryStore : public DefinitionStore<GrokLibraryStoreKind> {
  public:
    using DefinitionStore::DefinitionStore;

    /// Every pack's definitions, pack by pack; nothing is merged.
    std::vector<log_parser::NamedPattern> get_all_patterns() const;
    /// Reads a ".grok" file into a new pack of the category "Imported".
    StoreResult<log_parser::GrokPatternPack> import_grok_file(const std::string& path);
    /// Writes the pack's ".grok" file into the exports directory.
    StoreResult<ExportedGrokFile> export_grok_file(const Uuid& id) const;

    /// The ten built-in packs, all stamped `now`.
    static std::vector<log_parser::GrokPatternPack> built_in_packs(Timestamp now);
    static std::vector<log_parser::GrokPatternPack> built_in_packs() {
        return built_in_packs(now_utc());
    }

  private:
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
