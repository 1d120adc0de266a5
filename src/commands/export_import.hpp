#pragma once
// The export and import commands: a pipeline, processor or pattern pack as
// an export document, answered or written to a file the user chose; an
// export file read back, analysed and imported. Ids arrive as plain text and
// are parsed here, so that a bad one is answered in the commands' own words.

#include <string>

#include "command_api/command_call.hpp"
#include "command_api/command_result.hpp"

namespace tarnwick::commands::export_import {

using command_api::CommandCall;
using command_api::CommandResult;

CommandResult export_pipeline(CommandCall& call, std::string id);
CommandResult export_processor(CommandCall& call, std::string id);
CommandResult export_pattern_pack(CommandCall& call, std::string id);

/// The document in the file form, replacing `file_path` whole (through a
/// temporary file beside it, so a failed write leaves the old file as it
/// was); null on success.
CommandResult export_pipeline_to_file(CommandCall& call, std::string id, std::string file_path);
CommandResult export_processor_to_file(CommandCall& call, std::string id, std::string file_path);
CommandResult export_pattern_pack_to_file(CommandCall& call, std::string id, std::string file_path);

/// The whole file as text: a regular file of UTF-8 within the export size
/// limit, else "Failed to read file: " and why.
CommandResult read_import_file(CommandCall& call, std::string file_path);
CommandResult analyze_import(CommandCall& call, std::string content);
CommandResult execute_import(CommandCall& call, std::string content);

}  // namespace tarnwick::commands::export_import
