#pragma once
// The start-up merge of the built-in definitions into the stores.

#include <functional>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "util/uuid.hpp"

namespace tarnwick::storage {

class ProcessorStore;
class PipelineStore;
class GrokLibraryStore;

/// Appends, in order, each of `built_ins` whose id `stored` lacks; the id
/// alone decides, and stored definitions stay as they are.
template <class T>
void append_missing(std::vector<T>& stored, std::vector<T> built_ins) {
    std::unordered_set<Uuid> present;
    present.reserve(stored.size() + built_ins.size());
    for (const T& item : stored)
        present.insert(item.id);
    for (T& item : built_ins)
        if (present.insert(item.id).second)
            stored.push_back(std::move(item));
}

/// Receives a line for the application log at warning level.
using WarningSink = std::function<void(std::string_view line)>;

/// Merges the built-ins into the processor, pipeline and grok library stores,
/// in that order and one store at a time, rewriting each file; a failed
/// rewrite costs one warning line and the merge goes on. Start-up runs it
/// once as a background task.
void builtin_seeding_task(const std::shared_ptr<ProcessorStore>& processors,
                          const std::shared_ptr<PipelineStore>& pipelines,
                          const std::shared_ptr<GrokLibraryStore>& packs, const WarningSink& warn);

}  // namespace tarnwick::storage
