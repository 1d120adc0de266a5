/*
 * Holds a pack of grok definitions in two shapes: the whole pack, and a list entry that carries a
 * count in place of the definitions. The entry is derived from a pack by `from`, which leaves the
 * pack as it is. The two Record specialisations at the end bind JSON keys to members by pointer,
 * so renaming a member leaves the JSON form alone, while editing a key string changes it.
 */
#pragma once
// A named, categorised collection of grok definitions kept in the grok library.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "log_parser/named_pattern.hpp"
#include "util/record.hpp"
#include "util/timestamp.hpp"
#include "util/uuid.hpp"

namespace tarnwick::log_parser {

struct GrokPatternPack {
    Uuid id;
    std::string name;
    std::optional<std::string> description;
    std::string category;
    /// In order; two definitions may share a name.
    std::vector<NamedPattern> patterns;
    bool is_built_in = false;
    /// The grok file the pack was imported from.
    std::optional<std::string> source_file;
    Timestamp created_at{};
    Timestamp updated_at{};
    std::vector<std::string> sample_logs;
    std::optional<std::string> usage_notes;

    // Compares every member, timestamps included: two packs with the same definitions but
    // different `updated_at` are unequal.
    friend bool operator==(const GrokPatternPack&, const GrokPatternPack&) = default;
};

/// The entry of a pack list; only written.
struct GrokPatternPackSummary {
    Uuid id;
    std::string name;
    std::optional<std::string> description;
    std::string category;
    // Counts entries, not distinct names: two definitions sharing a name count as 2.
    std::uint64_t pattern_count = 0;
    bool is_built_in = false;

    static GrokPatternPackSummary from(const GrokPatternPack& pack);
};

inline GrokPatternPackSummary GrokPatternPackSummary::from(const GrokPatternPack& pack) {
    // The braces fill the members by position, so this order must follow the declaration. Swapping
    // `name` and `category` would still compile, since both are strings.
    return {pack.id,         pack.name, pack.description, pack.category, pack.patterns.size(),
            pack.is_built_in};
}

}  // namespace tarnwick::log_parser

template <>
struct tarnwick::json::Record<tarnwick::log_parser::GrokPatternPack> {
    using T = tarnwick::log_parser::GrokPatternPack;
    static constexpr std::string_view name = "GrokPatternPack";
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("name", &T::name),
        field_or_default("description", &T::description), field("category", &T::category),
        field("patterns", &T::patterns), field_or_default("isBuiltIn", &T::is_built_in),
        field_or_default("sourceFile", &T::source_file), field("createdAt", &T::created_at),
        field("updatedAt", &T::updated_at), field_or_default("sampleLogs", &T::sample_logs),
        field_or_default("usageNotes", &T::usage_notes));
};

template <>
struct tarnwick::json::Record<tarnwick::log_parser::GrokPatternPackSummary> {
    using T = tarnwick::log_parser::GrokPatternPackSummary;
    static constexpr std::string_view name = "GrokPatternPackSummary";
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("name", &T::name), field("description", &T::description),
        field("category", &T::category), field("patternCount", &T::pattern_count),
        field("isBuiltIn", &T::is_built_in));
};
