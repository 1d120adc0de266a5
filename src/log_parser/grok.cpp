/*
 * Runs a grok pattern on one input. Both entry points only gather the pattern text and its
 * definition layers; the shared run step then compiles through the cache and searches, keeping a
 * failed compilation (an error) apart from a search without a match (a normal outcome).
 */
#include "log_parser/grok.hpp"

#include <boost/json/object.hpp>

#include "log_parser/grok_compiler.hpp"

namespace tarnwick::log_parser::grok {

namespace {

ParseResult<ParseOutcome> run(std::string_view input, std::string_view pattern,
                              DefinitionLayers layers) {
    // The reference points into a slot of this thread's recent compilations, so it must not be
    // kept across another call to compiled.
    const CompileResult& grok = compiled(pattern, layers, InlineDefinitions::Extract);
    if (!grok)
        return Err{ParserError::grok_compilation(grok.error())};
    auto captures = (*grok)->search(input);
    if (!captures)
        return ParseOutcome::no_match();
    return ParseOutcome::match(boost::json::value(std::move(*captures)));
}

}  // namespace

ParseResult<ParseOutcome> parse(std::string_view input, const GrokStepConfig& config,
                                const StoredGrokPatterns& stored,
                                std::span<const NamedPattern> extra) {
    // Weakest layer first, since lookup walks them from the back. The middle one stays empty for
    // an inline source.
    std::span<const NamedPattern> layers[3] = {extra, {}, config.additional_patterns};
    std::string_view pattern;
    if (const auto* source = std::get_if<StoredPatternRef>(&config.source)) {
        auto it = stored.find(source->pattern_id);
        if (it == stored.end())
            return Err{ParserError::stored_pattern_not_found(source->pattern_id.to_string())};
        layers[1] = it->second.additional_patterns;
        pattern = it->second.pattern;
    } else {
        pattern = std::get<InlinePattern>(config.source).pattern;
    }
    return run(input, pattern, layers);
}

ParseResult<ParseOutcome> parse_inline(std::string_view input, std::string_view pattern,
                                       std::span<const NamedPattern> definitions) {
    const std::span<const NamedPattern> layers[1] = {definitions};
    return run(input, pattern, layers);
}

}  // namespace tarnwick::log_parser::grok
