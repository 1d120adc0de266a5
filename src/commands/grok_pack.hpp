#pragma once
// The grok pattern library commands: packs listed, read, saved and deleted,
// the processors that depend on a pack, the flat list of every library
// definition, and ".grok" import and export.

#include <string>

#include "command_api/command_call.hpp"
#include "command_api/command_result.hpp"
#include "storage/grok_library_store.hpp"
#include "util/uuid.hpp"

namespace tarnwick::commands::grok_pack {

using command_api::CommandCall;
using command_api::CommandResult;

CommandResult list_grok_pattern_packs(CommandCall& call);
CommandResult list_grok_pattern_pack_summaries(CommandCall& call);
CommandResult get_grok_pattern_pack(CommandCall& call, Uuid id);
CommandResult save_grok_pattern_pack(CommandCall& call,
                                     storage::SaveGrokPatternPackRequest request);
CommandResult delete_grok_pattern_pack(CommandCall& call, Uuid id);
/// {"processors": [...]}: grok processors with an additional definition
/// named as one of the pack's.
CommandResult get_grok_pack_dependents(CommandCall& call, Uuid id);
CommandResult list_all_library_patterns(CommandCall& call);

CommandResult import_grok_file(CommandCall& call, std::string file_path);
/// [file name, text]; the copy lands in the library's exports directory.
CommandResult export_grok_pack(CommandCall& call, Uuid id);
/// The same export, then its text written to `file_path`.
CommandResult export_grok_pack_to_file(CommandCall& call, Uuid id, std::string file_path);

/// Creates or truncates `path` and writes `text` into it, without a
/// temporary file; "Failed to write file: {}" with the system's description.
Result<void> write_user_file(const std::string& path, std::string_view text);

}  // namespace tarnwick::commands::grok_pack
