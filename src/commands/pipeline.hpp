#pragma once
// The pipeline template commands: thin access to the pipeline store, and the
// tabs whose pipeline carries a template's id.

#include "command_api/command_call.hpp"
#include "command_api/command_result.hpp"
#include "storage/pipeline_store.hpp"
#include "util/uuid.hpp"

namespace tarnwick::commands::pipeline {

using command_api::CommandCall;
using command_api::CommandResult;

CommandResult list_pipelines(CommandCall& call);
CommandResult list_pipeline_summaries(CommandCall& call);
CommandResult get_pipeline(CommandCall& call, Uuid id);
CommandResult save_pipeline_template(CommandCall& call, storage::SavePipelineRequest request);
CommandResult delete_pipeline(CommandCall& call, Uuid id);
CommandResult duplicate_pipeline(CommandCall& call, Uuid id);
/// {"tabs": [...]}: the tabs, in display order, running a pipeline with `id`.
CommandResult get_pipeline_dependents(CommandCall& call, Uuid id);

}  // namespace tarnwick::commands::pipeline
