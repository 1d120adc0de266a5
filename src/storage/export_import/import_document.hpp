#pragma once
// An export document as an import takes it: size-checked, read, its own item
// read as the record its type names, and checked for what would otherwise
// surface only half-way through an import (a step naming no processor of the
// file, a pattern that does not compile). Analysis and execution both start
// here, so a preview never promises what the import then refuses.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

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

struct ImportDocument {
    ExportFile file;
    ImportedItem item;
};

/// "Invalid export file: " and the reader's message for a text that is no
/// export document; the reader's message alone for a content that does not
/// fit its type; a message naming the item for a dangling step or a pattern
/// that does not compile.
Result<ImportDocument, std::string> read_import_document(std::string_view text);

}  // namespace tarnwick::storage::export_import
