/*
 * Holds a saved pattern as plain data, together with a shorter form for lists and the tables that
 * tie the members of both to JSON keys. StoredPatternSummary::from copies the list columns out of
 * a full StoredPattern, leaving the pattern text, definitions and settings behind. The two Record
 * specializations name each member with its camelCase key, so a new member takes part in JSON only
 * once it is listed there too.
 */
#pragma once
// A grok pattern saved from the pattern editor, with its extra definitions and
// the editing settings it was made with.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "log_parser/multiline_rule.hpp"
#include "log_parser/named_pattern.hpp"
#include "log_parser/pipeline_config.hpp"
#include "util/record.hpp"
#include "util/timestamp.hpp"
#include "util/uuid.hpp"

namespace tarnwick::log_parser {

// A value type that owns all its data. The optional members tell "not set" from an empty text or a
// zero.
struct StoredPattern {
    Uuid id;
    std::string name;
    std::optional<std::string> description;
    std::string pattern;
    std::vector<NamedPattern> additional_patterns;
    bool shareable = false;
    std::optional<MultilineRule> multiline_rule;
    std::optional<PipelineConfig> pipeline_template;
    std::optional<std::uint64_t> preview_limit_bytes;
    std::optional<std::string> sample_log_path;
    Timestamp created_at{};
    Timestamp updated_at{};
    std::optional<Timestamp> last_used_at;
    /// File name, without directory, of the last single-pattern export.
    std::optional<std::string> last_export_file_name;

    // Compares every member, the timestamps included, so two patterns with the same text but
    // different last use are unequal.
    friend bool operator==(const StoredPattern&, const StoredPattern&) = default;
};

/// The entry of a pattern list; only written.
struct StoredPatternSummary {
    Uuid id;
    std::string name;
    std::optional<std::string> description;
    bool shareable = false;
    std::optional<Timestamp> last_used_at;

    static StoredPatternSummary from(const StoredPattern& pattern);
};

// The braces fill the members by position, so this list has to follow their declaration order.
// Being defined in a header, the function needs inline to avoid duplicate definitions.
inline StoredPatternSummary StoredPatternSummary::from(const StoredPattern& pattern) {
    return {pattern.id, pattern.name, pattern.description, pattern.shareable, pattern.last_used_at};
}

}  // namespace tarnwick::log_parser

// Has to be declared before anything instantiates Record for this type, which is why it sits
// beside the struct. The keys are the stored format: renaming a member is free, renaming its key
// is not.
template <>
struct tarnwick::json::Record<tarnwick::log_parser::StoredPattern> {
    using T = tarnwick::log_parser::StoredPattern;
    static constexpr std::string_view name = "StoredPattern";
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("name", &T::name),
        field_or_default("description", &T::description), field("pattern", &T::pattern),
        field_or_default("additionalPatterns", &T::additional_patterns),
        field_or_default("shareable", &T::shareable),
        field_or_default("multilineRule", &T::multiline_rule),
        field_or_default("pipelineTemplate", &T::pipeline_template),
        field_or_default("previewLimitBytes", &T::preview_limit_bytes),
        field_or_default("sampleLogPath", &T::sample_log_path), field("createdAt", &T::created_at),
        field("updatedAt", &T::updated_at), field_or_default("lastUsedAt", &T::last_used_at),
        field_or_default("lastExportFileName", &T::last_export_file_name));
};

// Uses plain field entries throughout, optional members included, unlike the table above.
template <>
struct tarnwick::json::Record<tarnwick::log_parser::StoredPatternSummary> {
    using T = tarnwick::log_parser::StoredPatternSummary;
    static constexpr std::string_view name = "StoredPatternSummary";
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("name", &T::name), field("description", &T::description),
        field("shareable", &T::shareable), field("lastUsedAt", &T::last_used_at));
};
