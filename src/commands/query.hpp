#pragma once
// The windowed query through which the front end pages through a tab or the
// global store.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command_api/command_call.hpp"
#include "command_api/command_result.hpp"
#include "log_store.hpp"
#include "query_engine/log_filter.hpp"

namespace tarnwick::commands::query {

/// A window as the reply, its six keys in their order; its logs are the
/// stored values with "id".
json::Answer window_answer(log_store::WindowedLogs window);

command_api::CommandResult query_logs_window(
    command_api::CommandCall& call, std::optional<std::string> tab_id,
    std::optional<std::string> query, std::optional<std::string> message_field,
    std::optional<std::vector<query_engine::FieldFilterParam>> field_filters,
    std::optional<std::string> anchor_id, std::optional<std::string> direction,
    std::optional<std::uint64_t> limit);

}  // namespace tarnwick::commands::query
