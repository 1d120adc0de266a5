#pragma once
// The export document: one pipeline, processor or grok pattern pack with the
// processors and packs it needs and its example lines. Its records are
// written in declared order with every key present (null for an absent
// value); "content" is a generic value, so its objects come out with sorted
// keys. Files are indented by two spaces with no line break at the end;
// command results are compact.

#include <array>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/export_import/exported_definitions.hpp"
#include "util/record.hpp"
#include "util/timestamp.hpp"

namespace tarnwick::storage::export_import {

/// The one format version this program writes.
inline constexpr std::uint32_t kExportVersion = 1;

enum class ExportType : std::uint8_t { Processor, Pipeline, PatternPack };

inline constexpr std::array<std::string_view, 3> kExportTypeNames = {"processor", "pipeline",
                                                                     "pattern_pack"};

/// "processor", "pipeline" or "pattern_pack".
inline std::string_view export_type_name(ExportType type) {
    return kExportTypeNames[static_cast<std::size_t>(type)];
}

struct ExportExamples {
    std::vector<std::string> sample_logs;
    std::optional<std::string> usage_notes;

    friend bool operator==(const ExportExamples&, const ExportExamples&) = default;
};

struct ExportDependencies {
    std::vector<ExportedProcessor> processors;
    std::vector<ExportedPatternPack> pattern_packs;

    friend bool operator==(const ExportDependencies&, const ExportDependencies&) = default;
};

/// A pipeline step whose processor is named by its position in the
/// document's dependency processors.
struct ExportedPipelineStep {
    std::uint64_t processor_ref = 0;
    bool stop_on_success = false;
    std::optional<std::string> input_from_field;
    std::optional<bool> replace_input_field;

    friend bool operator==(const ExportedPipelineStep&, const ExportedPipelineStep&) = default;
};

struct ExportedPipelineContent {
    std::string name;
    std::optional<std::string> description;
    std::vector<ExportedPipelineStep> steps;
    /// As the document holds it; the import decides what it means.
    std::optional<boost::json::value> multiline_rule;

    friend bool operator==(const ExportedPipelineContent&,
                           const ExportedPipelineContent&) = default;
};

struct ExportFile {
    std::uint32_t version = kExportVersion;
    Timestamp exported_at{};
    ExportType export_type = ExportType::Pipeline;
    /// The exported item as a generic value, read as its record only by the import.
    boost::json::value content;
    ExportExamples examples;
    ExportDependencies dependencies;

    friend bool operator==(const ExportFile&, const ExportFile&) = default;
};

/// The file form: two-space indentation, no line break after the last brace.
std::string export_file_text(const ExportFile& file);
/// The compact form an export command answers.
std::string export_result_text(const ExportFile& file);

/// A content record as the generic value that goes into "content".
template <class Record>
boost::json::value content_value(const Record& record) {
    return json::to_value(record);
}

/// Reads a whole export file; errors carry their line and column.
json::ReadResult<ExportFile> read_export_file(std::string_view text);

/// Reads the content of a pipeline document; errors carry no position.
json::ReadResult<ExportedPipelineContent> read_pipeline_content(const boost::json::value& content);

}  // namespace tarnwick::storage::export_import

/// Exactly one of the three texts, or a one-key object {"pipeline": null}
/// naming the same value.
template <>
struct tarnwick::json::Codec<tarnwick::storage::export_import::ExportType> {
    static ReadResult<tarnwick::storage::export_import::ExportType> read(const Node& n);
    static void write(Writer& w, tarnwick::storage::export_import::ExportType v) {
        w.string(tarnwick::storage::export_import::export_type_name(v));
    }
};

template <>
struct tarnwick::json::Record<tarnwick::storage::export_import::ExportExamples> {
    using T = tarnwick::storage::export_import::ExportExamples;
    static constexpr std::string_view name = "ExportExamples";
    static constexpr auto fields =
        std::make_tuple(field("sampleLogs", &T::sample_logs), field("usageNotes", &T::usage_notes));
};

template <>
struct tarnwick::json::Record<tarnwick::storage::export_import::ExportDependencies> {
    using T = tarnwick::storage::export_import::ExportDependencies;
    static constexpr std::string_view name = "ExportDependencies";
    static constexpr auto fields =
        std::make_tuple(field_or_default("processors", &T::processors),
                        field_or_default("patternPacks", &T::pattern_packs));
};

template <>
struct tarnwick::json::Record<tarnwick::storage::export_import::ExportedPipelineStep> {
    using T = tarnwick::storage::export_import::ExportedPipelineStep;
    static constexpr std::string_view name = "ExportedPipelineStep";
    static constexpr auto fields = std::make_tuple(
        field("processorRef", &T::processor_ref), field("stopOnSuccess", &T::stop_on_success),
        field("inputFromField", &T::input_from_field),
        field("replaceInputField", &T::replace_input_field));
};

template <>
struct tarnwick::json::Record<tarnwick::storage::export_import::ExportedPipelineContent> {
    using T = tarnwick::storage::export_import::ExportedPipelineContent;
    static constexpr std::string_view name = "ExportedPipelineContent";
    static constexpr auto fields =
        std::make_tuple(field("name", &T::name), field("description", &T::description),
                        field("steps", &T::steps), field("multilineRule", &T::multiline_rule));
};

template <>
struct tarnwick::json::Record<tarnwick::storage::export_import::ExportFile> {
    using T = tarnwick::storage::export_import::ExportFile;
    static constexpr std::string_view name = "ExportFile";
    static constexpr auto fields =
        std::make_tuple(field("version", &T::version), field("exportedAt", &T::exported_at),
                        field("exportType", &T::export_type), field("content", &T::content),
                        field_or_default("examples", &T::examples),
                        field_or_default("dependencies", &T::dependencies));
};
