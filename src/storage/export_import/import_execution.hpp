#pragma once
// Carries out an import: plans every item again from the text it is given,
// then saves in a fixed order, dependency packs first, then dependency
// processors, last the document's own item, so that an imported pipeline's
// steps name processors that exist. Nothing is undone: should a save fail,
// what was saved before stays.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/grok_library_store.hpp"
#include "storage/pipeline_store.hpp"
#include "storage/processor_store.hpp"
#include "util/record.hpp"
#include "util/result.hpp"
#include "util/uuid.hpp"

namespace tarnwick::storage::export_import {

struct ImportResult {
    std::uint64_t created_count = 0;
    std::uint64_t skipped_count = 0;
    std::uint64_t reused_count = 0;
    /// The processors created from the dependencies, then the document's own
    /// item (created or reused).
    std::vector<Uuid> item_ids;
    /// The document's example lines, unchanged.
    std::vector<std::string> sample_logs;
    /// One per handled item, in handling order; built-ins that stand in get none.
    std::vector<std::string> messages;
};

/// An unreadable document as "Invalid export file: …", before anything is
/// saved; an own item that does not fit its type as the reader's message,
/// and a failed save as the store's message alone, after what came before
/// it was saved.
Result<ImportResult, std::string> execute_import(ProcessorStore& processors,
                                                 PipelineStore& pipelines,
                                                 GrokLibraryStore& library,
                                                 std::string_view content);

}  // namespace tarnwick::storage::export_import

template <>
struct tarnwick::json::Record<tarnwick::storage::export_import::ImportResult> {
    using T = tarnwick::storage::export_import::ImportResult;
    static constexpr std::string_view name = "ImportResult";
    static constexpr auto fields = std::make_tuple(
        field("createdCount", &T::created_count), field("skippedCount", &T::skipped_count),
        field("reusedCount", &T::reused_count), field("itemIds", &T::item_ids),
        field("sampleLogs", &T::sample_logs), field("messages", &T::messages));
};
