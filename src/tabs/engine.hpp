#pragma once
// What the tabs use of the query language: a filter compiled once per window
// update and run on stored values in place, and the field aggregation.

#include <functional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "event/payloads.hpp"
#include "log_store.hpp"
#include "tabs/query_state.hpp"

namespace tarnwick::tabs::engine {

using Predicate = std::function<bool(const boost::json::value&)>;

/// The test for the query text and field filters; empty when every value
/// passes (no query text after trimming and no filters).
Predicate compile_filter(std::string_view query, std::string_view message_field,
                         const FieldFilters* filters);

/// Value summaries per field over `logs`, skipping `hidden` and the message field.
event::AggregatedFields aggregate(const std::vector<log_store::LogRef>& logs,
                                  const std::unordered_set<std::string>& hidden,
                                  std::string_view message_field);

}  // namespace tarnwick::tabs::engine
