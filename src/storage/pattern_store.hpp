#pragma once
// The saved grok patterns of the pattern editor, kept in
// "patterns/patterns.json"; single patterns export to "patterns/exports".

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "log_parser/multiline_rule.hpp"
#include "log_parser/named_pattern.hpp"
#include "log_parser/pipeline_config.hpp"
#include "log_parser/stored_pattern.hpp"
#include "storage/definition_store.hpp"
#include "storage/store_file.hpp"
#include "util/record.hpp"
#include "util/uuid.hpp"

namespace tarnwick::storage {

struct PatternFile {
    std::uint32_t schema_version = 1;
    std::vector<log_parser::StoredPattern> patterns;
};

struct SavePatternRequest {
    std::optional<Uuid> id;
    std::string name;
    std::optional<std::string> description;
    std::string pattern;
    std::vector<log_parser::NamedPattern> additional_patterns;
    std::optional<log_parser::MultilineRule> multiline_rule;
    std::optional<log_parser::PipelineConfig> pipeline_template;
    std::optional<std::uint64_t> preview_limit_bytes;
    bool shareable = false;
    std::optional<std::string> sample_log_path;
};

/// The content of a single-pattern export file; keys without a value are
/// left out.
struct ExportablePattern {
    std::string name;
    std::optional<std::string> description;
    std::string pattern;
    std::optional<std::vector<log_parser::NamedPattern>> additional_patterns;
    std::optional<log_parser::MultilineRule> multiline_rule;
    std::optional<log_parser::PipelineConfig> pipeline_template;
    std::optional<std::uint64_t> preview_limit_bytes;

    static ExportablePattern from(const log_parser::StoredPattern& pattern);
};

/// What an export wrote: the file name (without directory) and its text.
struct PatternExportResult {
    std::string file_name;
    std::string data;
};

class PatternStore;

struct PatternStoreKind {
    using Store = PatternStore;
    using File = PatternFile;
    using Record = log_parser::StoredPattern;
    using Request = SavePatternRequest;
    using Summary = log_parser::StoredPatternSummary;
    static constexpr auto records = &PatternFile::patterns;
    static constexpr StoreLayout layout{"patterns",
                                        "patterns.json",
                                        "Failed to create pattern directory at ",
                                        "Failed to read pattern store at ",
                                        "Failed to parse pattern store file",
                                        ExportsDirectory::Create};
    static constexpr StoreMessages messages{"Pattern not found"};
    /// A pattern needs a name and its content.
    static std::optional<StoreError> validate(const Request& request);
    static void fill(Record& pattern, Request& request, Saved how);
};

/// The saved patterns; a missing file opens as an empty list, unwritten.
class PatternStore : public DefinitionStore<PatternStoreKind> {
  public:
    using DefinitionStore::DefinitionStore;

    /// Stamps the pattern's last use; an unknown id is no error and writes nothing.
    StoreResult<void> mark_used(const Uuid& id);
    /// Writes the pattern's export file and returns its name and text.
    StoreResult<PatternExportResult> export_pattern(const Uuid& id);
};

namespace pattern_store {
using storage::write_atomic;
/// The file-name stem of a pattern's export; "pattern" when nothing is left.
std::string slugify(std::string_view name);
}  // namespace pattern_store

}  // namespace tarnwick::storage

template <>
struct tarnwick::json::Record<tarnwick::storage::PatternFile> {
    using T = tarnwick::storage::PatternFile;
    static constexpr std::string_view name = "PatternFile";
    static constexpr auto fields = std::make_tuple(field("schema_version", &T::schema_version),
                                                   field("patterns", &T::patterns));
};

template <>
struct tarnwick::json::Record<tarnwick::storage::SavePatternRequest> {
    using T = tarnwick::storage::SavePatternRequest;
    static constexpr std::string_view name = "SavePatternRequest";
    static constexpr auto fields = std::make_tuple(
        field_or_default("id", &T::id), field("name", &T::name),
        field_or_default("description", &T::description), field("pattern", &T::pattern),
        field_or_default("additionalPatterns", &T::additional_patterns),
        field_or_default("multilineRule", &T::multiline_rule),
        field_or_default("pipelineTemplate", &T::pipeline_template),
        field_or_default("previewLimitBytes", &T::preview_limit_bytes),
        field_or_default("shareable", &T::shareable),
        field_or_default("sampleLogPath", &T::sample_log_path));
};

template <>
struct tarnwick::json::Record<tarnwick::storage::PatternExportResult> {
    using T = tarnwick::storage::PatternExportResult;
    static constexpr std::string_view name = "PatternExportResult";
    static constexpr auto fields =
        std::make_tuple(field("fileName", &T::file_name), field("data", &T::data));
};

template <>
struct tarnwick::json::Record<tarnwick::storage::ExportablePattern> {
    using T = tarnwick::storage::ExportablePattern;
    static constexpr std::string_view name = "ExportablePattern";
    static constexpr auto fields =
        std::make_tuple(field("name", &T::name), field_skip_absent("description", &T::description),
                        field("pattern", &T::pattern),
                        field_skip_absent("additionalPatterns", &T::additional_patterns),
                        field_skip_absent("multilineRule", &T::multiline_rule),
                        field_skip_absent("pipelineTemplate", &T::pipeline_template),
                        field_skip_absent("previewLimitBytes", &T::preview_limit_bytes));
};
