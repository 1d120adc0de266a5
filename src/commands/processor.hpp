#pragma once
// The processor commands: thin access to the processor store, and the
// pipeline templates that name a processor in their steps.

#include "command_api/command_call.hpp"
#include "command_api/command_result.hpp"
#include "storage/processor_store.hpp"
#include "util/uuid.hpp"

namespace tarnwick::commands::processor {

using command_api::CommandCall;
using command_api::CommandResult;

CommandResult list_processors(CommandCall& call);
CommandResult list_processor_summaries(CommandCall& call);
CommandResult get_processor(CommandCall& call, Uuid id);
CommandResult save_processor(CommandCall& call, storage::SaveProcessorRequest request);
CommandResult delete_processor(CommandCall& call, Uuid id);
CommandResult duplicate_processor(CommandCall& call, Uuid id);
/// {"pipelines": [...]}: every template, in store order, with a step on `id`.
CommandResult get_processor_dependents(CommandCall& call, Uuid id);
CommandResult list_wrapper_presets(CommandCall& call);

}  // namespace tarnwick::commands::processor
