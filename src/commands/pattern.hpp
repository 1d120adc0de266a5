#pragma once
// The saved pattern commands: listing, saving, deleting and exporting the
// pattern editor's saved grok patterns.

#include "command_api/command_call.hpp"
#include "command_api/command_result.hpp"
#include "storage/pattern_store.hpp"
#include "util/uuid.hpp"

namespace tarnwick::commands::pattern {

using command_api::CommandCall;
using command_api::CommandResult;

CommandResult list_patterns(CommandCall& call);
CommandResult list_pattern_summaries(CommandCall& call);
CommandResult save_pattern(CommandCall& call, storage::SavePatternRequest request);
CommandResult delete_pattern(CommandCall& call, Uuid id);
/// {"fileName", "data"}: the export written to the store's exports directory.
CommandResult export_pattern(CommandCall& call, Uuid id);

}  // namespace tarnwick::commands::pattern
