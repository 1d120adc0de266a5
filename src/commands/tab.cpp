/*
 * Serves the commands on tabs by passing each one to the tab manager and turning its result into a
 * JSON reply. Nearly every command begins with lock_tab_manager, which yields its own handle to
 * the manager, so the slot's mutex is already free while the command does its work. The TRY macros
 * leave the command at the first error and make that error the reply. Commands with nothing to
 * report answer null. set_tab_pipeline also needs the processor store, from which it fetches the
 * processors that the pipeline's steps name.
 */
#include "commands/tab.hpp"

#include <spdlog/spdlog.h>

#include <boost/json/array.hpp>
#include <mutex>

#include "storage/parser_state.hpp"
#include "util/path_check.hpp"

namespace tarnwick::commands::tab {

using command_api::null_or;

namespace {

boost::json::value null_value() {
    return boost::json::value(nullptr);
}

// Copies the strings into a JSON array in the order given; an empty list becomes an empty array,
// not null.
boost::json::value text_array(const std::vector<std::string>& items) {
    boost::json::array out;
    out.reserve(items.size());
    for (const auto& s : items)
        out.emplace_back(s);
    return boost::json::value(std::move(out));
}

}  // namespace

// Both a slot that is absent and a slot that holds no manager yet give the same error, so callers
// need not tell them apart. The returned copy is made before the guard releases the mutex, so the
// slot's value cannot be exchanged under that mutex halfway through the copy.
Result<tabs::TabManager> lock_tab_manager(const command_api::TabManagerSlot& slot) {
    if (!slot)
        return Err{std::string(kNotInitialized)};
    std::lock_guard lock(slot->mutex);
    if (!slot->value)
        return Err{std::string(kNotInitialized)};
    return *slot->value;
}

CommandResult get_tab_logs(CommandCall& call, std::string tab_id) {
    TARNWICK_TRY_ASSIGN(auto manager, lock_tab_manager(call.services.tab_manager));
    TARNWICK_TRY_ASSIGN(auto logs, manager.get_logs(tab_id));
    boost::json::array out;
    out.reserve(logs.size());
    // The entries are moved, not copied, into the array, which leaves `logs` with hollow values;
    // it is not used again.
    for (auto& v : logs)
        out.push_back(std::move(v));
    return boost::json::value(std::move(out));
}

CommandResult set_tab_name(CommandCall& call, std::string tab_id, std::string name) {
    TARNWICK_TRY_ASSIGN(auto manager, lock_tab_manager(call.services.tab_manager));
    return null_or(manager.set_tab_name(tab_id, name));
}

CommandResult get_tab_stats(CommandCall& call, std::string tab_id) {
    TARNWICK_TRY_ASSIGN(auto manager, lock_tab_manager(call.services.tab_manager));
    TARNWICK_TRY_ASSIGN(auto stats, manager.get_stats(tab_id));
    return json::to_answer(stats);
}

CommandResult set_tab_order(CommandCall& call, std::vector<std::string> order) {
    TARNWICK_TRY_ASSIGN(auto manager, lock_tab_manager(call.services.tab_manager));
    // There is no outcome to pass on here, so the reply is null once the manager is reached,
    // whatever ids the order holds.
    manager.set_tab_order(order);
    return null_value();
}

CommandResult set_tab_query(CommandCall& call, std::string tab_id, std::optional<std::string> query,
                            std::optional<FieldFilterList> field_filters) {
    TARNWICK_TRY_ASSIGN(auto manager, lock_tab_manager(call.services.tab_manager));
    // Stays empty when the caller sent no filters. An empty list is a different case: it is still
    // built into a map and reaches the manager as a value.
    std::optional<tabs::FieldFilters> filters;
    if (field_filters)
        filters = query_engine::build_field_filter_map(*field_filters);
    return null_or(manager.set_query_state(tab_id, std::move(query), std::move(filters)));
}

CommandResult add_tab_marker(CommandCall& call, std::string tab_id, std::string label,
                             std::optional<std::string> inserted_after_log_id,
                             std::optional<std::string> color) {
    TARNWICK_TRY_ASSIGN(auto manager, lock_tab_manager(call.services.tab_manager));
    // Label, position and color are moved into the manager. On success the reply is the new
    // marker's id, which the caller needs for updating or removing it later.
    TARNWICK_TRY_ASSIGN(
        auto id, manager.add_marker(tab_id, std::move(label), std::move(inserted_after_log_id),
                                    std::move(color)));
    return boost::json::value(id);
}

CommandResult clear_tab_logs(CommandCall& call, std::string tab_id, bool keep_pinned) {
    TARNWICK_TRY_ASSIGN(auto manager, lock_tab_manager(call.services.tab_manager));
    // Clearing is done on the tab's context and not through the manager, so an unknown tab fails
    // here, before anything is cleared. The reply lists the strings that clear_logs returns.
    TARNWICK_TRY_ASSIGN(auto context, manager.get_context(tab_id));
    return text_array(
        context.clear_logs(keep_pinned ? log_store::KeepPinned::Yes : log_store::KeepPinned::No));
}

CommandResult clear_tab_pins(CommandCall& call, std::string tab_id) {
    TARNWICK_TRY_ASSIGN(auto manager, lock_tab_manager(call.services.tab_manager));
    return null_or(manager.clear_all_pins(tab_id));
}

CommandResult toggle_tab_pin(CommandCall& call, std::string tab_id, std::string log_id) {
    TARNWICK_TRY_ASSIGN(auto manager, lock_tab_manager(call.services.tab_manager));
    // The reply is the state after the toggle, so the caller does not have to work out which way
    // it went.
    TARNWICK_TRY_ASSIGN(bool pinned, manager.toggle_pin(tab_id, log_id));
    return boost::json::value(pinned);
}

CommandResult list_tab_markers(CommandCall& call, std::string tab_id) {
    TARNWICK_TRY_ASSIGN(auto manager, lock_tab_manager(call.services.tab_manager));
    TARNWICK_TRY_ASSIGN(auto context, manager.get_context(tab_id));
    return json::to_answer(context.list_markers());
}

CommandResult remove_tab_marker(CommandCall& call, std::string tab_id, std::string marker_id) {
    TARNWICK_TRY_ASSIGN(auto manager, lock_tab_manager(call.services.tab_manager));
    // Two lookups can fail in turn, the tab here and the marker in the next call, and each error
    // reaches the caller as it is.
    TARNWICK_TRY_ASSIGN(auto context, manager.get_context(tab_id));
    return null_or(context.remove_marker(marker_id));
}

CommandResult update_tab_marker(CommandCall& call, std::string tab_id, std::string marker_id,
                                std::optional<std::string> label,
                                std::optional<std::string> color) {
    TARNWICK_TRY_ASSIGN(auto manager, lock_tab_manager(call.services.tab_manager));
    // Label and color are passed on as optionals, so the manager can tell a value that was left
    // out from one that was sent empty.
    return null_or(manager.update_marker(tab_id, marker_id, std::move(label), std::move(color)));
}

CommandResult get_tab_pinned_ids(CommandCall& call, std::string tab_id) {
    TARNWICK_TRY_ASSIGN(auto manager, lock_tab_manager(call.services.tab_manager));
    TARNWICK_TRY_ASSIGN(auto ids, manager.get_pinned_ids(tab_id));
    return text_array(ids);
}

CommandResult set_tab_pipe_logs(CommandCall& call, std::string tab_id, bool enabled,
                                std::optional<std::string> path) {
    // Checked before the manager is asked for, so a refused path changes nothing on the tab. The
    // check applies to a path that is given, even when `enabled` is false.
    if (path)
        TARNWICK_TRY(util::check_path(*path));
    TARNWICK_TRY_ASSIGN(auto manager, lock_tab_manager(call.services.tab_manager));
    return null_or(manager.set_pipe_logs(tab_id, enabled, std::move(path)));
}

CommandResult reparse_tab_logs(CommandCall& call, std::string tab_id) {
    TARNWICK_TRY_ASSIGN(auto manager, lock_tab_manager(call.services.tab_manager));
    TARNWICK_TRY_ASSIGN(auto count, manager.reparse_logs(tab_id));
    // The cast fixes the count's type, so that the JSON value is built as an unsigned 64-bit
    // number whatever type the manager counts in.
    return boost::json::value(static_cast<std::uint64_t>(count));
}

CommandResult set_tab_viewport_guard(CommandCall& call, std::string tab_id,
                                     std::vector<std::string> log_ids, bool paused) {
    TARNWICK_TRY_ASSIGN(auto manager, lock_tab_manager(call.services.tab_manager));
    return null_or(manager.set_viewport_guard(tab_id, log_ids, paused));
}

CommandResult list_tabs(CommandCall& call) {
    // No error result: without a tab manager there are no tabs.
    auto manager = lock_tab_manager(call.services.tab_manager);
    // The one command here that hides this error: the caller gets an empty array, the same reply
    // as from a manager without tabs.
    if (!manager)
        return boost::json::value(boost::json::array());
    return text_array(manager->list_tabs());
}

CommandResult create_tab(CommandCall& call, std::string tab_id, std::optional<std::string> name,
                         std::optional<std::uint64_t> max_logs) {
    TARNWICK_TRY_ASSIGN(auto manager, lock_tab_manager(call.services.tab_manager));
    // A name or limit that was left out is handed on as an empty optional, so no default is chosen
    // here.
    return null_or(manager.create_tab(tab_id, std::move(name), max_logs));
}

// Resolves the processors named by the steps, then gives the tab the pipeline and those processors
// together in one call. Without a pipeline the store is not read, and the manager receives an
// empty optional and an empty map.
CommandResult set_tab_pipeline(CommandCall& call, std::string tab_id,
                               std::optional<log_parser::LogPipeline> pipeline) {
    const auto* parser = call.services.parser_state;
    // Tested even when no pipeline is given, so such a call also fails while the definition stores
    // are not open.
    if (!parser || !parser->processors)
        return Err{command_api::not_available(call.name) + ": the definition stores are not open"};
    // Copied out only for the log line below, which writes a start pattern of `^\d` as Some("^\d")
    // and a missing rule as None.
    std::optional<std::string> multiline_pattern;
    if (pipeline && pipeline->multiline_rule)
        multiline_pattern = pipeline->multiline_rule->start_pattern;
    spdlog::info(
        "set_tab_pipeline: tab_id={}, has_pipeline={}, has_multiline_rule={}, "
        "multiline_pattern={}",
        tab_id, pipeline.has_value(), multiline_pattern.has_value(),
        multiline_pattern ? "Some(\"" + *multiline_pattern + "\")" : std::string("None"));
    // The store is read before the tab manager is taken; never both at once.
    log_parser::pipeline::ProcessorMap processors;
    if (pipeline) {
        // One id for each step, in step order and with repeats kept: two steps on the same
        // processor put its id in the list twice. This has to happen before the pipeline is moved
        // into the manager.
        std::vector<Uuid> ids;
        ids.reserve(pipeline->steps.size());
        for (const auto& step : pipeline->steps)
            ids.push_back(step.processor_id);
        processors = parser->processors->get_many(ids);
    }
    TARNWICK_TRY_ASSIGN(auto manager, lock_tab_manager(call.services.tab_manager));
    return null_or(manager.set_tab_pipeline(tab_id, std::move(pipeline), std::move(processors)));
}

CommandResult set_tab_log_limit(CommandCall& call, std::string tab_id, std::uint64_t limit) {
    TARNWICK_TRY_ASSIGN(auto manager, lock_tab_manager(call.services.tab_manager));
    // The reply lists the strings that set_log_limit returns for the change, an empty array when
    // it returns none.
    TARNWICK_TRY_ASSIGN(auto removed, manager.set_log_limit(tab_id, limit));
    return text_array(removed);
}

}  // namespace tarnwick::commands::tab
