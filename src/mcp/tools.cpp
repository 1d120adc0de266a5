/*
 * Answers an agent's tool calls and shapes tabs and logs into the JSON that agents see. A call
 * enters at call_tool, which finds the tool's row in kTools and packs what the tool may use into a
 * ToolCall; run_with then reads the arguments into the tool's record and hands both to the body. A
 * body returns either a JSON value, which run_with prints after the caller's prefix, or finished
 * text that it has written after that prefix itself, as the two log tools do. Failures travel up
 * as error text through TARNWICK_TRY_ASSIGN, and the prefix is then dropped.
 */
#include "mcp/tools.hpp"

#include <algorithm>
#include <iterator>
#include <type_traits>

#include "log_store.hpp"
#include "mcp/tool_arguments.hpp"
#include "query_engine/log_filter.hpp"
#include "query_engine/result_window.hpp"
#include "tabs/manager.hpp"
#include "util/json_writer.hpp"
#include "util/utf8.hpp"

namespace tarnwick::mcp::tools {

namespace bj = boost::json;

namespace {

// Null both when the key is absent and when `v` is not an object, so lookups can be chained
// without testing shapes first. The pointer refers into `v` and is good only while `v` lives
// unchanged.
const bj::value* member(const bj::value& v, std::string_view key) {
    const auto* obj = v.if_object();
    return obj ? obj->if_contains(key) : nullptr;
}

// Members given as rvalues are moved into the object and the others copied; the keys keep the
// order of the list, which is therefore the order an agent reads them in.
bj::value object_of(std::initializer_list<std::pair<bj::string_view, bj::value_ref>> members) {
    return bj::object(members);
}

std::string answer_text(const bj::value& result, std::string prefix) {
    json::Writer(prefix, json::Style::Pretty).value(result);
    return prefix;
}

// "required" is written even when nothing is required, as an empty array.
bj::value schema(bj::object properties, const std::vector<std::string_view>& required) {
    bj::array req;
    for (auto r : required)
        req.emplace_back(r);
    return object_of(
        {{"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(req)}});
}

bj::value property(std::string_view type, std::string_view description) {
    return object_of({{"type", type}, {"description", description}});
}

/// An agent's arguments read into their record; arguments that are absent or
/// not an object read as none. Every member is lenient, so an object always reads.
template <class Arguments>
Arguments read_arguments(const bj::value* given) {
    // An lvalue like `*given`, so that the choice in the next line binds a reference to one or the
    // other and copies neither.
    static const bj::value kNone = bj::object{};
    // value() is called without a test, so a record read here must not gain a required member: a
    // missing one would make the read fail with no path for the error.
    return json::read_value<Arguments>(given && given->is_object() ? *given : kNone).value();
}

// The three keys must match those of the TabSelector record. They are appended where the call
// stands, so get_logs_schema calls this between "limit" and "toId" to keep its properties sorted.
void add_tab_selector(bj::object& properties, std::string_view verb_phrase) {
    properties["tabId"] = property(
        "string", "Tab ID to " + std::string(verb_phrase) + " (use this OR tabIndex OR tabName)");
    properties["tabIndex"] =
        property("number", "Zero-based index of the tab (use this OR tabId OR tabName)");
    properties["tabName"] = property(
        "string", "Tab name to " + std::string(verb_phrase) + " (use this OR tabId OR tabIndex)");
}

/// What a tool runs with: the caller's arguments as they came, the tabs, the
/// server's own store, and the envelope its answer is written after.
struct ToolCall {
    // The three references borrow from call_tool's caller, so a ToolCall must not outlive that
    // call.
    const std::optional<bj::value>& arguments;
    const tabs::TabManager& tabs;
    log_store::LogStore& server_store;
    // Owned, and moved out by whoever writes the answer: it can be used once, which is why the
    // bodies that write their own text take the call as non-const.
    std::string prefix;
};

/// The tab of a read tool: resolved, then checked to exist.
Result<std::string> existing_tab(const TabSelector& selector, const tabs::TabManager& tm) {
    // resolve_tab hands a given tabId back without looking it up, so the test that follows is what
    // turns an unknown id into "Tab not found".
    TARNWICK_TRY_ASSIGN(std::string tab_id, resolve_tab(selector, tm));
    if (!tm.has_tab(tab_id))
        return Err{"Tab not found: " + tab_id};
    return tab_id;
}

Result<bj::value> get_tabs(const NoArguments&, const ToolCall& call) {
    // One snapshot feeds both the entries and the count, so the two agree even when tabs open or
    // close during the call.
    const auto infos = get_all_tabs_info(call.tabs);
    return object_of({{"tabs", build_tab_entries(infos)}, {"count", infos.size()}});
}

/// A read tool's tab with its pins and store.
struct TabLogs {
    std::string tab_id;
    PinnedSet pinned;
    log_store::LogStore store;
};

// Existence is tested first for its plain error message, yet the later steps can still fail if the
// tab is closed in between. The pins are a copy taken before any log is read, so a pin toggled
// afterwards does not show in the answer.
Result<TabLogs> tab_logs(const TabSelector& selector, const tabs::TabManager& tm) {
    TARNWICK_TRY_ASSIGN(std::string tab_id, existing_tab(selector, tm));
    TARNWICK_TRY_ASSIGN(PinnedSet pinned, pinned_set(tm, tab_id));
    TARNWICK_TRY_ASSIGN(log_store::LogStore store, tab_store(tm, tab_id));
    return TabLogs{std::move(tab_id), std::move(pinned), std::move(store)};
}

/// What a log tool answers besides the page: the counts and the query text
/// that a search adds.
struct Search {
    std::uint64_t matched;
    // Borrowed from the caller's query string, which has to live until log_answer returns.
    std::string_view query;
};

/// The answer of a log tool, its keys in order. The records go straight from
/// the stored texts into the answer.
std::string log_answer(std::string prefix, const TabLogs& tab,
                       std::span<const log_store::LogRef> logs, std::uint64_t total,
                       const std::optional<Search>& search) {
    json::ObjectText answer(std::move(prefix), json::Style::Pretty, log_records_size_hint(logs));
    json::Writer& w = answer.writer();
    w.key("logs");
    write_log_records(w, logs, tab.pinned);
    // A plain page leaves both keys out altogether; it does not write them as null.
    if (search) {
        w.key("matchedCount");
        w.uint64(search->matched);
        w.key("query");
        w.string(search->query);
    }
    w.key("returnedCount");
    // The size of this page, which a limit may have cut below matchedCount. For a search over 500
    // logs with 120 matches and a limit of 100, the answer says returnedCount 100, matchedCount
    // 120 and totalCount 500.
    w.uint64(logs.size());
    w.key("tabId");
    w.string(tab.tab_id);
    w.key("totalCount");
    w.uint64(total);
    return answer.done();
}

Result<std::string> get_logs(const LogPageArguments& args, ToolCall& call) {
    TARNWICK_TRY_ASSIGN(const TabLogs tab, tab_logs(args.tab, call.tabs));
    // Absent bounds and an absent limit go through as empty optionals; no default limit is put in
    // here, unlike in query_logs.
    const log_store::LogRange range = tab.store.get_range(args.from_id, args.to_id, args.limit);
    return log_answer(std::move(call.prefix), tab, range.logs, range.total, std::nullopt);
}

Result<std::string> query_logs(const LogQueryArguments& args, ToolCall& call) {
    TARNWICK_TRY_ASSIGN(const TabLogs tab, tab_logs(args.tab, call.tabs));
    // Trimming makes a query of blanks an empty one, which lets search_logs take its short path.
    // The trimmed text is also what the answer echoes under "query".
    const std::string query(utf8::trim(args.query ? std::string_view(*args.query) : ""));
    const SearchPage page =
        search_logs(tab.store, query, field_filters_of(args.filters), args.limit.value_or(100));
    return log_answer(std::move(call.prefix), tab, page.logs, page.total,
                      Search{page.matched, query});
}

// The pin goes into the server's own store and no tab is resolved: PinArguments has no selector.
Result<bj::value> add_pin(const PinArguments& args, const ToolCall& call) {
    if (!args.log_id)
        return Err{"Missing 'logId' parameter"};
    const std::string& log_id = *args.log_id;
    log_store::LogStore& store = call.server_store;
    // Read before the toggle below, since afterwards the id would be found pinned whatever its
    // earlier state was.
    const bool was_pinned = store.get_pinned_ids().contains(log_id);
    // add_pin never unpins: should another caller have pinned the id between
    // the test and the toggle, the toggle took the pin away and is undone.
    if (!was_pinned && !store.toggle_pin(log_id))
        store.toggle_pin(log_id);
    return object_of({{"logId", log_id}, {"pinned", true}, {"wasAlreadyPinned", was_pinned}});
}

Result<bj::value> add_marker(const MarkerArguments& args, const ToolCall& call) {
    const tabs::TabManager& tm = call.tabs;
    // The tab is resolved but not tested with has_tab, so a given tabId reaches the manager as it
    // came. As this comes first, a call lacking both a tab and a logId is told about the tab.
    TARNWICK_TRY_ASSIGN(const std::string tab_id, resolve_tab(args.tab, tm));
    if (!args.log_id)
        return Err{"Missing 'logId' parameter"};
    if (!args.position)
        return Err{"Missing 'position' parameter"};
    const std::string& log_id = *args.log_id;
    const std::string& position = *args.position;
    // A label of another type than text reads as absent and becomes "Marker" too, while an empty
    // text is kept.
    const std::string label = args.label.value_or("Marker");
    // A marker's place is expressed as the log it follows, so both positions are turned into such
    // an id. With logs a, b, c in order, "below" b gives b and "above" b gives a. An empty value
    // is handed on as it is and answered as a null "insertedAfterLogId".
    std::optional<std::string> after;
    // Compared exactly, so "Below" is refused. The accepted words must stay the same as the "enum"
    // of add_marker_schema.
    if (position == "below") {
        after = log_id;
    } else if (position == "above") {
        TARNWICK_TRY_ASSIGN(const log_store::LogStore store, tab_store(tm, tab_id));
        after = store.id_before(log_id);
    } else {
        return Err{"Invalid position: " + position + ". Use 'above' or 'below'"};
    }
    TARNWICK_TRY_ASSIGN(const std::string marker_id,
                        tm.add_marker(tab_id, label, after, args.color));
    // Writes an absent text as null, so the answer has the same keys for every marker.
    auto opt = [](const std::optional<std::string>& s) -> bj::value {
        return s ? bj::value(*s) : bj::value(nullptr);
    };
    return object_of({{"markerId", marker_id},
                      {"tabId", tab_id},
                      {"logId", log_id},
                      {"position", position},
                      {"label", label},
                      {"color", opt(args.color)},
                      {"insertedAfterLogId", opt(after)}});
}

Result<bj::value> get_pins(const TabSelector& args, const ToolCall& call) {
    TARNWICK_TRY_ASSIGN(const std::string tab_id, existing_tab(args, call.tabs));
    TARNWICK_TRY_ASSIGN(const auto ids, call.tabs.get_pinned_ids(tab_id));
    bj::array list;
    for (const auto& id : ids)
        list.emplace_back(id);
    // Taken before `list` is moved from in the next statement.
    const std::size_t count = list.size();
    return object_of({{"tabId", tab_id}, {"pinnedIds", std::move(list)}, {"count", count}});
}

Result<bj::value> get_markers(const TabSelector& args, const ToolCall& call) {
    TARNWICK_TRY_ASSIGN(const std::string tab_id, existing_tab(args, call.tabs));
    // Can still fail after existing_tab succeeded, when the tab is closed between the two calls.
    TARNWICK_TRY_ASSIGN(const auto context, call.tabs.get_context(tab_id));
    bj::array markers;
    for (const auto& m : context.list_markers())
        markers.push_back(json::to_value(m));
    const std::size_t count = markers.size();
    return object_of({{"tabId", tab_id}, {"markers", std::move(markers)}, {"count", count}});
}

}  // namespace

// Given level with ["error", 5], then level with ["warn"], then service with [], the number is
// dropped, the second level replaces {error} by {warn}, and service is skipped, leaving one entry.
std::optional<query_engine::FieldFilterMap> field_filters_of(const FieldFilterArguments& filters) {
    if (!filters)
        return std::nullopt;
    query_engine::FieldFilterMap map;
    for (const auto& element : *filters) {
        if (!element)
            continue;
        query_engine::TextSet accepted;
        for (const auto& v : element->values)
            if (v)
                accepted.emplace(*v);
        // Skipped before the insert, so a later element without any text value does not wipe out
        // an earlier one for the same field.
        if (accepted.empty())
            continue;
        map.insert_or_assign(element->field, std::move(accepted));
    }
    // search_logs takes its short path only for an absent map; an empty one would send it through
    // the whole filter.
    if (map.empty())
        return std::nullopt;
    return map;
}

std::optional<query_engine::FieldFilterMap> field_filters_from(const bj::value* filters) {
    if (!filters)
        return std::nullopt;
    // value() needs no test because the Lenient codec turns a failed read into an empty value
    // instead of an error.
    return field_filters_of(json::read_value<FieldFilterArguments>(*filters).value());
}

// `ids` is deliberately not const: its strings are moved into the set.
Result<PinnedSet> pinned_set(const tabs::TabManager& tm, const std::string& tab_id) {
    TARNWICK_TRY_ASSIGN(auto ids, tm.get_pinned_ids(tab_id));
    return PinnedSet(std::make_move_iterator(ids.begin()), std::make_move_iterator(ids.end()));
}

std::vector<TabInfo> get_all_tabs_info(const tabs::TabManager& tab_manager) {
    std::vector<TabInfo> out;
    for (const auto& id : tab_manager.list_tabs()) {
        auto context = tab_manager.get_context(id);
        if (!context)
            continue;  // closed meanwhile
        TabInfo info{id, context->get_name(), context->get_stats(), {}};
        // A tab whose sources cannot be listed is still reported, with an empty list.
        if (auto sources = tab_manager.list_sources(id)) {
            for (const auto& source : *sources)
                info.sources.push_back(json::to_value(source));
        }
        out.push_back(std::move(info));
    }
    return out;
}

// The first selector present decides alone: a name that matches no tab is an error even if a valid
// tabIndex was given as well. A tabIndex of -1 reads as absent, so on its own it ends in the last
// error, not in the range error.
Result<std::string> resolve_tab(const TabSelector& selector, const tabs::TabManager& tm) {
    if (selector.tab_id)
        return *selector.tab_id;
    if (const auto& name = selector.tab_name) {
        if (auto id = tm.get_tab_by_name(*name))
            return std::move(*id);
        return Err{"Tab with name '" + *name + "' not found"};
    }
    if (const auto& index = selector.tab_index) {
        const auto ids = tm.list_tabs();
        // Compared in 64 bits before the cast, so a huge index cannot wrap to a valid one. With
        // three tabs, 2 is the last accepted index and 3 gives "Tab index 3 out of range (total
        // tabs: 3)".
        if (*index < ids.size())
            return ids[static_cast<std::size_t>(*index)];
        return Err{"Tab index " + std::to_string(*index) +
                   " out of range (total tabs: " + std::to_string(ids.size()) + ")"};
    }
    return Err{"Either 'tabId', 'tabName', or 'tabIndex' parameter is required"};
}

// Arguments that are not an object select nothing and so get the error that a selector is
// required.
Result<std::string> resolve_tab_id(const bj::value& arguments, const tabs::TabManager& tm) {
    return resolve_tab(read_arguments<TabSelector>(&arguments), tm);
}

namespace {

// "time" is consulted only if "timestamp" is missing. A "timestamp" that is present but not text,
// such as a number, therefore leads to the receive time even when "time" holds text.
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

// The key that wraps the entry tells its shape, and the first shape found complete wins; one that
// lacks its inner member falls through to the tests below it. For {"Plain": "boot ok",
// "_received_at": "T1"} the timestamp is T1 and the fields are {"message": "boot ok"}.
LogFields extract_log_fields(const bj::value& stored) {
    std::optional<std::string> received;
    if (const auto* r = member(stored, "_received_at"); r && r->is_string())
        received = std::string(r->get_string());
    if (const auto* json = member(stored, "Json")) {
        // The value is taken whatever its type; if it is not an object, own_timestamp finds no key
        // in it and gives the receive time.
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
            // A flag and not a test for empty text, because the first line may itself be empty:
            // ["", "a"] must give a line break and then a. Skipped elements leave no gap, so ["a",
            // 7, "b"] joins to two lines.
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
    // No known shape: the whole entry serves as the fields, its id and receive time included if it
    // has them.
    return {received, stored};
}

// An entry without a text id is given the id "", and one without a timestamp gets null, so the
// item has the same five or fewer surprises for its reader: its four keys are there in each case.
bj::value to_log_item(const bj::value& stored, const PinnedSet& pinned) {
    std::string id;
    if (const auto* v = member(stored, "id"); v && v->is_string())
        id = v->get_string();
    LogFields extracted = extract_log_fields(stored);
    const bool is_pinned = !pinned.empty() && pinned.contains(id);
    bj::object item;
    // Moves the fields alone; the timestamp in `extracted` is still read below.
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
    TARNWICK_TRY_ASSIGN(const auto context, tab_manager.get_context(tab_id));
    return context.store();
}

// `total` counts the logs held, `matched` those that pass, and `logs` is cut to the limit. Holding
// 1000 logs with 250 matches and a limit of 100 gives 1000, 250 and the first 100.
SearchPage search_logs(const log_store::LogStore& store, std::string_view query,
                       const std::optional<query_engine::FieldFilterMap>& filters,
                       std::uint64_t limit) {
    SearchPage page;
    if (query.empty() && !filters) {
        // Nothing to test, so the limit goes into the read itself and the logs beyond the page are
        // not collected just to be thrown away.
        log_store::LogRange range = store.get_range(std::nullopt, std::nullopt, limit);
        page.total = page.matched = range.total;
        page.logs = std::move(range.logs);
        return page;
    }
    page.total = store.len();
    page.logs = query_engine::filter_store(store, query_engine::normalize_query_text(query),
                                           query_engine::kDefaultMessageField,
                                           filters ? &*filters : nullptr);
    // Counted before the cut below; afterwards the size would be that of the page.
    page.matched = page.logs.size();
    // The test also keeps resize from growing a short result with blank entries, and it makes the
    // cast exact, as the limit is then below a size_t.
    if (page.logs.size() > limit)
        page.logs.resize(static_cast<std::size_t>(limit));
    return page;
}

bj::array build_tab_entries(const std::vector<TabInfo>& tabs) {
    bj::array out;
    out.reserve(tabs.size());
    // The index is the place in `tabs`, not in an earlier listing: if the middle one of three tabs
    // was closed and left out, the third gets index 1.
    for (std::size_t i = 0; i < tabs.size(); ++i)
        out.push_back(to_tab_item(tabs[i], i));
    return out;
}

namespace {

bj::value get_tabs_schema() {
    return schema({}, {});
}

// Nothing is listed as required, although a tab must be named: "one of three keys" cannot be put
// into that list, so the descriptions say it and resolve_tab enforces it.
bj::value get_logs_schema() {
    bj::object p;
    p["fromId"] = property("string",
                           "Return logs after this log ID (exclusive). If only fromId is "
                           "specified, returns all logs after it.");
    p["limit"] = property(
        "number", "Maximum number of logs to return (optional, returns all if not specified)");
    add_tab_selector(p, "get logs from");
    p["toId"] = property("string",
                         "Return logs up to this log ID (inclusive). Use with fromId for a range.");
    return schema(std::move(p), {});
}

bj::value query_logs_schema() {
    bj::object filter_props;
    filter_props["field"] =
        property("string", "Field name to filter on (e.g., 'level', 'service', 'status')");
    bj::value values =
        property("array", "Allowed values for this field (logs must match one of these)");
    // property returns a general value, hence as_object to add a key to it.
    values.as_object()["items"] = object_of({{"type", "string"}});
    filter_props["values"] = std::move(values);
    bj::object p;
    bj::value filters = property("array",
                                 "Field-based filters to narrow results. Each filter specifies "
                                 "a field and allowed values.");
    // The schema asks for both keys, but the reader is milder: an element without one of them is
    // skipped and the call goes on.
    filters.as_object()["items"] = schema(std::move(filter_props), {"field", "values"});
    p["filters"] = std::move(filters);
    // The number must follow the fallback in query_logs, where the default is applied.
    p["limit"] = property("number", "Maximum number of matching logs to return (default: 100)");
    p["query"] = property(
        "string",
        "Search query string. Supports: simple text search, quoted phrases (\"exact match\"), "
        "field queries (level:\"error\"), AND/OR operators, negation (NOT term). "
        "Examples: 'error', '\"connection failed\"', 'level:\"error\" AND status=500', "
        "'error AND NOT timeout'");
    add_tab_selector(p, "query logs from");
    return schema(std::move(p), {});
}

bj::value add_pin_schema() {
    bj::object p;
    p["logId"] = property("string", "The ID of the log entry to pin");
    return schema(std::move(p), {"logId"});
}

bj::value add_marker_schema() {
    bj::object p;
    p["color"] = property("string", "Optional color for the marker (e.g., 'red', '#ff0000')");
    p["label"] = property("string", "Optional label for the marker");
    p["logId"] = property("string", "The ID of the log entry to position the marker relative to");
    bj::value position =
        property("string", "Position of the marker relative to the log: 'above' or 'below'");
    position.as_object()["enum"] = bj::array{"above", "below"};
    p["position"] = std::move(position);
    add_tab_selector(p, "add marker to");
    // Matches the two parameters whose absence add_marker reports by name.
    return schema(std::move(p), {"logId", "position"});
}

bj::value get_pins_schema() {
    bj::object p;
    add_tab_selector(p, "get pins from");
    return schema(std::move(p), {});
}

bj::value get_markers_schema() {
    bj::object p;
    add_tab_selector(p, "get markers from");
    return schema(std::move(p), {});
}

/// Whether a tool runs without any arguments given (an empty object is some).
enum class WithoutArguments : std::uint8_t { Run, Refuse };

/// One tool: what agents see of it and what runs it.
struct ToolDefinition {
    std::string_view name;
    std::string_view description;
    // A function and not a value, since the table is constexpr while a schema is built at run
    // time, anew for each listing.
    bj::value (*input_schema)();
    WithoutArguments without_arguments;
    Result<std::string> (*run)(ToolCall& call);
};

/// Reads a tool's arguments into its record and runs its body; a body that
/// answers with a value has it written after the caller's envelope.
template <class Arguments, auto Body>
Result<std::string> run_with(ToolCall& call) {
    // Kept as a local because the body takes the record by reference and may hold views into it
    // while it runs.
    const Arguments args = read_arguments<Arguments>(call.arguments ? &*call.arguments : nullptr);
    // The body's return type picks the branch at compile time, so a new body needs no flag in the
    // table: returning text means that it has already written the prefix.
    if constexpr (std::is_same_v<decltype(Body(args, call)), Result<std::string>>) {
        return Body(args, call);
    } else {
        TARNWICK_TRY_ASSIGN(const bj::value result, Body(args, call));
        return answer_text(result, std::move(call.prefix));
    }
}

// The order here is the order agents see, and the name is the key for call_tool, where the first
// match wins, so names must be unique. A new tool needs an argument record, a body, a schema
// function and a row.
constexpr ToolDefinition kTools[] = {
    {"get_tabs",
     "Get all open log viewer tabs with their information including ID, name, log count, and "
     "sources",
     get_tabs_schema, WithoutArguments::Run, run_with<NoArguments, get_tabs>},
    {"get_logs",
     "Get logs from a specific tab. Specify either tabId, tabIndex, or tabName. Use fromId/toId "
     "for cursor-based pagination.",
     get_logs_schema, WithoutArguments::Run, run_with<LogPageArguments, get_logs>},
    {"query_logs",
     "Search and filter logs using a query string. Supports text search and field-based "
     "filtering. Returns matching logs.",
     query_logs_schema, WithoutArguments::Run, run_with<LogQueryArguments, query_logs>},
    {"add_pin", "Pin a log entry by its ID. Pinned logs are preserved when clearing logs.",
     add_pin_schema, WithoutArguments::Refuse, run_with<PinArguments, add_pin>},
    {"add_marker",
     "Add a visual marker/separator in the log view. Specify either tabId, tabIndex, or tabName.",
     add_marker_schema, WithoutArguments::Refuse, run_with<MarkerArguments, add_marker>},
    {"get_pins", "Get all pinned log IDs for a tab. Specify either tabId, tabIndex, or tabName.",
     get_pins_schema, WithoutArguments::Run, run_with<TabSelector, get_pins>},
    {"get_markers", "Get all markers for a tab. Specify either tabId, tabIndex, or tabName.",
     get_markers_schema, WithoutArguments::Run, run_with<TabSelector, get_markers>},
};

}  // namespace

std::vector<protocol::Tool> get_available_tools() {
    std::vector<protocol::Tool> tools;
    tools.reserve(std::size(kTools));
    for (const ToolDefinition& tool : kTools)
        tools.push_back(
            {std::string(tool.name), std::string(tool.description), tool.input_schema()});
    return tools;
}

Result<std::string> call_tool(std::string_view name, const std::optional<bj::value>& arguments,
                              const tabs::TabManager& tab_manager, log_store::LogStore& log_store,
                              std::string prefix) {
    const auto* tool = std::find_if(std::begin(kTools), std::end(kTools),
                                    [&](const ToolDefinition& t) { return t.name == name; });
    if (tool == std::end(kTools))
        return Err{"Unknown tool: " + std::string(name)};
    // Tests for absent arguments only. add_pin without any gets "Missing arguments", while an
    // empty object passes and gets "Missing 'logId' parameter" from the body; get_logs without any
    // runs and fails in resolve_tab.
    if (!arguments && tool->without_arguments == WithoutArguments::Refuse)
        return Err{"Missing arguments"};
    ToolCall call{arguments, tab_manager, log_store, std::move(prefix)};
    return tool->run(call);
}

}  // namespace tarnwick::mcp::tools
