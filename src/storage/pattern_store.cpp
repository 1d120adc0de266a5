#include "storage/pattern_store.hpp"

#include <algorithm>

#include "storage/slug.hpp"
#include "util/utf8.hpp"

namespace tarnwick::storage {

namespace {

using log_parser::StoredPattern;

constexpr StoreLayout kLayout{"patterns",
                              "patterns.json",
                              "Failed to create pattern directory at ",
                              "Failed to read pattern store at ",
                              "Failed to parse pattern store file",
                              ExportsDirectory::Create};

auto find_by_id(std::vector<StoredPattern>& list, const Uuid& id) {
    return std::find_if(list.begin(), list.end(),
                        [&](const StoredPattern& p) { return p.id == id; });
}

}  // namespace

std::string pattern_store::slugify(std::string_view name) {
    return storage::slugify(name, "pattern");
}

ExportablePattern ExportablePattern::from(const StoredPattern& pattern) {
    ExportablePattern out;
    out.name = pattern.name;
    out.description = pattern.description;
    out.pattern = pattern.pattern;
    if (!pattern.additional_patterns.empty())
        out.additional_patterns = pattern.additional_patterns;
    out.multiline_rule = pattern.multiline_rule;
    out.pipeline_template = pattern.pipeline_template;
    out.preview_limit_bytes = pattern.preview_limit_bytes;
    return out;
}

StoreResult<std::shared_ptr<PatternStore>> PatternStore::open(const StoreOptions& options) {
    auto paths = prepare_store_paths(options, kLayout);
    if (!paths)
        return Err{std::move(paths).error()};
    auto stored = read_store_file<PatternFile>(paths->file, kLayout);
    if (!stored)
        return Err{std::move(stored).error()};
    PatternFile file = *stored ? std::move(**stored) : PatternFile{1, {}};
    return std::make_shared<PatternStore>(std::move(*paths), std::move(file), options.clock);
}

std::vector<StoredPattern> PatternStore::list() const {
    return image_.read([](const PatternFile& f) { return f.patterns; });
}

std::vector<log_parser::StoredPatternSummary> PatternStore::list_summaries() const {
    return image_.read([](const PatternFile& f) {
        std::vector<log_parser::StoredPatternSummary> rows;
        rows.reserve(f.patterns.size());
        for (const auto& p : f.patterns)
            rows.push_back(log_parser::StoredPatternSummary::from(p));
        return rows;
    });
}

std::unordered_map<Uuid, StoredPattern> PatternStore::get_many(std::span<const Uuid> ids) const {
    return image_.read([&](const PatternFile& f) {
        std::unordered_map<Uuid, StoredPattern> found;
        for (const auto& p : f.patterns)
            if (std::find(ids.begin(), ids.end(), p.id) != ids.end())
                found.insert_or_assign(p.id, p);
        return found;
    });
}

StoreResult<StoredPattern> PatternStore::save(SavePatternRequest request) {
    if (utf8::trim(request.name).empty())
        return Err{StoreError("Pattern name cannot be empty")};
    if (utf8::trim(request.pattern).empty())
        return Err{StoreError("Pattern content cannot be empty")};
    auto access = image_.write();
    auto& list = access.file().patterns;
    const Timestamp now = clock_();
    StoredPattern* target = nullptr;
    if (request.id) {
        auto it = find_by_id(list, *request.id);
        if (it == list.end())
            return Err{StoreError("Pattern not found")};
        target = &*it;
    } else {
        StoredPattern created;
        created.id = Uuid::random_v4();
        created.created_at = now;
        list.push_back(std::move(created));
        target = &list.back();
    }
    target->name = std::move(request.name);
    target->description = std::move(request.description);
    target->pattern = std::move(request.pattern);
    target->additional_patterns = std::move(request.additional_patterns);
    target->multiline_rule = std::move(request.multiline_rule);
    target->pipeline_template = std::move(request.pipeline_template);
    target->preview_limit_bytes = request.preview_limit_bytes;
    target->shareable = request.shareable;
    target->sample_log_path = std::move(request.sample_log_path);
    target->updated_at = now;
    StoredPattern saved = *target;
    TARNWICK_TRY(access.persist());
    return saved;
}

StoreResult<void> PatternStore::remove(const Uuid& id) {
    auto access = image_.write();
    if (std::erase_if(access.file().patterns, [&](const StoredPattern& p) { return p.id == id; }) ==
        0)
        return Err{StoreError("Pattern not found")};
    return access.persist();
}

StoreResult<void> PatternStore::mark_used(const Uuid& id) {
    auto access = image_.write();
    auto& list = access.file().patterns;
    auto it = find_by_id(list, id);
    if (it == list.end())
        return ok;
    it->last_used_at = clock_();
    return access.persist();
}

StoreResult<PatternExportResult> PatternStore::export_pattern(const Uuid& id) {
    auto access = image_.write();
    auto& list = access.file().patterns;
    auto it = find_by_id(list, id);
    if (it == list.end())
        return Err{StoreError("Pattern not found")};
    std::string file_name = pattern_store::slugify(it->name) + "-pattern.json";
    std::string text = json::write_text(ExportablePattern::from(*it), json::Style::Pretty);
    TARNWICK_TRY(write_atomic(image_.exports_path() / file_name, text));
    it->last_export_file_name = file_name;
    it->last_used_at = clock_();
    TARNWICK_TRY(access.persist());
    return PatternExportResult{std::move(file_name), std::move(text)};
}

}  // namespace tarnwick::storage
