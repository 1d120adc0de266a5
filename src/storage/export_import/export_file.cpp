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
    std::string_view text;
    Position where = n.position;
    if (n.is_string()) {
        text = n.text;
    } else if (n.is_object() && n.keys.size() == 1 && n.items[0].is_null()) {
        text = n.keys[0];
        where = n.key_positions[0];
    } else if (n.is_object() && n.keys.size() == 1) {
        return Err{ReadError::invalid_type(n.items[0], "unit variant").at(n.items[0].position)};
    } else if (n.is_object()) {
        return Err{ReadError::invalid_type(n, "enum ExportType").at(n.position)};
    } else {
        return Err{ReadError("expected value").at(n.position)};
    }
    for (std::size_t i = 0; i < kExportTypeNames.size(); ++i)
        if (text == kExportTypeNames[i])
            return static_cast<storage::export_import::ExportType>(i);
    return Err{ReadError::unknown_variant(text, kExportTypeNames.data(), kExportTypeNames.size())
                   .at(where)};
}

}  // namespace tarnwick::json
