/*
 * Declares commands that count, hide and schedule field summaries, each answering through its
 * return value.
 */
#pragma once
// The field summary commands of the sidebar.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command_api/command_call.hpp"
#include "command_api/command_result.hpp"
#include "query_engine/log_filter.hpp"

namespace tarnwick::commands::aggregation {

// Leaving out `tab_id` selects the global store; `query` and `field_filters` narrow the records
// that are counted.
command_api::CommandResult aggregate_fields(
    command_api::CommandCall& call, std::optional<std::string> tab_id, std::string message_field,
    std::optional<std::string> query,
    std::optional<std::vector<query_engine::FieldFilterParam>> field_filters);
// Replies with null; the recounted summary travels separately as an event, when an event sink is
// present.
command_api::CommandResult set_hidden_fields(command_api::CommandCall& call, std::string tab_id,
                                             std::vector<std::string> fields);
command_api::CommandResult get_aggregated_fields(command_api::CommandCall& call);
// Zero is stored as given, while very large values are capped.
command_api::CommandResult set_aggregation_interval(command_api::CommandCall& call,
                                                    std::uint64_t seconds);

}  // namespace tarnwick::commands::aggregation
