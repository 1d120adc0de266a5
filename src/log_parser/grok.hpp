#pragma once
// The grok processor: a grok pattern with named definitions, matched once.

#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "log_parser/grok_step_config.hpp"
#include "log_parser/inline_patterns.hpp"
#include "log_parser/named_pattern.hpp"
#include "log_parser/parse_outcome.hpp"
#include "log_parser/parser_error.hpp"
#include "util/uuid.hpp"

namespace tarnwick::log_parser::grok {

/// What the grok processor reads of a saved pattern; views into the
/// caller's records, which outlive the call.
struct StoredGrokPattern {
    std::string_view pattern;
    std::span<const NamedPattern> additional_patterns;
};

using StoredGrokPatterns = std::unordered_map<Uuid, StoredGrokPattern>;

/// Runs `config` on `input`. Definitions take precedence, strongest first:
/// inline ones, the step's, the stored pattern's, `extra`, the default library.
ParseResult<ParseOutcome> parse(std::string_view input, const GrokStepConfig& config,
                                const StoredGrokPatterns& stored,
                                std::span<const NamedPattern> extra);

/// The same for an inline pattern text and its own definitions, without
/// building a GrokStepConfig (the per-line path of grok processors).
ParseResult<ParseOutcome> parse_inline(std::string_view input, std::string_view pattern,
                                       std::span<const NamedPattern> definitions);

}  // namespace tarnwick::log_parser::grok
