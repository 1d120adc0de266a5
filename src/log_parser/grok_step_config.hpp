/*
 * Describes where a grok run gets its pattern, as a variant of literal text or a saved pattern's
 * id, together with a list of extra definitions. Each alternative has its own record for its
 * single key, and the InternallyTagged specialisation supplies the "kind" value that tells the two
 * apart in JSON.
 */
#pragma once
// The settings of a grok run: where its pattern text comes from and the extra
// named definitions it may use.

#include <string>
#include <variant>
#include <vector>

#include "log_parser/named_pattern.hpp"
#include "util/record.hpp"
#include "util/uuid.hpp"

namespace tarnwick::log_parser {

struct InlinePattern {
    std::string pattern;
    friend bool operator==(const InlinePattern&, const InlinePattern&) = default;
};

// Carries the id alone, so the text has to be looked up before a run, and two references are equal
// when their ids are, whatever the saved text says.
struct StoredPatternRef {
    Uuid pattern_id;
    friend bool operator==(const StoredPatternRef&, const StoredPatternRef&) = default;
};

/// Inline text or the id of a saved pattern; tagged by "kind". The default
/// is an empty inline pattern.
using GrokPatternSource = std::variant<InlinePattern, StoredPatternRef>;

struct GrokStepConfig {
    // A variant starts out as its first alternative, so putting StoredPatternRef first would
    // change what a default config means.
    GrokPatternSource source;
    std::vector<NamedPattern> additional_patterns;
    friend bool operator==(const GrokStepConfig&, const GrokStepConfig&) = default;
};

}  // namespace tarnwick::log_parser

template <>
struct tarnwick::json::Record<tarnwick::log_parser::InlinePattern> {
    using T = tarnwick::log_parser::InlinePattern;
    static constexpr std::string_view name = "GrokPatternSource::Inline";
    static constexpr bool is_variant = true;
    static constexpr auto fields = std::make_tuple(field("pattern", &T::pattern));
};

template <>
struct tarnwick::json::Record<tarnwick::log_parser::StoredPatternRef> {
    using T = tarnwick::log_parser::StoredPatternRef;
    static constexpr std::string_view name = "GrokPatternSource::Stored";
    static constexpr bool is_variant = true;
    // This key is in snake case, unlike "additionalPatterns" below; it is part of the JSON form.
    static constexpr auto fields = std::make_tuple(field("pattern_id", &T::pattern_id));
};

template <>
struct tarnwick::json::InternallyTagged<tarnwick::log_parser::GrokPatternSource> {
    static constexpr std::string_view name = "GrokPatternSource";
    static constexpr std::string_view tag = "kind";
    // Listed in the order of the variant's alternatives: InlinePattern is "inline",
    // StoredPatternRef is "stored".
    static constexpr std::array<std::string_view, 2> names = {"inline", "stored"};
};

template <>
struct tarnwick::json::Record<tarnwick::log_parser::GrokStepConfig> {
    using T = tarnwick::log_parser::GrokStepConfig;
    static constexpr std::string_view name = "GrokStepConfig";
    static constexpr auto fields =
        std::make_tuple(field_or_default("source", &T::source),
                        field_or_default("additionalPatterns", &T::additional_patterns));
};
