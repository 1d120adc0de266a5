#pragma once
// A stored processor: one named rule that turns a text into structured
// fields. Its kind (`ProcessorConfig`) is written flattened into its object.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "log_parser/named_pattern.hpp"
#include "util/record.hpp"
#include "util/timestamp.hpp"
#include "util/uuid.hpp"

namespace tarnwick::log_parser {

struct JsonConfig {
    friend bool operator==(const JsonConfig&, const JsonConfig&) = default;
};

struct GrokConfig {
    std::string pattern;
    std::vector<NamedPattern> additional_patterns;
    friend bool operator==(const GrokConfig&, const GrokConfig&) = default;
};

struct RegexConfig {
    std::string pattern;
    friend bool operator==(const RegexConfig&, const RegexConfig&) = default;
};

struct LogfmtConfig {
    friend bool operator==(const LogfmtConfig&, const LogfmtConfig&) = default;
};

/// The kind of a processor, tagged by "type"; the alternatives' order is
/// that of the variant indexes accepted on reading.
using ProcessorConfig = std::variant<JsonConfig, GrokConfig, RegexConfig, LogfmtConfig>;

/// The "type" tag of a kind: "json", "grok", "regex" or "logfmt".
std::string_view processor_type(const ProcessorConfig& config);

struct LogProcessor {
    Uuid id;
    std::string name;
    std::optional<std::string> description;
    ProcessorConfig config;
    bool is_built_in = false;
    Timestamp created_at{};
    Timestamp updated_at{};
    std::optional<Timestamp> last_used_at;
    std::vector<std::string> sample_logs;
    std::optional<std::string> usage_notes;

    friend bool operator==(const LogProcessor&, const LogProcessor&) = default;
};

/// The error a tab would meet compiling the processor's pattern when the
/// pattern passes one of the limits every pattern is held to (length,
/// nesting, captures, repetition); nothing otherwise, also for a pattern
/// that fails to compile for another reason.
std::optional<std::string> pattern_limit_error(const ProcessorConfig& config);

/// The entry of a processor list; only written.
struct LogProcessorSummary {
    Uuid id;
    std::string name;
    std::optional<std::string> description;
    std::string processor_type;
    bool is_built_in = false;
    std::optional<Timestamp> last_used_at;

    static LogProcessorSummary from(const LogProcessor& processor);
};

}  // namespace tarnwick::log_parser

template <>
struct tarnwick::json::Record<tarnwick::log_parser::JsonConfig> {
    static constexpr std::string_view name = "ProcessorConfig::Json";
    static constexpr bool is_variant = true;
    static constexpr auto fields = std::make_tuple();
};

template <>
struct tarnwick::json::Record<tarnwick::log_parser::GrokConfig> {
    using T = tarnwick::log_parser::GrokConfig;
    static constexpr std::string_view name = "ProcessorConfig::Grok";
    static constexpr bool is_variant = true;
    static constexpr auto fields =
        std::make_tuple(field("pattern", &T::pattern),
                        field_or_default("additional_patterns", &T::additional_patterns));
};

template <>
struct tarnwick::json::Record<tarnwick::log_parser::RegexConfig> {
    using T = tarnwick::log_parser::RegexConfig;
    static constexpr std::string_view name = "ProcessorConfig::Regex";
    static constexpr bool is_variant = true;
    static constexpr auto fields = std::make_tuple(field("pattern", &T::pattern));
};

template <>
struct tarnwick::json::Record<tarnwick::log_parser::LogfmtConfig> {
    static constexpr std::string_view name = "ProcessorConfig::Logfmt";
    static constexpr bool is_variant = true;
    static constexpr auto fields = std::make_tuple();
};

template <>
struct tarnwick::json::InternallyTagged<tarnwick::log_parser::ProcessorConfig> {
    static constexpr std::string_view name = "ProcessorConfig";
    static constexpr std::string_view tag = "type";
    static constexpr std::array<std::string_view, 4> names = {"json", "grok", "regex", "logfmt"};
};

template <>
struct tarnwick::json::Record<tarnwick::log_parser::LogProcessor> {
    using T = tarnwick::log_parser::LogProcessor;
    static constexpr std::string_view name = "LogProcessor";
    static constexpr bool array_form = false;
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("name", &T::name), field("description", &T::description),
        flatten(&T::config), field_or_default("isBuiltIn", &T::is_built_in),
        field("createdAt", &T::created_at), field("updatedAt", &T::updated_at),
        field("lastUsedAt", &T::last_used_at), field_or_default("sampleLogs", &T::sample_logs),
        field("usageNotes", &T::usage_notes));
};

template <>
struct tarnwick::json::Record<tarnwick::log_parser::LogProcessorSummary> {
    using T = tarnwick::log_parser::LogProcessorSummary;
    static constexpr std::string_view name = "LogProcessorSummary";
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("name", &T::name), field("description", &T::description),
        field("processorType", &T::processor_type), field("isBuiltIn", &T::is_built_in),
        field("lastUsedAt", &T::last_used_at));
};
