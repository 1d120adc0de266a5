/*
 * Helpers over a processor's kind: its tag, its list entry and a check of its pattern against the
 * limits. Each works from the active alternative of the config variant.
 */
#include "log_parser/processor.hpp"

#include "log_parser/grok_compiler.hpp"
#include "log_parser/parser_error.hpp"
#include "log_parser/pattern_bounds.hpp"

namespace tarnwick::log_parser {

std::string_view processor_type(const ProcessorConfig& config) {
    // Relies on names having the variant's order: GrokConfig is the second alternative, so index 1
    // gives "grok".
    return json::InternallyTagged<ProcessorConfig>::names[config.index()];
}

// The qualified call is needed because the summary's own processor_type member hides the
// function's name here.
LogProcessorSummary LogProcessorSummary::from(const LogProcessor& processor) {
    return {processor.id,          processor.name,
            processor.description, std::string(log_parser::processor_type(processor.config)),
            processor.is_built_in, processor.last_used_at};
}

std::optional<std::string> pattern_limit_error(const ProcessorConfig& config) {
    std::optional<std::string> refused;
    if (const auto* grok = std::get_if<GrokConfig>(&config)) {
        // As a tab compiles it: the processor's own definitions, and those
        // written in the pattern's text.
        const std::span<const NamedPattern> layers[1] = {grok->additional_patterns};
        refused = grok::bound_error(grok->pattern, layers, grok::InlineDefinitions::Extract);
    } else if (const auto* regex = std::get_if<RegexConfig>(&config)) {
        // JSON and logfmt kinds have no pattern, so they reach the end with nothing refused.
        refused = pattern_bound_error(regex->pattern, RegexDialect::Re2);
    }
    if (!refused)
        return std::nullopt;
    // Regex refusals are wrapped as grok compilation errors too, just as regex::parse reports
    // them.
    return ParserError::grok_compilation(std::move(*refused)).message();
}

}  // namespace tarnwick::log_parser
