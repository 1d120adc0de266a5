/*
 * Holds the value types for a log format and for the two requests, followed by the descriptions
 * that tie the format types to JSON. A `Record` pairs each JSON key with a pointer to a member,
 * and `ParserType` is picked by a tag. `FieldDataType` and `BoundaryType` have hand-written codecs
 * instead, because their JSON can be a bare name or an object. The order of enumerators and
 * variant alternatives matters, as their names are looked up by index.
 */
#pragma once
// A model's description of a log format, as the prompts show it and the
// answers carry it, and the result of a pattern refinement. Reading is
// lenient where a model's answer varies (optional members, defaults, keys we
// do not know); writing always gives the same keys in the same order.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "util/record.hpp"

namespace tarnwick::llm {

// The values are indexes into `kDataTypes` in schema.cpp, so a new enumerator needs its name at
// the same place there; reordering one side alone would exchange names without a compile error.
enum class FieldDataType : std::uint8_t { Timestamp, String, Number, Boolean, Json };

struct FieldSchema {
    std::string name;
    std::vector<std::string> aliases;
    std::string extract_pattern;
    FieldDataType data_type = FieldDataType::String;
    bool required = false;
    friend bool operator==(const FieldSchema&, const FieldSchema&) = default;
};

namespace parser {
// Carries no data but still needs `==`, because comparing two `std::variant` values requires it of
// each alternative.
struct Json {
    friend bool operator==(const Json&, const Json&) = default;
};
struct Logfmt {
    friend bool operator==(const Logfmt&, const Logfmt&) = default;
};
// Same shape as `Grok` but a type of its own, so the alternative held by the variant tells which
// syntax `pattern` is written in.
struct Regex {
    std::string pattern;
    friend bool operator==(const Regex&, const Regex&) = default;
};
struct Grok {
    std::string pattern;
    friend bool operator==(const Grok&, const Grok&) = default;
};
}  // namespace parser

/// Tagged by "type"; the pattern stands beside the tag.
using ParserType = std::variant<parser::Json, parser::Logfmt, parser::Regex, parser::Grok>;

namespace boundary {
struct Timestamp {
    friend bool operator==(const Timestamp&, const Timestamp&) = default;
};
struct Indent {
    friend bool operator==(const Indent&, const Indent&) = default;
};
struct Stacktrace {
    friend bool operator==(const Stacktrace&, const Stacktrace&) = default;
};
// The one boundary with data, which is why it is written as an object and the others as bare
// strings.
struct Custom {
    std::string pattern;
    friend bool operator==(const Custom&, const Custom&) = default;
};
}  // namespace boundary

/// "timestamp", "indent", "stacktrace" or {"custom": {"pattern": ...}}.
using BoundaryType =
    std::variant<boundary::Timestamp, boundary::Indent, boundary::Stacktrace, boundary::Custom>;

// The two members are independent: the struct can hold `enabled` without a boundary, so code that
// uses it has to check both. The refine prompt shows false with a null boundary.
struct MultilineConfig {
    bool enabled = false;
    std::optional<BoundaryType> boundary;
    friend bool operator==(const MultilineConfig&, const MultilineConfig&) = default;
};

// `wrapper_type` is free text and not an enum, so this type can also hold a value outside the list
// in the prompt.
struct WrapperDetection {
    std::string wrapper_type;
    std::optional<std::string> content_field;
    std::optional<std::string> custom_pattern;
    std::vector<std::string> envelope_fields;
    friend bool operator==(const WrapperDetection&, const WrapperDetection&) = default;
};

struct FormatSchema {
    std::string name;
    std::string description;
    std::vector<FieldSchema> fields;
    std::optional<MultilineConfig> multiline;
    // A default-constructed schema holds `parser::Json` here, the variant's first alternative;
    // putting another type in front would change that.
    ParserType parser_type;
    std::optional<WrapperDetection> wrapper;
    friend bool operator==(const FormatSchema&, const FormatSchema&) = default;
};

/// What a refinement returns: the schema, and what was said to get it.
struct LlmResponseWithDebug {
    FormatSchema schema;
    std::string prompt;
    std::string raw_response;
};

/// The kind of pattern a prompt asks for.
enum class RequestedParserType : std::uint8_t { Grok, Regex };

/// "grok" or "regex", as the prompts name it.
std::string_view parser_word(RequestedParserType type);

struct FormatDetectionRequest {
    std::string sample_text;
    // No value leaves the hint line out of the prompt; a present but empty string still gives a
    // line with "Format hint: ".
    std::optional<std::string> format_hint;
    RequestedParserType parser_type = RequestedParserType::Grok;
};

struct PatternRefineRequest {
    // May be empty; the refine prompt then says "(none)" in their place.
    std::vector<std::string> matching_lines;
    std::vector<std::string> failing_lines;
    std::string failing_pattern;
    std::string error;
    RequestedParserType parser_type = RequestedParserType::Grok;
};

}  // namespace tarnwick::llm

namespace tarnwick::json {

/// A plain name; also `{"name": null}`, the form some writers give a
/// data-less variant.
template <>
struct Codec<llm::FieldDataType> {
    static ReadResult<llm::FieldDataType> read(const Node& n);
    static void write(Writer& w, llm::FieldDataType v);
};

// Reading takes {"indent": null} as well as "indent", while writing gives the bare name for all
// but `Custom`.
template <>
struct Codec<llm::BoundaryType> {
    static ReadResult<llm::BoundaryType> read(const Node& n);
    static void write(Writer& w, const llm::BoundaryType& v);
};

// The strings are the keys that the detection prompt shows to the model, so a key renamed here has
// to be renamed in the prompt text too. Renaming a C++ member changes only the pointer.
template <>
struct Record<llm::FieldSchema> {
    using T = llm::FieldSchema;
    static constexpr std::string_view name = "FieldSchema";
    static constexpr auto fields = std::make_tuple(
        field("name", &T::name), field_or_default("aliases", &T::aliases),
        field("extract_pattern", &T::extract_pattern), field("data_type", &T::data_type),
        field_or_default("required", &T::required));
};

template <>
struct Record<llm::parser::Json> {
    static constexpr std::string_view name = "ParserType::Json";
    static constexpr bool is_variant = true;
    static constexpr auto fields = std::make_tuple();
};
template <>
struct Record<llm::parser::Logfmt> {
    static constexpr std::string_view name = "ParserType::Logfmt";
    static constexpr bool is_variant = true;
    static constexpr auto fields = std::make_tuple();
};
template <>
struct Record<llm::parser::Regex> {
    static constexpr std::string_view name = "ParserType::Regex";
    static constexpr bool is_variant = true;
    static constexpr auto fields = std::make_tuple(field("pattern", &llm::parser::Regex::pattern));
};
template <>
struct Record<llm::parser::Grok> {
    static constexpr std::string_view name = "ParserType::Grok";
    static constexpr bool is_variant = true;
    static constexpr auto fields = std::make_tuple(field("pattern", &llm::parser::Grok::pattern));
};
// `names` follows the order of the alternatives in `ParserType`; change the two together. {"type":
// "grok", "pattern": "%{IP:client}"} stands for a `parser::Grok`, while "json" goes without a
// pattern, as its record has no fields.
template <>
struct InternallyTagged<llm::ParserType> {
    static constexpr std::string_view name = "ParserType";
    static constexpr std::string_view tag = "type";
    static constexpr std::array<std::string_view, 4> names = {"json", "logfmt", "regex", "grok"};
};

// Describes only the inner object of {"custom": {"pattern": ...}}; `Codec<llm::BoundaryType>`
// handles the outer key itself.
template <>
struct Record<llm::boundary::Custom> {
    static constexpr std::string_view name = "BoundaryType::Custom";
    static constexpr bool is_variant = true;
    static constexpr auto fields =
        std::make_tuple(field("pattern", &llm::boundary::Custom::pattern));
};

template <>
struct Record<llm::MultilineConfig> {
    using T = llm::MultilineConfig;
    static constexpr std::string_view name = "MultilineConfig";
    static constexpr auto fields =
        std::make_tuple(field("enabled", &T::enabled), field("boundary", &T::boundary));
};

template <>
struct Record<llm::WrapperDetection> {
    using T = llm::WrapperDetection;
    static constexpr std::string_view name = "WrapperDetection";
    static constexpr auto fields = std::make_tuple(
        field("wrapper_type", &T::wrapper_type), field("content_field", &T::content_field),
        field_skip_absent("custom_pattern", &T::custom_pattern),
        field_or_default("envelope_fields", &T::envelope_fields));
};

// The example answer in the refine prompt has no "wrapper" key, so that member has to stay one
// that may be missing.
template <>
struct Record<llm::FormatSchema> {
    using T = llm::FormatSchema;
    static constexpr std::string_view name = "FormatSchema";
    static constexpr auto fields = std::make_tuple(
        field("name", &T::name), field("description", &T::description), field("fields", &T::fields),
        field_skip_absent("multiline", &T::multiline), field("parser_type", &T::parser_type),
        field_skip_absent("wrapper", &T::wrapper));
};

template <>
struct Record<llm::LlmResponseWithDebug> {
    using T = llm::LlmResponseWithDebug;
    static constexpr std::string_view name = "LlmResponseWithDebug";
    static constexpr auto fields =
        std::make_tuple(field("schema", &T::schema), field("prompt", &T::prompt),
                        field("raw_response", &T::raw_response));
};

}  // namespace tarnwick::json
