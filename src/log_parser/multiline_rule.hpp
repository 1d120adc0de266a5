#pragma once
// The rule that says which line begins a new log entry; lines up to the next
// start line join the entry.

#include <cstdint>
#include <string>
#include <string_view>

#include "util/record.hpp"

namespace tarnwick::log_parser {

/// How a rule's start pattern is compiled.
enum class MultilinePatternType : std::uint8_t { Grok, Regex };

/// "grok" or "regex": the JSON text.
std::string_view json_name(MultilinePatternType type);
/// "Grok" or "Regex": the name log lines show.
std::string_view diagnostic_name(MultilinePatternType type);

struct MultilineRule {
    std::string start_pattern;
    MultilinePatternType pattern_type = MultilinePatternType::Grok;
    bool include_blank_lines = false;
    std::uint64_t timeout_ms = 100;

    friend bool operator==(const MultilineRule&, const MultilineRule&) = default;
};

}  // namespace tarnwick::log_parser

/// Exactly "grok" or "regex", or a one-key object {"grok": null} naming the
/// same value.
template <>
struct tarnwick::json::Codec<tarnwick::log_parser::MultilinePatternType> {
    static ReadResult<tarnwick::log_parser::MultilinePatternType> read(const Node& n);
    static void write(Writer& w, tarnwick::log_parser::MultilinePatternType v) {
        w.string(tarnwick::log_parser::json_name(v));
    }
};

template <>
struct tarnwick::json::Record<tarnwick::log_parser::MultilineRule> {
    using T = tarnwick::log_parser::MultilineRule;
    static constexpr std::string_view name = "MultilineRule";
    static constexpr auto fields = std::make_tuple(
        field("startPattern", &T::start_pattern), field_or_default("patternType", &T::pattern_type),
        field_or_default("includeBlankLines", &T::include_blank_lines),
        field_or_default("timeoutMs", &T::timeout_ms));
};
