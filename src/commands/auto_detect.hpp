#pragma once
// The front end's handles on a tab's format detection: its unparsed sample
// lines, its status, the per-tab switch, cancelling and forgetting earlier
// attempts, and the detection run itself. Status changes are told to the
// front end while the tab manager's lock is held, so they reach it in the
// order they were made.

#include <cstdint>
#include <optional>
#include <string>

#include "command_api/command_call.hpp"
#include "command_api/command_result.hpp"
#include "commands/llm.hpp"

namespace tarnwick::commands::auto_detect {

using command_api::CommandCall;
using command_api::CommandResult;

inline constexpr std::uint64_t kDefaultUnparsedLimit = 20;

CommandResult get_unparsed_logs(CommandCall& call, std::string tab_id,
                                std::optional<std::uint64_t> limit);
CommandResult get_auto_detect_status(CommandCall& call, std::string tab_id);
CommandResult set_auto_detect_enabled(CommandCall& call, std::string tab_id, bool enabled);
CommandResult cancel_auto_detect(CommandCall& call, std::string tab_id);
CommandResult clear_auto_detect_history(CommandCall& call, std::string tab_id);

void trigger_auto_detect(CommandCall& call, command_api::Answer answer, std::string tab_id,
                         std::optional<std::string> parser_type,
                         std::optional<llm::LlmProviderParams> llm_config);

}  // namespace tarnwick::commands::auto_detect
