#pragma once
// The field summary commands of the sidebar.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/command_table.hpp"
#include "query_engine/log_filter.hpp"

namespace tarnwick::commands::aggregation {

lib::CommandResult aggregate_fields(
    lib::CommandCall& call, std::optional<std::string> tab_id, std::string message_field,
    std::optional<std::string> query,
    std::optional<std::vector<query_engine::FieldFilterParam>> field_filters);
lib::CommandResult set_hidden_fields(lib::CommandCall& call, std::string tab_id,
                                     std::vector<std::string> fields);
lib::CommandResult get_aggregated_fields(lib::CommandCall& call);
lib::CommandResult set_aggregation_interval(lib::CommandCall& call, std::uint64_t seconds);

}  // namespace tarnwick::commands::aggregation
