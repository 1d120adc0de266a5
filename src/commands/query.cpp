/*
 * Answers a request for one window of log entries, from a tab's store or from the global one.
 * query_logs_window gathers the optional arguments into a WindowRequest and picks the store; the
 * reply is then either streamed straight from that store or built as a window and passed to
 * window_answer. The global store must be running in every case, since it also answers when the
 * tab manager is not available.
 */
#include "commands/query.hpp"

#include <spdlog/spdlog.h>

#include "commands/tab.hpp"
#include "log_store_window_text.hpp"
#include "query_engine/result_window.hpp"
#include "util/parallel_scan.hpp"

namespace tarnwick::commands::query {

// From kParallelScanRun entries upwards the window is moved into the stream, which needs it for as
// long as text is being written; a smaller window is only read here.
json::Answer window_answer(log_store::WindowedLogs window) {
    // A large window is sent while its text is written.
    if (window.logs.size() >= util::kParallelScanRun)
        return json::Answer::streamed(log_store::window_text_stream(std::move(window)));
    return json::Answer::written_in_parts(log_store::window_text_parts(window));
}

namespace {

json::Answer store_window_answer(const log_store::LogStore& store,
                                 const query_engine::WindowRequest& request) {
    // No text means that this request gets no stream from the store, so the window is built first
    // and window_answer decides how it is sent.
    if (auto text = query_engine::stream_store_window(store, request))
        return json::Answer::streamed(std::move(text));
    return window_answer(query_engine::store_window(store, request));
}

}  // namespace

command_api::CommandResult query_logs_window(
    command_api::CommandCall& call, std::optional<std::string> tab_id,
    std::optional<std::string> query, std::optional<std::string> message_field,
    std::optional<std::vector<query_engine::FieldFilterParam>> field_filters,
    std::optional<std::string> anchor_id, std::optional<std::string> direction,
    std::optional<std::uint64_t> limit) {
    const log_store::LogStore* global = call.services.global_log_store;
    // Required even when a tab is named, because the branches below may fall back on this store.
    if (!global)
        return Err{command_api::not_available(call.name) + ": the global log store is not running"};

    query_engine::WindowRequest request;
    request.query = query_engine::normalize_query_text(query);
    // An absent message field or filter list leaves the request's default in place.
    if (message_field)
        request.message_field = std::move(*message_field);
    if (field_filters)
        request.filters = query_engine::build_field_filter_map(*field_filters);
    request.anchor = std::move(anchor_id);
    request.direction = query_engine::parse_window_direction(direction);
    request.limit = query_engine::window_limit(limit);

    if (!tab_id)
        return store_window_answer(*global, request);

    // The error is dropped here: without a tab manager the global store answers, although a tab
    // was named.
    auto manager = tab::lock_tab_manager(call.services.tab_manager);
    if (!manager)
        return store_window_answer(*global, request);

    auto context = manager->get_context(*tab_id);
    // A missing tab is treated differently in the two cases, so the context is looked at inside
    // each: a narrowed request falls back, a plain one reports the error.
    if (request.narrows()) {
        if (context) {
            if (auto text = query_engine::stream_store_window(context->store(), request))
                return json::Answer::streamed(std::move(text));
            // Null stands for no filters; otherwise this points into `request`, which has to stay
            // alive through the call below.
            const auto* filters = request.filters ? &*request.filters : nullptr;
            return window_answer(context->filtered_window(request.query, request.message_field,
                                                          filters, request.anchor,
                                                          request.direction, request.limit));
        }
        // A tab that has gone away still gets an answer: the matching
        // entries of the global store.
        spdlog::warn("filtered_window fallback for tab {}: {}", *tab_id, context.error());
        return store_window_answer(*global, request);
    }
    if (!context)
        return Err{"failed to get tab window: " + context.error()};
    return window_answer(query_engine::store_window(context->store(), request));
}

}  // namespace tarnwick::commands::query
