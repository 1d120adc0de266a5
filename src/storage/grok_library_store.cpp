#include "storage/grok_library_store.hpp"

#include <algorithm>

#include "storage/built_in_merge.hpp"
#include "util/utf8.hpp"
#include "util/whole_file.hpp"

namespace tarnwick::storage {

namespace {

using log_parser::GrokPatternPack;

constexpr StoreLayout kLayout{"grok-library",
                              "packs.json",
                              "Failed to create grok library directory at ",
                              "Failed to read grok library at ",
                              "Failed to parse grok library file",
                              ExportsDirectory::Create};

auto find_by_id(std::vector<GrokPatternPack>& list, const Uuid& id) {
    return std::find_if(list.begin(), list.end(),
                        [&](const GrokPatternPack& p) { return p.id == id; });
}

/// The whole file as UTF-8 text.
Result<std::string, StoreError> read_text_file(const std::string& path) {
    auto fail = [&](StoreError cause) {
        return Err{StoreError("Failed to read grok file at " + path, std::move(cause))};
    };
    auto read = util::read_regular_file(path);
    if (!read) {
        const auto& error = read.error();
        return fail(StoreError(error.kind == util::BoundedReadError::Kind::System
                                   ? describe_os_error(error.code)
                                   : error.text()));
    }
    std::string text = std::move(*read);
    if (!utf8::is_valid(text))
        return fail(StoreError("stream did not contain valid UTF-8"));
    return text;
}

std::string file_name_of(const std::string& path) {
    const std::filesystem::path name = std::filesystem::path(path).filename();
    const std::string& text = name.native();
    if (text.empty() || text == "." || text == ".." || !utf8::is_valid(text))
        return "imported";
    return text;
}

}  // namespace

StoreResult<std::shared_ptr<GrokLibraryStore>> GrokLibraryStore::open(const StoreOptions& options) {
    auto paths = prepare_store_paths(options, kLayout);
    if (!paths)
        return Err{std::move(paths).error()};
    auto stored = read_store_file<GrokLibraryFile>(paths->file, kLayout);
    if (!stored)
        return Err{std::move(stored).error()};
    GrokLibraryFile file =
        *stored ? std::move(**stored) : GrokLibraryFile{1, built_in_packs(options.clock())};
    return std::make_shared<GrokLibraryStore>(std::move(*paths), std::move(file), options.clock);
}

std::optional<GrokPatternPack> GrokLibraryStore::get(const Uuid& id) const {
    return image_.read([&](const GrokLibraryFile& f) -> std::optional<GrokPatternPack> {
        for (const auto& p : f.packs)
            if (p.id == id)
                return p;
        return std::nullopt;
    });
}

std::vector<GrokPatternPack> GrokLibraryStore::list() const {
    return image_.read([](const GrokLibraryFile& f) { return f.packs; });
}

std::vector<log_parser::GrokPatternPackSummary> GrokLibraryStore::list_summaries() const {
    return image_.read([](const GrokLibraryFile& f) {
        std::vector<log_parser::GrokPatternPackSummary> rows;
        rows.reserve(f.packs.size());
        for (const auto& pack : f.packs)
            rows.push_back(log_parser::GrokPatternPackSummary::from(pack));
        return rows;
    });
}

std::vector<log_parser::NamedPattern> GrokLibraryStore::get_all_patterns() const {
    return image_.read([](const GrokLibraryFile& f) {
        std::vector<log_parser::NamedPattern> all;
        for (const auto& pack : f.packs)
            all.insert(all.end(), pack.patterns.begin(), pack.patterns.end());
        return all;
    });
}

StoreResult<GrokPatternPack> GrokLibraryStore::save(SaveGrokPatternPackRequest request) {
    auto access = image_.write();
    TARNWICK_TRY_ASSIGN(GrokPatternPack saved, save_locked(access, std::move(request)));
    TARNWICK_TRY(access.persist());
    return saved;
}

StoreResult<GrokPatternPack> GrokLibraryStore::save_locked(Access& access,
                                                           SaveGrokPatternPackRequest request) {
    if (utf8::trim(request.name).empty())
        return Err{StoreError("Pack name cannot be empty")};
    if (request.patterns.empty())
        return Err{StoreError("Pack must contain at least one pattern")};
    auto& list = access.file().packs;
    const Timestamp now = clock_();
    GrokPatternPack* target = nullptr;
    if (request.id) {
        auto it = find_by_id(list, *request.id);
        if (it == list.end())
            return Err{StoreError("Pattern pack not found")};
        if (it->is_built_in)
            return Err{StoreError("Cannot modify built-in pattern pack")};
        target = &*it;
    } else {
        GrokPatternPack created;
        created.id = Uuid::random_v4();
        created.created_at = now;
        list.push_back(std::move(created));
        target = &list.back();
    }
    target->name = std::move(request.name);
    target->description = std::move(request.description);
    target->category = std::move(request.category);
    target->patterns = std::move(request.patterns);
    target->sample_logs = std::move(request.sample_logs);
    target->usage_notes = std::move(request.usage_notes);
    target->updated_at = now;
    return *target;
}

StoreResult<void> GrokLibraryStore::remove(const Uuid& id) {
    auto access = image_.write();
    auto& list = access.file().packs;
    auto it = find_by_id(list, id);
    if (it != list.end() && it->is_built_in)
        return Err{StoreError("Cannot delete built-in pattern pack")};
    if (std::erase_if(list, [&](const GrokPatternPack& p) { return p.id == id; }) == 0)
        return Err{StoreError("Pattern pack not found")};
    return access.persist();
}

StoreResult<GrokPatternPack> GrokLibraryStore::import_grok_file(const std::string& path) {
    auto text = read_text_file(path);
    if (!text)
        return Err{std::move(text).error()};
    std::string file_name = file_name_of(path);
    auto parsed = grok_library_store::parse_grok_file(*text, file_name);
    if (parsed.patterns.empty())
        return Err{StoreError("No valid patterns found in file")};
    auto access = image_.write();
    const Timestamp now = clock_();
    GrokPatternPack pack;
    pack.id = Uuid::random_v4();
    pack.name = std::move(parsed.name);
    pack.description = std::move(parsed.description);
    pack.category = "Imported";
    pack.patterns = std::move(parsed.patterns);
    pack.is_built_in = false;
    pack.source_file = std::move(file_name);
    pack.created_at = now;
    pack.updated_at = now;
    access.file().packs.push_back(pack);
    TARNWICK_TRY(access.persist());
    return pack;
}

StoreResult<ExportedGrokFile> GrokLibraryStore::export_grok_file(const Uuid& id) const {
    return image_.read([&](const GrokLibraryFile& f) -> StoreResult<ExportedGrokFile> {
        auto it = std::find_if(f.packs.begin(), f.packs.end(),
                               [&](const GrokPatternPack& p) { return p.id == id; });
        if (it == f.packs.end())
            return Err{StoreError("Pattern pack not found")};
        ExportedGrokFile exported{grok_library_store::slugify(it->name) + ".grok",
                                  grok_library_store::format_grok_file(*it)};
        std::lock_guard lock(export_mutex_);
        TARNWICK_TRY(grok_library_store::write_atomic(image_.exports_path() / exported.file_name,
                                                      exported.text));
        return exported;
    });
}

StoreResult<void> GrokLibraryStore::ensure_built_ins() {
    auto access = image_.write();
    append_missing(access.file().packs, built_in_packs(clock_()));
    return access.persist();
}

}  // namespace tarnwick::storage
