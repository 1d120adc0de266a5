#include "storage/export_import/export_file.hpp"

namespace tarnwick::storage::export_import {

std::string export_file_text(const ExportFile& file) {
    return json::write_text(file, json::Style::Pretty);
}

std::string export_result_text(const ExportFile& file) {
    return json::write_text(file, json::Style::Compact);
}

json::ReadResult<ExportFile> read_export_file(std::string_view text) {
    auto node = json::parse_node(text);
    if (!node)
        return Err{json::ReadError(std::move(node.error().message), node.error().position)};
    // Read from text, a document in the array form ends after its sixth value.
    constexpr std::size_t kFields = 6;
    if (node->is_array() && node->items.size() > kFields)
        return Err{json::ReadError("trailing characters", node->items[kFields].position)};
    return json::read<ExportFile>(*node);
}

json::ReadResult<ExportedPipelineContent> read_pipeline_content(const boost::json::value& content) {
    return json::read_value<ExportedPipelineContent>(content);
}

}  // namespace tarnwick::storage::export_import

namespace tarnwick::json {

ReadResult<storage::export_import::ExportType> Codec<storage::export_import::ExportType>::read(
    const Node& n) {
    using storage::export_import::kExportTypeNames;
    // What is neither text nor object is no value this key can hold at all.
    TARNWICK_TRY_ASSIGN(const std::size_t index,
                        read_unit_variant(n, kExportTypeNames.data(), kExportTypeNames.size(),
                                          [](const Node&) { return ReadError("expected value"); }));
    return static_cast<storage::export_import::ExportType>(index);
}

}  // namespace tarnwick::json
