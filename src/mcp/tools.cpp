#include "mcp/tools.hpp"

#include <mutex>

#include "log_store.hpp"
#include "query_engine/log_filter.hpp"
#include "query_engine/result_window.hpp"
#include "tabs/manager.hpp"
#include "util/json_writer.hpp"
#include "util/utf8.hpp"

namespace tarnwick::mcp::tools {

namespace bj = boost::json;

namespace {

const bj::value* member(const bj::value& v, std::string_view key) {
    const auto* obj = v.if_object();
    return obj ? obj->if_contains(key) : nullptr;
}

bj::value object_of(std::initializer_list<std::pair<bj::string_view, bj::value_ref>> members) {
    return bj::object(members);
}

std::string answer_text(const bj::value& result, std::string prefix) {
    json::Writer(prefix, json::Style::Pretty).value(result);
    return prefix;
}

bj::value schema(bj::object properties, std::vector<std::string_view> required) {
    bj::array req;
    for (auto r : required)
        req.emplace_back(r);
    return object_of(
        {{"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(req)}});
}

bj::value property(std::string_view type, std::string_view description) {
    return object_of({{"type", type}, {"description", description}});
}

void add_tab_selector(bj::object& properties, std::string_view verb_phrase) {
    properties["tabId"] = property(
        "string", "Tab ID to " + std::string(verb_phrase) + " (use this OR tabIndex OR tabName)");
    properties["tabIndex"] =
        property("number", "Zero-based index of the tab (use this OR tabId OR tabName)");
    properties["tabName"] = property(
        "string", "Tab name to " + std::string(verb_phrase) + " (use this OR tabId OR tabIndex)");
}

/// The tab of a read tool: resolved, then checked to exist.
Result<std::string> existing_tab(const bj::value& args, const tabs::TabManager& tm) {
    auto tab_id = resolve_tab_id(args, tm);
    if (!tab_id)
        return tab_id;
    if (!tm.has_tab(*tab_id))
        return Err{"Tab not found: " + *tab_id};
    return tab_id;
}

Result<bj::value> get_tabs(const tabs::TabManager& tm) {
    const auto infos = get_all_tabs_info(tm);
    return object_of({{"tabs", build_tab_entries(infos)}, {"count", infos.size()}});
}

Result<std::string> get_logs(const bj::value& args, const tabs::TabManager& tm,
                             std::string prefix) {
    auto tab_id = existing_tab(args, tm);
    if (!tab_id)
        return Err{std::move(tab_id).error()};
    const auto limit = count_argument(member(args, "limit"));
    const auto from_id = string_argument(args, "fromId");
    const auto to_id = string_argument(args, "toId");
    auto pinned = pinned_set(tm, *tab_id);
    if (!pinned)
        return Err{std::move(pinned).error()};
    auto store = tab_store(tm, *tab_id);
    if (!store)
        return Err{std::move(store).error()};
    const log_store::LogRange range = store->get_range(from_id, to_id, limit);
    // The records go straight from the stored texts into the answer.
    json::ObjectText answer(std::move(prefix), json::Style::Pretty,
                            log_records_size_hint(range.logs));
    json::Writer& w = answer.writer();
    w.key("logs");
    write_log_records(w, range.logs, *pinned);
    w.key("returnedCount");
    w.uint64(range.logs.size());
    w.key("tabId");
    w.string(*tab_id);
    w.key("totalCount");
    w.uint64(range.total);
    return answer.done();
}

Result<std::string> query_logs(const bj::value& args, const tabs::TabManager& tm,
                               std::string prefix) {
    auto tab_id = existing_tab(args, tm);
    if (!tab_id)
        return Err{std::move(tab_id).error()};
    const auto raw_query = string_argument(args, "query");
    const std::string query(utf8::trim(raw_query ? std::string_view(*raw_query) : ""));
    const auto filters = field_filters_from(member(args, "filters"));
    const std::uint64_t limit = count_argument(member(args, "limit")).value_or(100);
    auto pinned = pinned_set(tm, *tab_id);
    if (!pinned)
        return Err{std::move(pinned).error()};
    auto store = tab_store(tm, *tab_id);
    if (!store)
        return Err{std::move(store).error()};
    const SearchPage page = search_logs(*store, query, filters, limit);
    json::ObjectText answer(std::move(prefix), json::Style::Pretty,
                            log_records_size_hint(page.logs));
    json::Writer& w = answer.writer();
    w.key("logs");
    write_log_records(w, page.logs, *pinned);
    w.key("matchedCount");
    w.uint64(page.matched);
    w.key("query");
    w.string(query);
    w.key("returnedCount");
    w.uint64(page.logs.size());
    w.key("tabId");
    w.string(*tab_id);
    w.key("totalCount");
    w.uint64(page.total);
    return answer.done();
}

Result<bj::value> add_pin(const std::optional<bj::value>& arguments, log_store::LogStore& store) {
    if (!arguments)
        return Err{"Missing arguments"};
    const auto log_id = string_argument(*arguments, "logId");
    if (!log_id)
        return Err{"Missing 'logId' parameter"};
    const bool was_pinned = store.get_pinned_ids().contains(*log_id);
    // add_pin never unpins: should another caller have pinned the id between
    // the test and the toggle, the toggle took the pin away and is undone.
    if (!was_pinned && !store.toggle_pin(*log_id))
        store.toggle_pin(*log_id);
    return object_of({{"logId", *log_id}, {"pinned", true}, {"wasAlreadyPinned", was_pinned}});
}

Result<bj::value> add_marker(const std::optional<bj::value>& arguments,
                             const tabs::TabManager& tm) {
    if (!arguments)
        return Err{"Missing arguments"};
    const bj::value& args = *arguments;
    auto tab_id = resolve_tab_id(args, tm);
    if (!tab_id)
        return Err{std::move(tab_id).error()};
    const auto log_id = string_argument(args, "logId");
    if (!log_id)
        return Err{"Missing 'logId' parameter"};
    const auto position = string_argument(args, "position");
    if (!position)
        return Err{"Missing 'position' parameter"};
    const std::string label = string_argument(args, "label").value_or("Marker");
    const auto color = string_argument(args, "color");
    std::optional<std::string> after;
    if (*position == "below") {
        after = *log_id;
    } else if (*position == "above") {
        auto store = tab_store(tm, *tab_id);
        if (!store)
            return Err{std::move(store).error()};
        after = store->id_before(*log_id);
    } else {
        return Err{"Invalid position: " + *position + ". Use 'above' or 'below'"};
    }
    auto marker_id = tm.add_marker(*tab_id, label, after, color);
    if (!marker_id)
        return Err{std::move(marker_id).error()};
    auto opt = [](const std::optional<std::string>& s) -> bj::value {
        return s ? bj::value(*s) : bj::value(nullptr);
    };
    return object_of({{"markerId", *marker_id},
                      {"tabId", *tab_id},
                      {"logId", *log_id},
                      {"position", *position},
                      {"label", label},
                      {"color", opt(color)},
                      {"insertedAfterLogId", opt(after)}});
}

Result<bj::value> get_pins(const bj::value& args, const tabs::TabManager& tm) {
    auto tab_id = existing_tab(args, tm);
    if (!tab_id)
        return Err{std::move(tab_id).error()};
    auto ids = tm.get_pinned_ids(*tab_id);
    if (!ids)
        return Err{std::move(ids).error()};
    bj::array list;
    for (auto& id : *ids)
        list.emplace_back(id);
    const std::size_t count = list.size();
    return object_of({{"tabId", *tab_id}, {"pinnedIds", std::move(list)}, {"count", count}});
}

Result<bj::value> get_markers(const bj::value& args, const tabs::TabManager& tm) {
    auto tab_id = existing_tab(args, tm);
    if (!tab_id)
        return Err{std::move(tab_id).error()};
    auto context = tm.get_context(*tab_id);
    if (!context)
        return Err{std::move(context).error()};
    bj::array markers;
    for (const auto& m : context->list_markers())
        markers.push_back(json::to_value(m));
    const std::size_t count = markers.size();
    return object_of({{"tabId", *tab_id}, {"markers", std::move(markers)}, {"count", count}});
}

}  // namespace

std::optional<query_engine::FieldFilterMap> field_filters_from(const bj::value* filters) {
    if (!filters || !filters->is_array())
        return std::nullopt;
    query_engine::FieldFilterMap map;
    for (const auto& element : filters->get_array()) {
        const auto* field = member(element, "field");
        const auto* values = member(element, "values");
        if (!field || !field->is_string() || !values || !values->is_array())
            continue;
        query_engine::TextSet accepted;
        for (const auto& v : values->get_array())
            if (v.is_string())
                accepted.emplace(v.get_string());
        if (accepted.empty())
            continue;
        map.insert_or_assign(std::string(field->get_string()), std::move(accepted));
    }
    if (map.empty())
        return std::nullopt;
    return map;
}

Result<PinnedSet> pinned_set(const tabs::TabManager& tm, const std::string& tab_id) {
    auto ids = tm.get_pinned_ids(tab_id);
    if (!ids)
        return Err{std::move(ids).error()};
    return PinnedSet(std::make_move_iterator(ids->begin()), std::make_move_iterator(ids->end()));
}

std::vector<TabInfo> get_all_tabs_info(const tabs::TabManager& tab_manager) {
    std::vector<TabInfo> out;
    for (const auto& id : tab_manager.list_tabs()) {
        auto context = tab_manager.get_context(id);
        if (!context)
            continue;  // closed meanwhile
        TabInfo info{id, context->get_name(), context->get_stats(), {}};
        if (auto sources = tab_manager.list_sources(id)) {
            for (const auto& source : *sources)
                info.sources.push_back(json::to_value(source));
        }
        out.push_back(std::move(info));
    }
    return out;
}

std::optional<std::uint64_t> count_argument(const bj::value* v) {
    if (!v)
        return std::nullopt;
    if (v->is_uint64())
        return v->get_uint64();
    if (v->is_int64() && v->get_int64() >= 0)
        return static_cast<std::uint64_t>(v->get_int64());
    return std::nullopt;
}

std::optional<std::string> string_argument(const bj::value& args, std::string_view key) {
    const auto* v = member(args, key);
    if (!v || !v->is_string())
        return std::nullopt;
    return std::string(v->get_string());
}

Result<std::string> resolve_tab_id(const bj::value& args, const tabs::TabManager& tm) {
    if (auto id = string_argument(args, "tabId"))
        return std::move(*id);
    if (auto name = string_argument(args, "tabName")) {
        if (auto id = tm.get_tab_by_name(*name))
            return std::move(*id);
        return Err{"Tab with name '" + *name + "' not found"};
    }
    if (auto index = count_argument(member(args, "tabIndex"))) {
        const auto ids = tm.list_tabs();
        if (*index < ids.size())
            return ids[static_cast<std::size_t>(*index)];
        return Err{"Tab index " + std::to_string(*index) +
                   " out of range (total tabs: " + std::to_string(ids.size()) + ")"};
    }
    return Err{"Either 'tabId', 'tabName', or 'tabIndex' parameter is required"};
}

namespace {

std::optional<std::string> own_timestamp(const bj::value& fields,
                                         const std::optional<std::string>& received) {
    const bj::value* chosen = member(fields, "timestamp");
    if (!chosen)
        chosen = member(fields, "time");
    if (chosen && chosen->is_string())
        return std::string(chosen->get_string());
    return received;
}

}  // namespace

LogFields extract_log_fields(const bj::value& stored) {
    std::optional<std::string> received;
    if (const auto* r = member(stored, "_received_at"); r && r->is_string())
        received = std::string(r->get_string());
    if (const auto* json = member(stored, "Json")) {
        if (const auto* value = member(*json, "value"))
            return {own_timestamp(*value, received), *value};
    }
    if (const auto* plain = member(stored, "Plain"); plain && plain->is_string())
        return {received, object_of({{"message", *plain}})};
    if (const auto* structured = member(stored, "Structured")) {
        if (const auto* fields = member(*structured, "fields"))
            return {own_timestamp(*fields, received), *fields};
    }
    if (const auto* multiline = member(stored, "Multiline")) {
        if (const auto* lines = member(*multiline, "lines"); lines && lines->is_array()) {
            std::string joined;
            bool first = true;
            for (const auto& line : lines->get_array()) {
                if (!line.is_string())
                    continue;
                if (!first)
                    joined.push_back('\n');
                joined.append(line.get_string());
                first = false;
            }
            return {received, object_of({{"message", bj::value(joined)}})};
        }
    }
    return {received, stored};
}

bj::value to_log_item(const bj::value& stored, const PinnedSet& pinned) {
    std::string id;
    if (const auto* v = member(stored, "id"); v && v->is_string())
        id = v->get_string();
    LogFields extracted = extract_log_fields(stored);
    const bool is_pinned = !pinned.empty() && pinned.contains(id);
    bj::object item;
    item["fields"] = std::move(extracted.fields);
    item["id"] = id;
    item["isPinned"] = is_pinned;
    item["timestamp"] = extracted.timestamp ? bj::value(*extracted.timestamp) : bj::value(nullptr);
    return item;
}

bj::value to_tab_item(const TabInfo& tab, std::size_t index) {
    bj::array sources;
    for (const auto& s : tab.sources)
        sources.push_back(s);
    return object_of({{"index", index},
                      {"name", tab.name},
                      {"sources", std::move(sources)},
                      {"stats", object_of({{"logCount", tab.stats.log_count},
                                           {"memoryUsage", tab.stats.memory_usage},
                                           {"sourceCount", tab.stats.source_count}})},
                      {"tabId", tab.id}});
}

Result<log_store::LogStore> tab_store(const tabs::TabManager& tab_manager,
                                      const std::string& tab_id) {
    auto context = tab_manager.get_context(tab_id);
    if (!context)
        return Err{std::move(context).error()};
    return context->store();
}

SearchPage search_logs(const log_store::LogStore& store, std::string_view query,
                       const std::optional<query_engine::FieldFilterMap>& filters,
                       std::uint64_t limit) {
    SearchPage page;
    if (query.empty() && !filters) {
        log_store::LogRange range = store.get_range(std::nullopt, std::nullopt, limit);
        page.total = page.matched = range.total;
        page.logs = std::move(range.logs);
        return page;
    }
    page.total = store.len();
    page.logs = query_engine::filter_store(store, query_engine::normalize_query_text(query),
                                           query_engine::kDefaultMessageField,
                                           filters ? &*filters : nullptr);
    page.matched = page.logs.size();
    if (page.logs.size() > limit)
        page.logs.resize(static_cast<std::size_t>(limit));
    return page;
}

bj::array build_tab_entries(const std::vector<TabInfo>& tabs) {
    bj::array out;
    out.reserve(tabs.size());
    for (std::size_t i = 0; i < tabs.size(); ++i)
        out.push_back(to_tab_item(tabs[i], i));
    return out;
}

std::vector<protocol::Tool> get_available_tools() {
    std::vector<protocol::Tool> tools;
    tools.push_back({"get_tabs",
                     "Get all open log viewer tabs with their information including ID, name, log "
                     "count, and sources",
                     schema({}, {})});
    {
        bj::object p;
        p["fromId"] = property("string",
                               "Return logs after this log ID (exclusive). If only fromId is "
                               "specified, returns all logs after it.");
        p["limit"] = property(
            "number", "Maximum number of logs to return (optional, returns all if not specified)");
        add_tab_selector(p, "get logs from");
        p["toId"] = property(
            "string", "Return logs up to this log ID (inclusive). Use with fromId for a range.");
        tools.push_back({"get_logs",
                         "Get logs from a specific tab. Specify either tabId, tabIndex, or "
                         "tabName. Use fromId/toId for cursor-based pagination.",
                         schema(std::move(p), {})});
    }
    {
        bj::object filter_props;
        filter_props["field"] =
            property("string", "Field name to filter on (e.g., 'level', 'service', 'status')");
        bj::value values =
            property("array", "Allowed values for this field (logs must match one of these)");
        values.as_object()["items"] = object_of({{"type", "string"}});
        filter_props["values"] = std::move(values);
        bj::object p;
        bj::value filters = property("array",
                                     "Field-based filters to narrow results. Each filter specifies "
                                     "a field and allowed values.");
        filters.as_object()["items"] = schema(std::move(filter_props), {"field", "values"});
        p["filters"] = std::move(filters);
        p["limit"] = property("number", "Maximum number of matching logs to return (default: 100)");
        p["query"] = property(
            "string",
            "Search query string. Supports: simple text search, quoted phrases (\"exact match\"), "
            "field queries (level:\"error\"), AND/OR operators, negation (-term or NOT term). "
            "Examples: 'error', '\"connection failed\"', 'level:\"error\" AND status=500', "
            "'error -timeout'");
        add_tab_selector(p, "query logs from");
        tools.push_back({"query_logs",
                         "Search and filter logs using a query string. Supports text search and "
                         "field-based filtering. Returns matching logs.",
                         schema(std::move(p), {})});
    }
    {
        bj::object p;
        p["logId"] = property("string", "The ID of the log entry to pin");
        tools.push_back({"add_pin",
                         "Pin a log entry by its ID. Pinned logs are preserved when clearing logs.",
                         schema(std::move(p), {"logId"})});
    }
    {
        bj::object p;
        p["color"] = property("string", "Optional color for the marker (e.g., 'red', '#ff0000')");
        p["label"] = property("string", "Optional label for the marker");
        p["logId"] =
            property("string", "The ID of the log entry to position the marker relative to");
        bj::value position =
            property("string", "Position of the marker relative to the log: 'above' or 'below'");
        position.as_object()["enum"] = bj::array{"above", "below"};
        p["position"] = std::move(position);
        add_tab_selector(p, "add marker to");
        tools.push_back({"add_marker",
                         "Add a visual marker/separator in the log view. Specify either tabId, "
                         "tabIndex, or tabName.",
                         schema(std::move(p), {"logId", "position"})});
    }
    {
        bj::object p;
        add_tab_selector(p, "get pins from");
        tools.push_back({"get_pins",
                         "Get all pinned log IDs for a tab. Specify either tabId, tabIndex, or "
                         "tabName.",
                         schema(std::move(p), {})});
    }
    {
        bj::object p;
        add_tab_selector(p, "get markers from");
        tools.push_back({"get_markers",
                         "Get all markers for a tab. Specify either tabId, tabIndex, or tabName.",
                         schema(std::move(p), {})});
    }
    return tools;
}

Result<std::string> call_tool(std::string_view name, const std::optional<bj::value>& arguments,
                              const tabs::TabManager& tab_manager, log_store::LogStore& log_store,
                              std::string prefix) {
    static const bj::value kEmpty = bj::object{};
    const bj::value& args = arguments ? *arguments : kEmpty;
    // The log tools write their answer text themselves.
    if (name == "get_logs")
        return get_logs(args, tab_manager, std::move(prefix));
    if (name == "query_logs")
        return query_logs(args, tab_manager, std::move(prefix));
    Result<bj::value> result = Err{"Unknown tool: " + std::string(name)};
    if (name == "get_tabs")
        result = get_tabs(tab_manager);
    else if (name == "add_pin")
        result = add_pin(arguments, log_store);
    else if (name == "add_marker")
        result = add_marker(arguments, tab_manager);
    else if (name == "get_pins")
        result = get_pins(args, tab_manager);
    else if (name == "get_markers")
        result = get_markers(args, tab_manager);
    if (!result)
        return Err{std::move(result).error()};
    return answer_text(*result, std::move(prefix));
}

}  // namespace tarnwick::mcp::tools
