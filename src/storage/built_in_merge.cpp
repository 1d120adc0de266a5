/*
 * Runs the built-in merges of three stores one after another and turns a failed result into one
 * line for a warning callback. A second overload supplies a callback that writes to the
 * application log through spdlog.
 */
#include "storage/built_in_merge.hpp"

#include <spdlog/spdlog.h>

#include "storage/grok_library_store.hpp"
#include "storage/pipeline_store.hpp"
#include "storage/processor_store.hpp"

namespace tarnwick::storage {

void builtin_seeding_task(const std::shared_ptr<ProcessorStore>& processors,
                          const std::shared_ptr<PipelineStore>& pipelines,
                          const std::shared_ptr<GrokLibraryStore>& packs, const WarningSink& warn) {
    // The message is put together on failure alone; a successful result makes no call to warn.
    auto report = [&](std::string_view prefix, const StoreResult<void>& result) {
        if (!result)
            warn(std::string(prefix) + result.error().message());
    };
    report("Failed to ensure built-in processors: ", processors->ensure_built_ins());
    report("Failed to ensure built-in pipelines: ", pipelines->ensure_built_ins());
    report("Failed to ensure built-in grok patterns: ", packs->ensure_built_ins());
}

void builtin_seeding_task(const std::shared_ptr<ProcessorStore>& processors,
                          const std::shared_ptr<PipelineStore>& pipelines,
                          const std::shared_ptr<GrokLibraryStore>& packs) {
    // The line goes in as an argument, so braces inside an error message are not read as format
    // fields.
    builtin_seeding_task(processors, pipelines, packs,
                         [](std::string_view line) { spdlog::warn("{}", line); });
}

}  // namespace tarnwick::storage
