/*
 * Supplies what is particular to patterns in the generic store: checking a save request, moving
 * its content into a record, and recording use and export. Marking and exporting both look the
 * record up under write access and persist through that same access. An export writes its own file
 * first and the store's file second.
 */
#include "storage/pattern_store.hpp"

#include "storage/slug.hpp"
#include "util/utf8.hpp"

namespace tarnwick::storage {

using log_parser::StoredPattern;

std::string pattern_store::slugify(std::string_view name) {
    return storage::slugify(name, "pattern");
}

ExportablePattern ExportablePattern::from(const StoredPattern& pattern) {
    ExportablePattern out;
    out.name = pattern.name;
    out.description = pattern.description;
    out.pattern = pattern.pattern;
    // An empty list leaves the optional unset, so the export has no "additionalPatterns" key
    // rather than an empty array.
    if (!pattern.additional_patterns.empty())
        out.additional_patterns = pattern.additional_patterns;
    out.multiline_rule = pattern.multiline_rule;
    out.pipeline_template = pattern.pipeline_template;
    out.preview_limit_bytes = pattern.preview_limit_bytes;
    return out;
}

std::optional<StoreError> PatternStoreKind::validate(const SavePatternRequest& request) {
    // Trimming serves the test alone: "  " is refused, while " a " passes and keeps its spaces.
    if (utf8::trim(request.name).empty())
        return StoreError("Pattern name cannot be empty");
    if (utf8::trim(request.pattern).empty())
        return StoreError("Pattern content cannot be empty");
    return std::nullopt;
}

// Moves the content out of `request`, so those members must not be read afterwards. Name and
// description are not set here.
void PatternStoreKind::fill(StoredPattern& pattern, SavePatternRequest& request, Saved) {
    pattern.pattern = std::move(request.pattern);
    pattern.additional_patterns = std::move(request.additional_patterns);
    pattern.multiline_rule = std::move(request.multiline_rule);
    pattern.pipeline_template = std::move(request.pipeline_template);
    pattern.preview_limit_bytes = request.preview_limit_bytes;
    pattern.shareable = request.shareable;
    pattern.sample_log_path = std::move(request.sample_log_path);
}

StoreResult<void> PatternStore::mark_used(const Uuid& id) {
    auto access = image_.write();
    auto& list = access.file().patterns;
    auto it = find_in(list, id);
    if (it == list.end())
        return ok;
    it->last_used_at = clock_();
    return access.persist();
}

StoreResult<PatternExportResult> PatternStore::export_pattern(const Uuid& id) {
    // Exporting needs write access because it also stamps the record with the file name and time.
    auto access = image_.write();
    auto& list = access.file().patterns;
    auto it = find_in(list, id);
    if (it == list.end())
        return Err{not_found()};
    std::string file_name = pattern_store::slugify(it->name) + "-pattern.json";
    std::string text = json::write_text(ExportablePattern::from(*it), json::Style::Pretty);
    // A pattern named "Nginx Access" goes to "nginx-access-pattern.json". The record is stamped
    // only after this write succeeds.
    TARNWICK_TRY(write_atomic(image_.exports_path() / file_name, text));
    it->last_export_file_name = file_name;
    it->last_used_at = clock_();
    TARNWICK_TRY(access.persist());
    return PatternExportResult{std::move(file_name), std::move(text)};
}

}  // namespace tarnwick::storage
