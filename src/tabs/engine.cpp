#include "tabs/engine.hpp"

#include "util/utf8.hpp"

namespace tarnwick::tabs::engine {

// Until the query engine is linked in, a query passes every value and an
// aggregation finds no fields.
Predicate compile_filter(std::string_view query, std::string_view /*message_field*/,
                         const FieldFilters* filters) {
    if (utf8::trim(query).empty() && (!filters || filters->empty()))
        return {};
    return {};
}

event::AggregatedFields aggregate(const std::vector<log_store::LogRef>& /*logs*/,
                                  const std::unordered_set<std::string>& /*hidden*/,
                                  std::string_view /*message_field*/) {
    return {};
}

}  // namespace tarnwick::tabs::engine
