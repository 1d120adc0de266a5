/*
 * Works out, without changing a store, what importing a document would do with its items. A shared
 * template searches the stored definitions for equal content first and turns to names only when
 * none is found; the check functions feed it the stored list and the kind's own test of equality.
 * The analysis reads the document, runs these checks on the own item and its dependencies, and
 * gathers warnings beside them. The pipeline check also looks up processors by id as it walks the
 * steps, so its answer rests on two stores.
 */
#include "storage/export_import/import_plan.hpp"

#include <unordered_set>

#include "storage/export_import/import_document.hpp"

namespace tarnwick::storage::export_import {

namespace {

using log_parser::GrokConfig;
using log_parser::NamedPattern;
using log_parser::RegexConfig;

/// The planning rule shared by every kind: the first stored definition of
/// equal content is reused; else the item is created, renamed when its name
/// is taken.
template <class Stored, class Equal>
ImportAction plan(std::span<const Stored> stored, const std::string& name, Equal&& equal) {
    // The whole list is searched by content before a name is looked at, so a stored item of the
    // same name but other content does not end the search.
    for (const auto& candidate : stored)
        if (equal(candidate))
            return UseExistingItem{candidate.id};
    std::vector<std::string> names;
    names.reserve(stored.size());
    bool taken = false;
    // Names are collected in full even once a clash is found, since the new name must avoid every
    // stored name and not just the wanted one.
    for (const auto& candidate : stored) {
        taken = taken || candidate.name == name;
        names.push_back(candidate.name);
    }
    if (!taken)
        return CreateItem{};
    return CreateRenamedItem{generate_unique_name(name, names)};
}

/// Absent and null both mean no rule.
const boost::json::value* rule_of(const ExportedPipelineContent& content) {
    if (!content.multiline_rule || content.multiline_rule->is_null())
        return nullptr;
    // The pointer leads into `content` and is good only as long as that object lives.
    return &*content.multiline_rule;
}

bool rules_match(const std::optional<log_parser::MultilineRule>& stored,
                 const ExportedPipelineContent& imported) {
    const boost::json::value* rule = rule_of(imported);
    // When either side has no rule, they match only if both have none. Past this point both can be
    // dereferenced.
    if (!stored || !rule)
        return !stored && !rule;
    // Compared as JSON values with all four stored keys: an imported rule
    // that leaves out a defaulted key, or writes 100 as 100.0, differs.
    return json::to_value(*stored) == *rule;
}

}  // namespace

bool processors_match_content(const log_parser::LogProcessor& stored,
                              const ExportedProcessor& imported) {
    // Kind by kind: json and logfmt carry nothing, grok and regex their patterns.
    return stored.config == imported.config;
}

bool pipelines_match_content(const ProcessorStore& processors,
                             const log_parser::PipelineTemplate& stored,
                             const ExportedPipelineContent& imported,
                             const ExportDependencies& dependencies) {
    // Equal lengths let one index serve both lists below, and keep a pipeline that merely begins
    // with the same steps from matching.
    if (stored.steps.size() != imported.steps.size())
        return false;
    if (!rules_match(stored.multiline_rule, imported))
        return false;
    for (std::size_t i = 0; i < stored.steps.size(); ++i) {
        const auto& mine = stored.steps[i];
        const auto& theirs = imported.steps[i];
        if (mine.stop_on_success != theirs.stop_on_success ||
            mine.input_from_field != theirs.input_from_field ||
            mine.replace_input_field != theirs.replace_input_field)
            return false;
        // The reference is a position in the document's dependency list and comes from the file,
        // so it is checked before it is used as an index: with two dependencies, 0 and 1 pass,
        // while 2 means no match.
        if (theirs.processor_ref >= dependencies.processors.size())
            return false;
        // A stored step names its processor by id, an imported one by position, so both are
        // resolved and compared by content. A stored step whose processor cannot be fetched makes
        // the pipelines differ.
        auto processor = processors.get(mine.processor_id);
        if (!processor ||
            !processors_match_content(*processor, dependencies.processors[theirs.processor_ref]))
            return false;
    }
    return true;
}

bool is_present_built_in(const ProcessorStore& processors, const ExportedProcessor& imported) {
    if (!imported.is_built_in)
        return false;
    // The document's mark is not enough: the id must be found here, and the processor found must
    // itself be built-in.
    auto stored = processors.get(imported.original_id);
    return stored && stored->is_built_in;
}

bool is_present_built_in(std::span<const log_parser::LogProcessor> stored,
                         const ExportedProcessor& imported) {
    if (!imported.is_built_in)
        return false;
    // The first entry with this id settles the answer, even when it is not a built-in.
    for (const auto& p : stored)
        if (p.id == imported.original_id)
            return p.is_built_in;
    return false;
}

std::string generate_unique_name(std::string_view name, std::span<const std::string> taken) {
    // The set holds views into `taken`, so those strings must stay unchanged while it is in use.
    std::unordered_set<std::string_view> names(taken.begin(), taken.end());
    if (!names.contains(name))
        return std::string(name);
    std::string candidate = std::string(name) + " (imported)";
    if (!names.contains(candidate))
        return candidate;
    // With "web", "web (imported)" and "web (1)" taken, the first round finds "web (1)" in the set
    // and the second returns "web (2)".
    for (int n = 1; n <= 99; ++n) {
        candidate = std::string(name) + " (" + std::to_string(n) + ")";
        if (!names.contains(candidate))
            return candidate;
    }
    // Reached only when the plain name, the "(imported)" one and all 99 numbered ones are taken.
    return std::string(name) + " (" + Uuid::random_v4().to_string().substr(0, 8) + ")";
}

ImportAction check_processor_action(std::span<const log_parser::LogProcessor> stored,
                                    const ExportedProcessor& imported) {
    return plan(stored, imported.name, [&](const log_parser::LogProcessor& candidate) {
        return processors_match_content(candidate, imported);
    });
}

ImportAction check_pattern_pack_action(std::span<const log_parser::GrokPatternPack> stored,
                                       const ExportedPatternPack& imported) {
    // Only the pattern lists are compared, and as a whole: another description does not prevent
    // reuse, but the same patterns in another order do.
    return plan(stored, imported.name, [&](const log_parser::GrokPatternPack& candidate) {
        return candidate.patterns == imported.patterns;
    });
}

ImportAction check_processor_action(const ProcessorStore& processors,
                                    const ExportedProcessor& imported) {
    // The list is needed only during the call, as the returned action holds its own id or name and
    // no reference into the list.
    return check_processor_action(processors.list(), imported);
}

ImportAction check_pattern_pack_action(const GrokLibraryStore& library,
                                       const ExportedPatternPack& imported) {
    return check_pattern_pack_action(library.list(), imported);
}

ImportAction check_pipeline_action(const PipelineStore& pipelines, const ProcessorStore& processors,
                                   const ExportedPipelineContent& imported,
                                   const ExportDependencies& dependencies) {
    const auto stored = pipelines.list();
    // The span type is spelled out because the template cannot deduce its element type from a
    // vector. `stored` is a named local so that the span has something lasting to refer to.
    return plan(std::span<const log_parser::PipelineTemplate>(stored), imported.name,
                [&](const log_parser::PipelineTemplate& candidate) {
                    return pipelines_match_content(processors, candidate, imported, dependencies);
                });
}

Result<ImportAnalysis, std::string> analyze_import(const ProcessorStore& processors,
                                                   const PipelineStore& pipelines,
                                                   const GrokLibraryStore& library,
                                                   std::string_view content) {
    TARNWICK_TRY_ASSIGN(const ExportFile file, read_import_file(content));
    ImportAnalysis analysis;
    analysis.file_type = file.export_type;
    // A newer version only earns a warning; planning goes on with whatever the reader made of the
    // file.
    if (file.version > kExportVersion)
        analysis.warnings.push_back("Export file version " + std::to_string(file.version) +
                                    " is newer than supported version " +
                                    std::to_string(kExportVersion));
    TARNWICK_TRY_ASSIGN(const ImportedItem own, read_import_item(file));
    const auto warn = [&](std::optional<std::string> warning) {
        if (warning)
            analysis.warnings.push_back(std::move(*warning));
    };
    const auto add_processor = [&](const ExportedProcessor& processor) {
        analysis.items.push_back(
            {ExportType::Processor, processor.name, check_processor_action(processors, processor)});
        warn(pattern_warning(processor));
    };
    const auto add_packs = [&] {
        for (const auto& pack : file.dependencies.pattern_packs)
            analysis.items.push_back(
                {ExportType::PatternPack, pack.name, check_pattern_pack_action(library, pack)});
    };
    std::visit(
        [&](const auto& item) {
            using Item = std::decay_t<decltype(item)>;
            // The branch is picked at compile time, since the item types differ in their members
            // and a plain `if` would have to compile every branch for each of them.
            if constexpr (std::is_same_v<Item, ExportedProcessor>) {
                add_processor(item);
                add_packs();
            } else if constexpr (std::is_same_v<Item, ExportedPipelineContent>) {
                // A dependency for which a built-in stands in gets neither an item nor a pattern
                // warning.
                for (const auto& processor : file.dependencies.processors)
                    if (!is_present_built_in(processors, processor))
                        add_processor(processor);
                add_packs();
                // The full dependency list is passed, including built-ins left out above, because
                // the steps' references are positions in that list.
                analysis.items.push_back(
                    {ExportType::Pipeline, item.name,
                     check_pipeline_action(pipelines, processors, item, file.dependencies)});
                warn(multiline_warning(item));
            } else {
                // For a pack document only the own item is planned; its dependencies are not
                // looked at.
                analysis.items.push_back(
                    {ExportType::PatternPack, item.name, check_pattern_pack_action(library, item)});
            }
        },
        own);
    return analysis;
}

}  // namespace tarnwick::storage::export_import
