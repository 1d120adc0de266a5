/*
 * Import text passes two stages: read_import_file checks its size and parses the document, then
 * read_import_item turns the generic content into the record its export type selects. The two
 * warning functions stand beside that path: they try to compile the item's patterns and return a
 * text or nothing, so a bad pattern is reported without failing the import.
 */
#include "storage/export_import/import_document.hpp"

#include "log_parser/grok_compiler.hpp"
#include "log_parser/multiline_matcher.hpp"
#include "log_parser/regex.hpp"
#include "util/utf8.hpp"

namespace tarnwick::storage::export_import {

namespace {

constexpr std::string_view kInvalid = "Invalid export file: ";

// The compiler's error for the processor's pattern, none when it compiles
// or is blank (a blank pattern is the store's to refuse, in its own words).
std::optional<std::string> pattern_error(const log_parser::ProcessorConfig& config) {
    if (const auto* grok = std::get_if<log_parser::GrokConfig>(&config);
        grok && !utf8::trim(grok->pattern).empty()) {
        // Compiled as a tab compiles it, with the processor's own definitions.
        const std::span<const log_parser::NamedPattern> layers[1] = {grok->additional_patterns};
        auto compiled = log_parser::grok::compile(grok->pattern, layers,
                                                  log_parser::grok::InlineDefinitions::Extract);
        if (!compiled)
            return std::move(compiled).error();
    } else if (const auto* regex = std::get_if<log_parser::RegexConfig>(&config);
               regex && !utf8::trim(regex->pattern).empty()) {
        auto compiled = log_parser::regex::compile(regex->pattern);
        if (!compiled)
            return std::move(compiled).error();
    }
    // Reached by a pattern that compiles, a blank one, and a processor that is neither grok nor
    // regex.
    return std::nullopt;
}

}  // namespace

std::string too_large_reason(std::uint64_t size) {
    // The division is whole-numbered: 4194304 / 1048576 gives 4. A limit that is not a multiple of
    // one MiB would be shown rounded down.
    return "it holds " + std::to_string(size) + " bytes, more than the " +
           std::to_string(kMaxExportFileBytes) + " (" +
           std::to_string(kMaxExportFileBytes / (std::size_t{1024} * 1024)) +
           " MiB) an export file may hold";
}

Result<ExportFile, std::string> read_import_file(std::string_view text) {
    // Tested before parsing, so an oversized text costs no parse. Exactly 4194304 bytes still
    // pass; 4194305 do not.
    if (text.size() > kMaxExportFileBytes)
        return Err{std::string(kInvalid) + too_large_reason(text.size())};
    auto file = read_export_file(text);
    if (!file)
        return Err{std::string(kInvalid) + file.error().text()};
    return std::move(*file);
}

Result<ImportedItem, std::string> read_import_item(const ExportFile& file) {
    // The three readers return different result types; this brings each to the one variant, or to
    // its error text.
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
    // Every enumerator returns above, so only a value outside the enum gets here.
    return Err{std::string("unknown export type")};
}

std::optional<std::string> pattern_warning(const ExportedProcessor& processor) {
    auto error = pattern_error(processor.config);
    // The sense is inverted: no error means nothing to warn of.
    if (!error)
        return std::nullopt;
    return "Processor '" + processor.name +
           "' is imported as it is, but its pattern does not compile: " + *error;
}

std::optional<std::string> multiline_warning(const ExportedPipelineContent& content) {
    // A rule that does not read is dropped on import; only one that reads is kept.
    if (!content.multiline_rule || content.multiline_rule->is_null())
        return std::nullopt;
    // The same read the import does before it stores the rule, so a warning concerns only a rule
    // that will be kept.
    auto rule = json::read_value<log_parser::MultilineRule>(*content.multiline_rule);
    if (!rule)
        return std::nullopt;
    // Compiled only to see whether it succeeds; the matcher itself is discarded.
    auto matcher =
        log_parser::pipeline::MultilineMatcher::compile(rule->start_pattern, rule->pattern_type);
    if (matcher)
        return std::nullopt;
    return "Pipeline '" + content.name +
           "' is imported as it is, but its multi-line start pattern does not compile: " +
           matcher.error();
}

}  // namespace tarnwick::storage::export_import
