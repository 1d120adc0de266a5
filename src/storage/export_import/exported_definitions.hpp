#pragma once
// The portable forms of a stored processor and a stored grok pattern pack, as
// an export document carries them: what defines the item, its built-in flag
// and the id it had where it was exported ("originalId"); no time stamps and
// no source file.

#include <optional>
#include <string>
#include <vector>

#include "log_parser/grok_pattern_pack.hpp"
#include "log_parser/named_pattern.hpp"
#include "log_parser/processor.hpp"
#include "util/record.hpp"
#include "util/uuid.hpp"

namespace tarnwick::storage::export_import {

struct ExportedProcessor {
    Uuid original_id;
    bool is_built_in = false;
    std::string name;
    std::optional<std::string> description;
    log_parser::ProcessorConfig config;
    std::vector<std::string> sample_logs;
    std::optional<std::string> usage_notes;

    static ExportedProcessor from(const log_parser::LogProcessor& processor);

    friend bool operator==(const ExportedProcessor&, const ExportedProcessor&) = default;
};

struct ExportedPatternPack {
    Uuid original_id;
    bool is_built_in = false;
    std::string name;
    std::optional<std::string> description;
    std::string category;
    std::vector<log_parser::NamedPattern> patterns;
    std::vector<std::string> sample_logs;
    std::optional<std::string> usage_notes;

    static ExportedPatternPack from(const log_parser::GrokPatternPack& pack);

    friend bool operator==(const ExportedPatternPack&, const ExportedPatternPack&) = default;
};

}  // namespace tarnwick::storage::export_import

// The processor's kind stands flattened between "description" and
// "sampleLogs"; its own keys are looked for before the kind is read.
template <>
struct tarnwick::json::Record<tarnwick::storage::export_import::ExportedProcessor> {
    using T = tarnwick::storage::export_import::ExportedProcessor;
    static constexpr std::string_view name = "ExportedProcessor";
    static constexpr bool array_form = false;
    static constexpr auto fields = std::make_tuple(
        field("originalId", &T::original_id), field("isBuiltIn", &T::is_built_in),
        field("name", &T::name), field("description", &T::description), flatten(&T::config),
        field_or_default("sampleLogs", &T::sample_logs), field("usageNotes", &T::usage_notes));
};

// In the array form the first six values are required; "sampleLogs" and
// "usageNotes" may be left off the end.
template <>
struct tarnwick::json::Record<tarnwick::storage::export_import::ExportedPatternPack> {
    using T = tarnwick::storage::export_import::ExportedPatternPack;
    static constexpr std::string_view name = "ExportedPatternPack";
    static constexpr auto fields =
        std::make_tuple(field("originalId", &T::original_id), field("isBuiltIn", &T::is_built_in),
                        field("name", &T::name), field("description", &T::description),
                        field("category", &T::category), field("patterns", &T::patterns),
                        field_or_default("sampleLogs", &T::sample_logs),
                        field_or_default("usageNotes", &T::usage_notes));
};
