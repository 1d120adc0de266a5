/*
 * Summarises the fields of stored log records, for one tab or for the global store, and keeps the
 * latest summary where later calls can find it. A request first looks for a tab context and its
 * cached summary, and otherwise counts over a snapshot of the records. Changing a tab's hidden
 * fields recounts at once, replaces the cached summary and announces it as an event. The interval
 * command only stores a duration that is shared with other holders of the same handle.
 */
#include "commands/aggregation.hpp"

#include <chrono>
#include <limits>
#include <mutex>

#include "commands/tab.hpp"
#include "event/payloads.hpp"
#include "query_engine/field_aggregation.hpp"
#include "query_engine/result_window.hpp"
#include "util/record.hpp"

namespace tarnwick::commands::aggregation {

namespace {

// The entries are tested and counted where they are stored, side by side
// for a large tab.
query_engine::FieldAggregation aggregate(const log_store::RecordSnapshot& records,
                                         const query_engine::TextSet& hidden,
                                         std::string_view message_field,
                                         const query_engine::LogFilter* filter) {
    return query_engine::aggregate_records(records, hidden, message_field, filter);
}

}  // namespace

command_api::CommandResult aggregate_fields(
    command_api::CommandCall& call, std::optional<std::string> tab_id, std::string message_field,
    std::optional<std::string> query,
    std::optional<std::vector<query_engine::FieldFilterParam>> field_filters) {
    auto& services = call.services;
    std::optional<query_engine::FieldFilterMap> filters;
    if (field_filters)
        filters = query_engine::build_field_filter_map(*field_filters);
    const bool has_query = query && !query->empty();
    // An empty query or an empty filter map counts as absent, so neither one alone causes a filter
    // to be built.
    const bool has_filters = filters && !filters->empty();

    // Held at function scope because the same manager is used again at the end to store the tab's
    // result.
    auto manager = tab::lock_tab_manager(services.tab_manager);
    std::optional<tabs::TabContext> context;
    if (tab_id && manager) {
        if (auto c = manager->get_context(*tab_id))
            context = std::move(*c);
    }
    // The tab's last summary serves a request that narrows nothing.
    if (context && !has_query && !has_filters) {
        // An empty cached summary is treated as not yet computed, and the records are then
        // counted.
        auto cached = context->get_cached_aggregated_fields();
        if (!cached.empty())
            return query_engine::field_aggregation_to_json(cached);
    }

    // Without a tab context the global store is read; if that is absent as well, the snapshot
    // stays empty and the count runs over no records.
    log_store::RecordSnapshot logs;
    if (context)
        logs = context->store().snapshot_records();
    else if (services.global_log_store)
        logs = services.global_log_store->snapshot_records();

    // The filter is handed a pointer to the map in `filters`, so that optional must stay alive and
    // unchanged until the count is done. Field filters without a query use an empty query text.
    std::optional<query_engine::LogFilter> filter;
    if (has_query)
        filter.emplace(*query, message_field, filters ? &*filters : nullptr);
    else if (has_filters)
        filter.emplace("", message_field, &*filters);

    // Hidden fields belong to a tab, so a count without a context hides none.
    const query_engine::TextSet hidden =
        context ? context->get_hidden_fields() : query_engine::TextSet{};
    auto result = aggregate(logs, hidden, message_field, filter ? &*filter : nullptr);

    // Only a request that names no tab updates the shared global summary and its time. Either
    // handle may be null, and each is set on its own.
    if (!tab_id) {
        if (services.aggregated_fields)
            services.aggregated_fields->set(result);
        if (services.last_aggregation)
            services.last_aggregation->set(std::chrono::steady_clock::now());
    } else if (manager) {
        (void)manager->set_cached_aggregated_fields(*tab_id, result);
    }
    return query_engine::field_aggregation_to_json(result);
}

command_api::CommandResult set_hidden_fields(command_api::CommandCall& call, std::string tab_id,
                                             std::vector<std::string> fields) {
    auto& services = call.services;
    tabs::HiddenFields hidden(fields.begin(), fields.end());
    auto manager = tab::lock_tab_manager(services.tab_manager);
    if (!manager)
        return Err{std::string("Tab manager not initialized")};
    // The new set is stored before the recount, and a failure here returns its error with nothing
    // counted or announced.
    TARNWICK_TRY(manager->set_hidden_fields(tab_id, hidden));
    auto context = manager->get_context(tab_id);
    // With no context there is nothing to recount, yet the hidden fields were stored, so the
    // answer is still success.
    if (!context)
        return boost::json::value(nullptr);

    // One summary serves both uses: it is cached for the tab and then written as the event's text,
    // so the two agree. The count takes the default message field and no filter, and so covers the
    // whole snapshot.
    event::FieldsAggregated payload{tab_id, aggregate(context->store().snapshot_records(), hidden,
                                                      query_engine::kDefaultMessageField, nullptr)};
    (void)manager->set_cached_aggregated_fields(tab_id, payload.fields);
    if (services.events)
        services.events->emit(event::kFieldsAggregated,
                              event::make_payload(json::write_text(payload)));
    return boost::json::value(nullptr);
}

command_api::CommandResult get_aggregated_fields(command_api::CommandCall& call) {
    if (!call.services.aggregated_fields)
        return query_engine::field_aggregation_to_json({});
    // Works on a copy, so the JSON is built without touching the shared summary.
    return query_engine::field_aggregation_to_json(call.services.aggregated_fields->copy());
}

command_api::CommandResult set_aggregation_interval(command_api::CommandCall& call,
                                                    std::uint64_t seconds) {
    if (!call.services.aggregation_interval)
        return Err{command_api::not_available(call.name) + ": no aggregation is running"};
    // Any count is accepted; one beyond what the clock can hold means "never".
    constexpr auto kMaxSeconds = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::nanoseconds::max()).count());
    // The seconds are converted to nanoseconds when stored, which would overflow for large counts.
    // With 64-bit nanoseconds the limit is 9223372036 seconds, about 292 years, so 9223372037 is
    // stored as 9223372036.
    const auto bounded = std::min(seconds, kMaxSeconds);
    call.services.aggregation_interval->set(
        std::chrono::seconds(static_cast<std::chrono::seconds::rep>(bounded)));
    return boost::json::value(nullptr);
}

}  // namespace tarnwick::commands::aggregation
