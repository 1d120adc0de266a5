#include "storage/processor_store.hpp"

#include <algorithm>

#include "storage/built_in_merge.hpp"
#include "util/utf8.hpp"

namespace tarnwick::storage {

namespace {

using log_parser::GrokConfig;
using log_parser::LogProcessor;
using log_parser::RegexConfig;

constexpr StoreLayout kLayout{"processors",
                              "processors.json",
                              "Failed to create processor directory at ",
                              "Failed to read processor store at ",
                              "Failed to parse processor store file",
                              ExportsDirectory::None};

std::optional<StoreError> validate(const SaveProcessorRequest& request) {
    if (utf8::trim(request.name).empty())
        return StoreError("Processor name cannot be empty");
    if (const auto* grok = std::get_if<GrokConfig>(&request.config);
        grok && utf8::trim(grok->pattern).empty())
        return StoreError("Grok pattern cannot be empty");
    if (const auto* regex = std::get_if<RegexConfig>(&request.config);
        regex && utf8::trim(regex->pattern).empty())
        return StoreError("Regex pattern cannot be empty");
    return std::nullopt;
}

auto find_by_id(std::vector<LogProcessor>& list, const Uuid& id) {
    return std::find_if(list.begin(), list.end(),
                        [&](const LogProcessor& p) { return p.id == id; });
}

}  // namespace

StoreResult<std::shared_ptr<ProcessorStore>> ProcessorStore::open(const StoreOptions& options) {
    auto paths = prepare_store_paths(options, kLayout);
    if (!paths)
        return Err{std::move(paths).error()};
    auto stored = read_store_file<ProcessorFile>(paths->file, kLayout);
    if (!stored)
        return Err{std::move(stored).error()};
    ProcessorFile file =
        *stored ? std::move(**stored) : ProcessorFile{1, built_in_processors(options.clock())};
    return std::make_shared<ProcessorStore>(std::move(*paths), std::move(file), options.clock);
}

std::vector<LogProcessor> ProcessorStore::list() const {
    return image_.read([](const ProcessorFile& f) { return f.processors; });
}

std::vector<log_parser::LogProcessorSummary> ProcessorStore::list_summaries() const {
    return image_.read([](const ProcessorFile& f) {
        std::vector<log_parser::LogProcessorSummary> rows;
        rows.reserve(f.processors.size());
        for (const auto& p : f.processors)
            rows.push_back(log_parser::LogProcessorSummary::from(p));
        return rows;
    });
}

std::optional<LogProcessor> ProcessorStore::get(const Uuid& id) const {
    return image_.read([&](const ProcessorFile& f) -> std::optional<LogProcessor> {
        for (const auto& p : f.processors)
            if (p.id == id)
                return p;
        return std::nullopt;
    });
}

std::unordered_map<Uuid, LogProcessor> ProcessorStore::get_many(std::span<const Uuid> ids) const {
    return image_.read([&](const ProcessorFile& f) {
        std::unordered_map<Uuid, LogProcessor> found;
        for (const auto& p : f.processors)
            if (std::find(ids.begin(), ids.end(), p.id) != ids.end())
                found.insert_or_assign(p.id, p);
        return found;
    });
}

StoreResult<LogProcessor> ProcessorStore::save(SaveProcessorRequest request) {
    auto access = image_.write();
    TARNWICK_TRY_ASSIGN(LogProcessor saved, save_locked(access, std::move(request)));
    TARNWICK_TRY(access.persist());
    return saved;
}

StoreResult<LogProcessor> ProcessorStore::save_locked(Access& access,
                                                      SaveProcessorRequest request) {
    if (auto invalid = validate(request))
        return Err{std::move(*invalid)};
    auto& list = access.file().processors;
    const Timestamp now = clock_();
    std::size_t index = 0;
    if (request.id) {
        auto it = find_by_id(list, *request.id);
        if (it == list.end())
            return Err{StoreError("Processor not found")};
        if (it->is_built_in)
            return Err{StoreError("Cannot modify built-in processor")};
        it->name = std::move(request.name);
        it->description = std::move(request.description);
        it->config = std::move(request.config);
        it->sample_logs = std::move(request.sample_logs);
        it->usage_notes = std::move(request.usage_notes);
        it->updated_at = now;
        index = static_cast<std::size_t>(it - list.begin());
    } else {
        LogProcessor created;
        created.id = Uuid::random_v4();
        created.name = std::move(request.name);
        created.description = std::move(request.description);
        created.config = std::move(request.config);
        created.is_built_in = false;
        created.created_at = now;
        created.updated_at = now;
        created.sample_logs = std::move(request.sample_logs);
        created.usage_notes = std::move(request.usage_notes);
        list.push_back(std::move(created));
        index = list.size() - 1;
    }
    return list[index];
}

StoreResult<void> ProcessorStore::remove(const Uuid& id) {
    auto access = image_.write();
    auto& list = access.file().processors;
    auto it = find_by_id(list, id);
    if (it != list.end() && it->is_built_in)
        return Err{StoreError("Cannot delete built-in processor")};
    const auto removed = std::erase_if(list, [&](const LogProcessor& p) { return p.id == id; });
    if (removed == 0)
        return Err{StoreError("Processor not found")};
    return access.persist();
}

StoreResult<LogProcessor> ProcessorStore::duplicate(const Uuid& id) {
    auto source = get(id);
    if (!source)
        return Err{StoreError("Processor not found")};
    SaveProcessorRequest request;
    request.name = source->name + " (Copy)";
    request.description = std::move(source->description);
    request.config = std::move(source->config);
    request.sample_logs = std::move(source->sample_logs);
    request.usage_notes = std::move(source->usage_notes);
    return save(std::move(request));
}

StoreResult<void> ProcessorStore::ensure_built_ins() {
    auto access = image_.write();
    append_missing(access.file().processors, built_in_processors(clock_()));
    return access.persist();
}

}  // namespace tarnwick::storage
