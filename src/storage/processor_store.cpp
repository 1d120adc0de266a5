#include "storage/processor_store.hpp"

#include "util/utf8.hpp"

namespace tarnwick::storage {

using log_parser::GrokConfig;
using log_parser::LogProcessor;
using log_parser::RegexConfig;

std::optional<StoreError> ProcessorStoreKind::validate(const SaveProcessorRequest& request) {
    if (utf8::trim(request.name).empty())
        return StoreError("Processor name cannot be empty");
    if (const auto* grok = std::get_if<GrokConfig>(&request.config);
        grok && utf8::trim(grok->pattern).empty())
        return StoreError("Grok pattern cannot be empty");
    if (const auto* regex = std::get_if<RegexConfig>(&request.config);
        regex && utf8::trim(regex->pattern).empty())
        return StoreError("Regex pattern cannot be empty");
    // A pattern no tab could run is refused now, where the editor shows why,
    // rather than left to leave every line unparsed without a word.
    if (auto refused = log_parser::pattern_limit_error(request.config))
        return StoreError(std::move(*refused));
    return std::nullopt;
}

std::vector<LogProcessor> ProcessorStoreKind::built_ins(Timestamp now) {
    return ProcessorStore::built_in_processors(now);
}

void ProcessorStoreKind::fill(LogProcessor& processor, SaveProcessorRequest& request, Saved) {
    processor.config = std::move(request.config);
}

void ProcessorStoreKind::copy(SaveProcessorRequest& request, LogProcessor& source) {
    request.config = std::move(source.config);
}

}  // namespace tarnwick::storage
