/*
 * Copies a stored processor or pattern pack, member by member, into the record an export document
 * carries.
 */
#include "storage/export_import/exported_definitions.hpp"

namespace tarnwick::storage::export_import {

ExportedProcessor ExportedProcessor::from(const log_parser::LogProcessor& processor) {
    // The braces fill the members by position, so this order must follow the declaration in the
    // struct.
    return {processor.id,     processor.is_built_in, processor.name,       processor.description,
            processor.config, processor.sample_logs, processor.usage_notes};
}

ExportedPatternPack ExportedPatternPack::from(const log_parser::GrokPatternPack& pack) {
    return {pack.id,       pack.is_built_in, pack.name,        pack.description,
            pack.category, pack.patterns,    pack.sample_logs, pack.usage_notes};
}

}  // namespace tarnwick::storage::export_import
