#pragma once
// A tab's query text and field filters, present only while one of them is set.

#include <optional>
#include <string>
#include <string_view>

#include "query_engine/log_filter.hpp"

namespace tarnwick::tabs {

/// Field name to the set of accepted value texts.
using FieldFilters = query_engine::FieldFilterMap;
/// Field names hidden from a tab's field summary.
using HiddenFields = query_engine::TextSet;

struct QueryState {
    std::string query;
    FieldFilters field_filters;

    bool is_active() const { return !query.empty() || !field_filters.empty(); }
    bool operator==(const QueryState&) const = default;
};

}  // namespace tarnwick::tabs
