#include "storage/export_import/import_document.hpp"

#include "log_parser/grok_compiler.hpp"
#include "log_parser/multiline_matcher.hpp"
#include "log_parser/regex.hpp"
#include "util/utf8.hpp"

namespace tarnwick::storage::export_import {

namespace {

constexpr std::string_view kInvalid = "Invalid export file: ";

Result<void> check_pattern(const ExportedProcessor& processor) {
    std::string error;
    // A blank pattern is the store's to refuse, in its own words.
    if (const auto* grok = std::get_if<log_parser::GrokConfig>(&processor.config);
        grok && !utf8::trim(grok->pattern).empty()) {
        // Compiled as a tab compiles it, with the processor's own definitions.
        const std::span<const log_parser::NamedPattern> layers[1] = {grok->additional_patterns};
        auto compiled = log_parser::grok::compile(grok->pattern, layers,
                                                  log_parser::grok::InlineDefinitions::Extract);
        if (compiled)
            return ok;
        error = std::move(compiled).error();
    } else if (const auto* regex = std::get_if<log_parser::RegexConfig>(&processor.config);
               regex && !utf8::trim(regex->pattern).empty()) {
        auto compiled = log_parser::regex::compile(regex->pattern);
        if (compiled)
            return ok;
        error = std::move(compiled).error();
    } else {
        return ok;
    }
    return Err{"Cannot import processor '" + processor.name +
               "': its pattern does not compile: " + error};
}

Result<void> check_pipeline(const ExportedPipelineContent& content,
                            const ExportDependencies& dependencies) {
    const std::size_t count = dependencies.processors.size();
    for (std::size_t i = 0; i < content.steps.size(); ++i) {
        const std::uint64_t ref = content.steps[i].processor_ref;
        if (ref >= count)
            return Err{std::string(kInvalid) + "step " + std::to_string(i + 1) + " of pipeline '" +
                       content.name + "' names processorRef " + std::to_string(ref) +
                       ", but the file holds " + std::to_string(count) +
                       (count == 1 ? " processor" : " processors")};
    }
    // A rule that does not read is dropped on import; one that reads must compile.
    if (content.multiline_rule && !content.multiline_rule->is_null()) {
        auto rule = json::read_value<log_parser::MultilineRule>(*content.multiline_rule);
        if (rule) {
            auto matcher = log_parser::pipeline::MultilineMatcher::compile(rule->start_pattern,
                                                                           rule->pattern_type);
            if (!matcher)
                return Err{"Cannot import pipeline '" + content.name +
                           "': its multi-line start pattern does not compile: " + matcher.error()};
        }
    }
    return ok;
}

Result<ImportedItem, std::string> read_item(const ExportFile& file) {
    const auto read = [&](auto record) -> Result<ImportedItem, std::string> {
        if (!record)
            return Err{std::move(record).error().text()};
        return ImportedItem(std::move(*record));
    };
    switch (file.export_type) {
        case ExportType::Processor:
            return read(json::read_value<ExportedProcessor>(file.content));
        case ExportType::Pipeline:
            return read(read_pipeline_content(file.content));
        case ExportType::PatternPack:
            return read(json::read_value<ExportedPatternPack>(file.content));
    }
    return Err{std::string("unknown export type")};
}

}  // namespace

std::string too_large_reason(std::uint64_t size) {
    return "it holds " + std::to_string(size) + " bytes, more than the " +
           std::to_string(kMaxExportFileBytes) + " (" +
           std::to_string(kMaxExportFileBytes / (std::size_t{1024} * 1024)) +
           " MiB) an export file may hold";
}

Result<ImportDocument, std::string> read_import_document(std::string_view text) {
    if (text.size() > kMaxExportFileBytes)
        return Err{std::string(kInvalid) + too_large_reason(text.size())};
    auto file = read_export_file(text);
    if (!file)
        return Err{std::string(kInvalid) + file.error().text()};
    TARNWICK_TRY_ASSIGN(ImportedItem item, read_item(*file));

    // Every processor the import may save: the dependencies, whatever the
    // document's type, and a processor document's own.
    for (const auto& processor : file->dependencies.processors)
        TARNWICK_TRY(check_pattern(processor));
    if (const auto* processor = std::get_if<ExportedProcessor>(&item))
        TARNWICK_TRY(check_pattern(*processor));
    if (const auto* pipeline = std::get_if<ExportedPipelineContent>(&item))
        TARNWICK_TRY(check_pipeline(*pipeline, file->dependencies));
    return ImportDocument{std::move(*file), std::move(item)};
}

}  // namespace tarnwick::storage::export_import
