#pragma once
// What an import would do with each item of an export document: reuse a
// stored definition of the same content (the first in store order, built-ins
// included), create the item under its own name, or create it under a free
// name when its name is taken. Content decides reuse; names only the choice
// between the two kinds of creation.

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "log_parser/pipeline_template.hpp"
#include "log_parser/processor.hpp"
#include "storage/export_import/export_file.hpp"
#include "storage/grok_library_store.hpp"
#include "storage/pipeline_store.hpp"
#include "storage/processor_store.hpp"
#include "util/record.hpp"
#include "util/uuid.hpp"

namespace tarnwick::storage::export_import {

struct SkipItem {
    std::string reason;
};
struct CreateItem {};
struct CreateRenamedItem {
    std::string new_name;
};
struct UseExistingItem {
    Uuid existing_id;
};

/// Tagged by "type"; the planning rules yield all but "skip".
using ImportAction = std::variant<SkipItem, CreateItem, CreateRenamedItem, UseExistingItem>;

struct ImportItem {
    ExportType item_type = ExportType::Processor;
    /// The name the document gives the item.
    std::string name;
    ImportAction action;
};

struct ImportAnalysis {
    ExportType file_type = ExportType::Pipeline;
    std::vector<ImportItem> items;
    /// A version newer than ours; a pattern or multi-line start pattern that
    /// does not compile (imported as it is, as the stores keep it).
    std::vector<std::string> warnings;
};

/// Same kind and, for grok and regex, the same patterns (grok's extra
/// definitions pair by pair, in order); nothing else is compared.
bool processors_match_content(const log_parser::LogProcessor& stored,
                              const ExportedProcessor& imported);

/// Same steps, position by position (stop-on-success, input field, replace
/// flag and equal processors, fetched one step at a time), and the same
/// multi-line rule as JSON values (100 and 100.0 differ).
bool pipelines_match_content(const ProcessorStore& processors,
                             const log_parser::PipelineTemplate& stored,
                             const ExportedPipelineContent& imported,
                             const ExportDependencies& dependencies);

/// Whether a dependency marked built-in is a built-in of this store, which
/// then stands in for it by its own id. One that this store lacks (another
/// version's, or a file's claim) is imported like any other processor, so
/// that no step is left naming a processor that is not there.
bool is_present_built_in(const ProcessorStore& processors, const ExportedProcessor& imported);
bool is_present_built_in(std::span<const log_parser::LogProcessor> stored,
                         const ExportedProcessor& imported);

/// `name` when free; else "name (imported)", then "name (1)" … "name (99)";
/// else the name with eight hexadecimal digits of a new UUID, unchecked.
std::string generate_unique_name(std::string_view name, std::span<const std::string> taken);

ImportAction check_processor_action(const ProcessorStore& processors,
                                    const ExportedProcessor& imported);
ImportAction check_pattern_pack_action(const GrokLibraryStore& library,
                                       const ExportedPatternPack& imported);
/// The same against the stored definitions as a caller holding the store's
/// write lock sees them.
ImportAction check_processor_action(std::span<const log_parser::LogProcessor> stored,
                                    const ExportedProcessor& imported);
ImportAction check_pattern_pack_action(std::span<const log_parser::GrokPatternPack> stored,
                                       const ExportedPatternPack& imported);
ImportAction check_pipeline_action(const PipelineStore& pipelines, const ProcessorStore& processors,
                                   const ExportedPipelineContent& imported,
                                   const ExportDependencies& dependencies);

/// The planned action of every item, in the order the import would handle
/// the document's own item and its dependencies; changes nothing.
Result<ImportAnalysis, std::string> analyze_import(const ProcessorStore& processors,
                                                   const PipelineStore& pipelines,
                                                   const GrokLibraryStore& library,
                                                   std::string_view content);

}  // namespace tarnwick::storage::export_import

template <>
struct tarnwick::json::Record<tarnwick::storage::export_import::SkipItem> {
    using T = tarnwick::storage::export_import::SkipItem;
    static constexpr std::string_view name = "ImportAction::Skip";
    static constexpr bool is_variant = true;
    static constexpr auto fields = std::make_tuple(field("reason", &T::reason));
};

template <>
struct tarnwick::json::Record<tarnwick::storage::export_import::CreateItem> {
    static constexpr std::string_view name = "ImportAction::Create";
    static constexpr bool is_variant = true;
    static constexpr auto fields = std::make_tuple();
};

template <>
struct tarnwick::json::Record<tarnwick::storage::export_import::CreateRenamedItem> {
    using T = tarnwick::storage::export_import::CreateRenamedItem;
    static constexpr std::string_view name = "ImportAction::CreateWithRename";
    static constexpr bool is_variant = true;
    static constexpr auto fields = std::make_tuple(field("new_name", &T::new_name));
};

template <>
struct tarnwick::json::Record<tarnwick::storage::export_import::UseExistingItem> {
    using T = tarnwick::storage::export_import::UseExistingItem;
    static constexpr std::string_view name = "ImportAction::UseExisting";
    static constexpr bool is_variant = true;
    static constexpr auto fields = std::make_tuple(field("existing_id", &T::existing_id));
};

template <>
struct tarnwick::json::InternallyTagged<tarnwick::storage::export_import::ImportAction> {
    static constexpr std::string_view name = "ImportAction";
    static constexpr std::string_view tag = "type";
    static constexpr std::array<std::string_view, 4> names = {"skip", "create",
                                                              "create_with_rename", "use_existing"};
};

template <>
struct tarnwick::json::Record<tarnwick::storage::export_import::ImportItem> {
    using T = tarnwick::storage::export_import::ImportItem;
    static constexpr std::string_view name = "ImportItem";
    static constexpr auto fields = std::make_tuple(
        field("itemType", &T::item_type), field("name", &T::name), field("action", &T::action));
};

template <>
struct tarnwick::json::Record<tarnwick::storage::export_import::ImportAnalysis> {
    using T = tarnwick::storage::export_import::ImportAnalysis;
    static constexpr std::string_view name = "ImportAnalysis";
    static constexpr auto fields =
        std::make_tuple(field("fileType", &T::file_type), field("items", &T::items),
                        field("warnings", &T::warnings));
};
