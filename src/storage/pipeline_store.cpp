/*
 * Holds the pipeline-specific steps of saving, copying and seeding templates, which move steps and
 * multiline rules between request and record.
 */
#include "storage/pipeline_store.hpp"

#include "util/utf8.hpp"

namespace tarnwick::storage {

using log_parser::PipelineTemplate;

std::optional<StoreError> PipelineStoreKind::validate(const SavePipelineRequest& request) {
    if (utf8::trim(request.name).empty())
        return StoreError("Pipeline name cannot be empty");
    return std::nullopt;
}

void PipelineStoreKind::fill(PipelineTemplate& pipeline, SavePipelineRequest& request, Saved how) {
    pipeline.steps = std::move(request.steps);
    pipeline.multiline_rule = std::move(request.multiline_rule);
    if (how == Saved::Created)
        pipeline.is_auto_detected = request.is_auto_detected;
}

// The reverse of fill(): `source` is emptied of its steps and rule, so pass a record that can be
// spent. The auto-detected flag is not carried over.
void PipelineStoreKind::copy(SavePipelineRequest& request, PipelineTemplate& source) {
    request.steps = std::move(source.steps);
    request.multiline_rule = std::move(source.multiline_rule);
}

std::vector<PipelineTemplate> PipelineStoreKind::built_ins(Timestamp now) {
    return PipelineStore::built_in_pipelines(now);
}

}  // namespace tarnwick::storage
