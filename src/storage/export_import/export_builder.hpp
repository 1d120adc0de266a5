#pragma once
// Builds the export document of one stored pipeline, processor or pattern
// pack: the item as content, the processors its steps run, the custom packs
// its grok processors may draw on, and its examples. Reads each store under
// its own lock, one read at a time; changes nothing.

#include <string>

#include "storage/export_import/export_file.hpp"
#include "storage/grok_library_store.hpp"
#include "storage/pipeline_store.hpp"
#include "storage/processor_store.hpp"
#include "storage/store_file.hpp"
#include "util/result.hpp"
#include "util/uuid.hpp"

namespace tarnwick::storage::export_import {

using ExportResult = Result<ExportFile, std::string>;

/// "Pipeline not found" for an unknown id. A step whose processor no longer
/// exists keeps its place, with a processorRef past the end of the
/// processor list, which the import refuses rather than guess at.
ExportResult export_pipeline(const Uuid& id, const PipelineStore& pipelines,
                             const ProcessorStore& processors, const GrokLibraryStore& library,
                             const Clock& clock = now_utc);

/// "Processor not found" for an unknown id.
ExportResult export_processor(const Uuid& id, const ProcessorStore& processors,
                              const GrokLibraryStore& library, const Clock& clock = now_utc);

/// "Pattern pack not found" for an unknown id.
ExportResult export_pattern_pack(const Uuid& id, const GrokLibraryStore& library,
                                 const Clock& clock = now_utc);

}  // namespace tarnwick::storage::export_import
