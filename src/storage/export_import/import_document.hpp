#pragma once
// An export document as an import takes it: size-checked and read, its own
// item read as the record its type names. The import keeps what the stores
// keep: a pattern that does not compile is imported as it is, and only
// reported, so that every stored definition comes back from its export.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "storage/export_import/export_file.hpp"
#include "util/result.hpp"

namespace tarnwick::storage::export_import {

/// The largest export file read or imported. Ours stay far below (a pipeline
/// of 50 processors with 10 packs of 20 definitions is about 60 KiB); the
/// limit bounds what a stray or hostile file costs: read, a text of small
/// values takes some 90 times its size in memory until it is refused.
inline constexpr std::size_t kMaxExportFileBytes = std::size_t{4} * 1024 * 1024;

/// "it holds N bytes, more than the 4194304 (4 MiB) an export file may hold"
std::string too_large_reason(std::uint64_t size);

/// In the order of the export types.
using ImportedItem = std::variant<ExportedProcessor, ExportedPipelineContent, ExportedPatternPack>;

/// The document, or "Invalid export file: " and the reader's message.
Result<ExportFile, std::string> read_import_file(std::string_view text);

/// The document's own item as the record of its type, or the reader's message alone.
Result<ImportedItem, std::string> read_import_item(const ExportFile& file);

/// What a tab would say of the processor's pattern, if it does not compile:
/// "Processor 'X' is imported as it is, but its pattern does not compile: …".
std::optional<std::string> pattern_warning(const ExportedProcessor& processor);

/// The same of a pipeline's multi-line start pattern.
std::optional<std::string> multiline_warning(const ExportedPipelineContent& content);

}  // namespace tarnwick::storage::export_import
