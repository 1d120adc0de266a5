/*
 * Supplies what is particular to pattern packs in their store: the built-in packs, the checks on a
 * save request, the filling of a pack from it, and the import and export of grok files. An import
 * reads and parses the file first, and only then takes write access to add a new pack and persist
 * it. An export finds the pack under read access and writes its text below the exports path.
 */
#include "storage/grok_library_store.hpp"

#include <algorithm>

#include "util/os_error.hpp"
#include "util/utf8.hpp"
#include "util/whole_file.hpp"

namespace tarnwick::storage {

namespace {

using log_parser::GrokPatternPack;

/// The whole file as UTF-8 text, of at most `kMaxGrokFileBytes`.
Result<std::string, StoreError> read_text_file(const std::string& path) {
    // The reason is part of the message, which is what the command answers.
    auto fail = [&](std::string_view reason) {
        return Err{StoreError("Failed to read grok file at " + path + ": " + std::string(reason))};
    };
    auto read = util::read_regular_file(path, kMaxGrokFileBytes);
    if (!read) {
        const auto& error = read.error();
        switch (error.kind) {
            case util::BoundedReadError::Kind::System:
                return fail(util::describe_os_error(error.code));
            case util::BoundedReadError::Kind::NotRegularFile:
                return fail("not a regular file");
            case util::BoundedReadError::Kind::TooLarge:
                // The shift by 20 divides by 1,048,576, turning the byte limit into MiB for the
                // message.
                return fail("it holds " + std::to_string(error.size) + " bytes, more than the " +
                            std::to_string(kMaxGrokFileBytes) + " (" +
                            std::to_string(kMaxGrokFileBytes >> 20) + " MiB) a grok file may hold");
        }
    }
    std::string text = std::move(*read);
    // Checked once for the whole text, so that names and patterns cut from it at ASCII characters
    // are valid as well.
    if (!utf8::is_valid(text))
        return fail("stream did not contain valid UTF-8");
    return text;
}

std::string file_name_of(const std::string& path) {
    const std::filesystem::path name = std::filesystem::path(path).filename();
    const std::string& text = name.native();
    // A path ending in a slash, for one, has an empty file name. The fallback then serves as the
    // pack's source file and, without a header, as its name.
    if (text.empty() || text == "." || text == ".." || !utf8::is_valid(text))
        return "imported";
    return text;
}

}  // namespace

std::vector<GrokPatternPack> GrokLibraryStoreKind::built_ins(Timestamp now) {
    return GrokLibraryStore::built_in_packs(now);
}

std::optional<StoreError> GrokLibraryStoreKind::validate(
    const SaveGrokPatternPackRequest& request) {
    // Trimmed only for the test: a name of blanks is refused, while spaces around a real name are
    // left in the request.
    if (utf8::trim(request.name).empty())
        return StoreError("Pack name cannot be empty");
    if (request.patterns.empty())
        return StoreError("Pack must contain at least one pattern");
    return std::nullopt;
}

// Sets only the category and the patterns. Both are moved out of the request, so they must not be
// read from it afterwards.
void GrokLibraryStoreKind::fill(GrokPatternPack& pack, SaveGrokPatternPackRequest& request, Saved) {
    pack.category = std::move(request.category);
    pack.patterns = std::move(request.patterns);
}

std::vector<log_parser::NamedPattern> GrokLibraryStore::get_all_patterns() const {
    // The patterns are copied out during the read, so the caller's list does not depend on later
    // changes. Packs follow one another in stored order, and a name defined in several packs
    // appears several times.
    return image_.read([](const GrokLibraryFile& f) {
        std::vector<log_parser::NamedPattern> all;
        for (const auto& pack : f.packs)
            all.insert(all.end(), pack.patterns.begin(), pack.patterns.end());
        return all;
    });
}

StoreResult<GrokPatternPack> GrokLibraryStore::import_grok_file(const std::string& path) {
    // Reading and parsing come before write access is taken, so an unreadable file or one without
    // patterns ends the import with the store untouched.
    TARNWICK_TRY_ASSIGN(const std::string text, read_text_file(path));
    std::string file_name = file_name_of(path);
    auto parsed = grok_library_store::parse_grok_file(text, file_name);
    if (parsed.patterns.empty())
        return Err{StoreError("No valid patterns found in file")};
    // Held until the function returns, so that adding the pack and persisting it happen under the
    // same access.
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
    // A copy is stored because the pack is also the return value. No equal pack is looked for:
    // importing the same file twice gives two packs with different ids.
    access.file().packs.push_back(pack);
    TARNWICK_TRY(access.persist());
    return pack;
}

StoreResult<ExportedGrokFile> GrokLibraryStore::export_grok_file(const Uuid& id) const {
    // The return type is written out because the lambda returns both an error and an exported
    // file, from which no single type could be deduced.
    return image_.read([&](const GrokLibraryFile& f) -> StoreResult<ExportedGrokFile> {
        auto it = std::find_if(f.packs.begin(), f.packs.end(),
                               [&](const GrokPatternPack& p) { return p.id == id; });
        if (it == f.packs.end())
            return Err{not_found()};
        ExportedGrokFile exported{grok_library_store::slugify(it->name) + ".grok",
                                  grok_library_store::format_grok_file(*it)};
        // Names that give the same slug lead to the same path, so exports take turns at writing.
        std::lock_guard lock(export_mutex_);
        TARNWICK_TRY(grok_library_store::write_atomic(image_.exports_path() / exported.file_name,
                                                      exported.text));
        return exported;
    });
}

}  // namespace tarnwick::storage
