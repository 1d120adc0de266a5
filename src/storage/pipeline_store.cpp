#include "storage/pipeline_store.hpp"

#include <algorithm>

#include "storage/built_in_merge.hpp"
#include "util/utf8.hpp"

namespace tarnwick::storage {

namespace {

using log_parser::PipelineTemplate;

constexpr StoreLayout kLayout{"pipelines",
                              "pipelines.json",
                              "Failed to create pipeline directory at ",
                              "Failed to read pipeline store at ",
                              "Failed to parse pipeline store file",
                              ExportsDirectory::None};

}  // namespace

StoreResult<std::shared_ptr<PipelineStore>> PipelineStore::open(const StoreOptions& options) {
    auto paths = prepare_store_paths(options, kLayout);
    if (!paths)
        return Err{std::move(paths).error()};
    auto stored = read_store_file<PipelineFile>(paths->file, kLayout);
    if (!stored)
        return Err{std::move(stored).error()};
    PipelineFile file =
        *stored ? std::move(**stored) : PipelineFile{1, built_in_pipelines(options.clock())};
    return std::make_shared<PipelineStore>(std::move(*paths), std::move(file), options.clock);
}

std::vector<PipelineTemplate> PipelineStore::list() const {
    return image_.read([](const PipelineFile& f) { return f.pipelines; });
}

std::vector<log_parser::PipelineTemplateSummary> PipelineStore::list_summaries() const {
    return image_.read([](const PipelineFile& f) {
        std::vector<log_parser::PipelineTemplateSummary> rows;
        rows.reserve(f.pipelines.size());
        for (const auto& p : f.pipelines)
            rows.push_back(log_parser::PipelineTemplateSummary::from(p));
        return rows;
    });
}

std::optional<PipelineTemplate> PipelineStore::get(const Uuid& id) const {
    return image_.read([&](const PipelineFile& f) -> std::optional<PipelineTemplate> {
        for (const auto& p : f.pipelines)
            if (p.id == id)
                return p;
        return std::nullopt;
    });
}

StoreResult<PipelineTemplate> PipelineStore::save(SavePipelineRequest request) {
    auto access = image_.write();
    TARNWICK_TRY_ASSIGN(PipelineTemplate saved, save_locked(access, std::move(request)));
    TARNWICK_TRY(access.persist());
    return saved;
}

StoreResult<PipelineTemplate> PipelineStore::save_locked(Access& access,
                                                         SavePipelineRequest request) {
    if (utf8::trim(request.name).empty())
        return Err{StoreError("Pipeline name cannot be empty")};
    auto& list = access.file().pipelines;
    const Timestamp now = clock_();
    std::size_t index = 0;
    if (request.id) {
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const PipelineTemplate& p) { return p.id == *request.id; });
        if (it == list.end())
            return Err{StoreError("Pipeline not found")};
        if (it->is_built_in)
            return Err{StoreError("Cannot modify built-in pipeline")};
        it->name = std::move(request.name);
        it->description = std::move(request.description);
        it->steps = std::move(request.steps);
        it->multiline_rule = std::move(request.multiline_rule);
        it->sample_logs = std::move(request.sample_logs);
        it->usage_notes = std::move(request.usage_notes);
        it->updated_at = now;
        index = static_cast<std::size_t>(it - list.begin());
    } else {
        PipelineTemplate created;
        created.id = Uuid::random_v4();
        created.name = std::move(request.name);
        created.description = std::move(request.description);
        created.steps = std::move(request.steps);
        created.multiline_rule = std::move(request.multiline_rule);
        created.is_built_in = false;
        created.is_auto_detected = request.is_auto_detected;
        created.created_at = now;
        created.updated_at = now;
        created.sample_logs = std::move(request.sample_logs);
        created.usage_notes = std::move(request.usage_notes);
        list.push_back(std::move(created));
        index = list.size() - 1;
    }
    return list[index];
}

StoreResult<void> PipelineStore::remove(const Uuid& id) {
    auto access = image_.write();
    auto& list = access.file().pipelines;
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const PipelineTemplate& p) { return p.id == id; });
    if (it != list.end() && it->is_built_in)
        return Err{StoreError("Cannot delete built-in pipeline")};
    if (std::erase_if(list, [&](const PipelineTemplate& p) { return p.id == id; }) == 0)
        return Err{StoreError("Pipeline not found")};
    return access.persist();
}

StoreResult<PipelineTemplate> PipelineStore::duplicate(const Uuid& id) {
    auto source = get(id);
    if (!source)
        return Err{StoreError("Pipeline not found")};
    SavePipelineRequest request;
    request.name = source->name + " (Copy)";
    request.description = std::move(source->description);
    request.steps = std::move(source->steps);
    request.multiline_rule = std::move(source->multiline_rule);
    request.sample_logs = std::move(source->sample_logs);
    request.usage_notes = std::move(source->usage_notes);
    return save(std::move(request));
}

StoreResult<void> PipelineStore::ensure_built_ins() {
    auto access = image_.write();
    append_missing(access.file().pipelines, built_in_pipelines(clock_()));
    return access.persist();
}

}  // namespace tarnwick::storage
