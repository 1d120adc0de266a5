#pragma once
// The shared handles of the four definition stores.

#include <memory>

#include "storage/grok_library_store.hpp"
#include "storage/pattern_store.hpp"
#include "storage/pipeline_store.hpp"
#include "storage/processor_store.hpp"

namespace tarnwick::storage {

struct ParserState {
    std::shared_ptr<PatternStore> patterns;
    std::shared_ptr<ProcessorStore> processors;
    std::shared_ptr<PipelineStore> pipelines;
    std::shared_ptr<GrokLibraryStore> grok_library;
};

/// Opens the four stores in the order patterns, processors, pipelines, grok
/// library. A store that cannot be opened ends it with "failed to initialize
/// … store" above the store's own error; start-up then stops.
StoreResult<ParserState> open_parser_state(const StoreOptions& options = {});

}  // namespace tarnwick::storage
