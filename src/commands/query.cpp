#include "commands/query.hpp"

#include <spdlog/spdlog.h>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "commands/tab.hpp"
#include "query_engine/result_window.hpp"

namespace tarnwick::commands::query {

namespace {

boost::json::value optional_text(const std::optional<std::string>& text) {
    return text ? boost::json::value(*text) : boost::json::value(nullptr);
}

}  // namespace

boost::json::value window_to_value(const log_store::WindowedLogs& window) {
    boost::json::array logs;
    logs.reserve(window.logs.size());
    for (const auto& log : window.logs)
        logs.push_back(log->value());
    boost::json::object out;
    out["logs"] = std::move(logs);
    out["has_more_before"] = window.has_more_before;
    out["has_more_after"] = window.has_more_after;
    out["total"] = window.total;
    out["first_id"] = optional_text(window.first_id);
    out["last_id"] = optional_text(window.last_id);
    return boost::json::value(std::move(out));
}

command_api::CommandResult query_logs_window(
    command_api::CommandCall& call, std::optional<std::string> tab_id,
    std::optional<std::string> query, std::optional<std::string> message_field,
    std::optional<std::vector<query_engine::FieldFilterParam>> field_filters,
    std::optional<std::string> anchor_id, std::optional<std::string> direction,
    std::optional<std::uint64_t> limit) {
    const log_store::LogStore* global = call.services.global_log_store;
    if (!global)
        return Err{command_api::not_available(call.name) + ": the global log store is not running"};

    query_engine::WindowRequest request;
    request.query = query_engine::normalize_query_text(query);
    if (message_field)
        request.message_field = std::move(*message_field);
    if (field_filters)
        request.filters = query_engine::build_field_filter_map(*field_filters);
    request.anchor = std::move(anchor_id);
    request.direction = query_engine::parse_window_direction(direction);
    request.limit = query_engine::window_limit(limit);

    if (!tab_id)
        return window_to_value(query_engine::store_window(*global, request));

    auto manager = tab::lock_tab_manager(call.services.tab_manager);
    if (!manager)
        return window_to_value(query_engine::store_window(*global, request));

    auto context = manager->get_context(*tab_id);
    if (request.narrows()) {
        if (context) {
            const auto* filters = request.filters ? &*request.filters : nullptr;
            return window_to_value(context->filtered_window(request.query, request.message_field,
                                                            filters, request.anchor,
                                                            request.direction, request.limit));
        }
        // A tab that has gone away still gets an answer: the matching
        // entries of the global store.
        spdlog::warn("filtered_window fallback for tab {}: {}", *tab_id, context.error());
        return window_to_value(query_engine::store_window(*global, request));
    }
    if (!context)
        return Err{"failed to get tab window: " + context.error()};
    return window_to_value(query_engine::store_window(context->store(), request));
}

}  // namespace tarnwick::commands::query
