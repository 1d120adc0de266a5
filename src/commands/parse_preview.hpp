#pragma once
// The parse preview and detail commands: the definitions a pipeline names are
// copied out of the stores, then the engine runs on the copies with no lock
// held, so an edit during a preview does not reach it.

#include "command_api/command_call.hpp"
#include "command_api/command_result.hpp"
#include "log_parser/pipeline_trace.hpp"
#include "log_parser/preview_parse.hpp"

namespace tarnwick::commands::parse_preview {

using command_api::CommandCall;
using command_api::CommandResult;

CommandResult get_parse_detail(CommandCall& call, log_parser::ParseDetailRequest request);
CommandResult preview_pipeline(CommandCall& call, log_parser::PipelinePreviewRequest request);
/// After a successful preview every saved pattern it used is stamped as
/// used, once per step that names it.
CommandResult preview_parse(CommandCall& call, log_parser::PreviewParseRequest request);

}  // namespace tarnwick::commands::parse_preview
