#pragma once
// A tab's query text and field filters, present only while one of them is set.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tarnwick::tabs {

/// Field name to the set of accepted value texts.
using FieldFilters = std::unordered_map<std::string, std::unordered_set<std::string>>;

struct QueryState {
    std::string query;
    FieldFilters field_filters;

    bool is_active() const { return !query.empty() || !field_filters.empty(); }
    bool operator==(const QueryState&) const = default;
};

/// Trims White_Space at both ends and straightens typographic quotes, so a
/// query pasted from a document reads as typed.
std::string normalize_query_text(std::string_view query);

}  // namespace tarnwick::tabs
