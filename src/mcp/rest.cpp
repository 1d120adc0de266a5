/*
 * Answers the HTTP requests under "/api" with JSON drawn from the tab manager and the log stores.
 * A request enters through the handler made by create_api_router, and route splits its path and
 * picks one function by segments and method. A function for one tab reads any query or body first,
 * then settles the tab with find_tab, then fetches its data and writes the reply with ObjectText.
 * The helpers that can refuse a request hand back a finished http::Response as their error, which
 * the caller returns unchanged. Nothing is kept here between requests; the state lives in the
 * shared McpServerState.
 */
#include "mcp/rest.hpp"

#include <charconv>
#include <map>

#include "event/payloads.hpp"
#include "mcp/server.hpp"
#include "mcp/tools.hpp"
#include "query_engine/log_filter.hpp"
#include "tabs/manager.hpp"
#include "util/record.hpp"
#include "util/utf8.hpp"
#include "util/value_reader.hpp"

namespace tarnwick::mcp::rest {

namespace bj = boost::json;
using server::McpServerState;

namespace {

struct AddPinBody {
    std::string log_id;
};

struct AddMarkerBody {
    std::string log_id;
    // Read as free text, so a wrong word is answered with 400 by add_marker rather than with 422
    // by read_body.
    std::string position;
    // When this holds no value, add_marker uses "Marker"; an empty string given by the client is
    // kept as it is.
    std::optional<std::string> label;
    std::optional<std::string> color;
};

}  // namespace
}  // namespace tarnwick::mcp::rest

// The rest namespace is closed before this and reopened afterwards because a template can only be
// specialized from a namespace that encloses its own. The specialization also has to come before
// read_body<AddPinBody> is instantiated.
template <>
struct tarnwick::json::Record<tarnwick::mcp::rest::AddPinBody> {
    using T = tarnwick::mcp::rest::AddPinBody;
    static constexpr std::string_view name = "AddPinBody";
    static constexpr auto fields = std::make_tuple(field("logId", &T::log_id));
};

template <>
struct tarnwick::json::Record<tarnwick::mcp::rest::AddMarkerBody> {
    using T = tarnwick::mcp::rest::AddMarkerBody;
    static constexpr std::string_view name = "AddMarkerBody";
    // Each JSON key is paired with its struct member here, so changing a string changes the API
    // while renaming a member does not.
    static constexpr auto fields =
        std::make_tuple(field("logId", &T::log_id), field("position", &T::position),
                        field("label", &T::label), field("color", &T::color));
};

namespace tarnwick::mcp::rest {

namespace {

// Every JSON body of this router, the error bodies of api_error included, gets its status here.
// The plain-text refusals and the empty 404 and 405 replies do not pass through.
http::Response reply(unsigned status, std::string json_text) {
    http::Response r = http::Response::json(std::move(json_text));
    r.status = status;
    return r;
}

/// Writes an object with its members in the order given.
class ObjectText {
  public:
    // Key and value go straight into the writer's text, so no JSON tree is built for them; raw is
    // for parts that already are a bj::value.
    template <class T>
    ObjectText& member(std::string_view key, const T& value) {
        object_.writer().key(key);
        json::write(object_.writer(), value);
        return *this;
    }
    ObjectText& raw(std::string_view key, const bj::value& value) {
        object_.writer().key(key);
        object_.writer().value(value);
        return *this;
    }
    ObjectText& logs(std::string_view key, std::span<const log_store::LogRef> logs,
                     const tools::PinnedSet& pinned) {
        std::string& text = object_.writer().out();
        // Room for all the records is reserved in one step, which spares repeated reallocation on
        // a large page. The hint is added to the current size because reserve takes a total: with
        // 120 bytes written and a hint of 5000 it asks for 5120.
        text.reserve(text.size() + tools::log_records_size_hint(logs));
        object_.writer().key(key);
        tools::write_log_records(object_.writer(), logs, pinned);
        return *this;
    }
    std::string done() { return object_.done(); }

  private:
    json::ObjectText object_;
};

// Refusals of a query are plain text, unlike the JSON bodies of api_error. Both read_query and
// integer_member use this, which keeps the prefix the same.
http::Response query_refusal(const std::string& reason) {
    return http::Response::text(400, "Failed to deserialize query string: " + reason);
}

/// The listed keys of a form-encoded query; a listed key given twice is refused.
Result<std::map<std::string, std::string>, http::Response> read_query(
    std::string_view query, std::initializer_list<std::string_view> keys) {
    std::map<std::string, std::string> out;
    // Each turn takes one pair off the front. "limit=5&&tabName=a" gives "limit=5", an empty pair
    // that is skipped, and "tabName=a"; no '&' follows the last pair, so the query becomes empty
    // and the loop ends.
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (pair.empty())
            continue;
        const auto eq = pair.find('=');
        // The key is decoded before it is compared, so an escaped spelling of a listed key counts
        // as that key. Without '=' eq is npos, and the whole pair is the key.
        std::string key = http::form_decode(pair.substr(0, eq));
        // Unlisted keys are passed over before their values are looked at, so bad UTF-8 or repeats
        // in them do not refuse the request.
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            continue;
        std::string value =
            eq == std::string_view::npos ? std::string{} : http::form_decode(pair.substr(eq + 1));
        if (!utf8::is_valid(value))
            return Err{query_refusal("invalid UTF-8 in `" + key + "`")};
        // This has to be tested before emplace, which would keep the first value and silently drop
        // the second.
        if (out.contains(key))
            return Err{query_refusal("duplicate field `" + key + "`")};
        out.emplace(std::move(key), std::move(value));
    }
    return out;
}

// An absent key gives an empty optional, while a key that is present with an empty value is an
// error.
Result<std::optional<std::uint64_t>, http::Response> integer_member(
    const std::map<std::string, std::string>& q, const std::string& key) {
    auto it = q.find(key);
    if (it == q.end())
        return std::optional<std::uint64_t>{};
    std::uint64_t n = 0;
    const auto& text = it->second;
    // from_chars takes no leading space or plus sign, and no minus for an unsigned type, and stops
    // at the first character that is not a digit. So "12" passes, "12x" fails because end falls
    // short of the text's end, and 18446744073709551616, one past the 64-bit maximum, fails
    // through ec.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size())
        return Err{query_refusal("invalid value for `" + key +
                                 "`: expected a non-negative integer, found \"" + text + "\"")};
    return std::optional<std::uint64_t>(n);
}

std::optional<std::string> text_member(const std::map<std::string, std::string>& q,
                                       const std::string& key) {
    auto it = q.find(key);
    if (it == q.end())
        return std::nullopt;
    return it->second;
}

// Both members may be set, and find_tab then goes by the index. With neither set, as in the {}
// passed by the add and remove functions, the path's id decides.
struct TabSelection {
    std::optional<std::uint64_t> tab_index;
    std::optional<std::string> tab_name;
};

/// The tab of a route: the query's "tabIndex", else its "tabName", else the path's id.
Result<std::string, http::Response> find_tab(const McpServerState& state,
                                             const std::string& path_tab_id,
                                             const TabSelection& selection) {
    tools::TabSelector selector;
    // Exactly one field of the selector is filled, so a tabIndex or tabName replaces the path's id
    // completely: for "/api/tabs/a/logs?tabIndex=2" index 2 is looked up and "a" plays no part.
    if (selection.tab_index)
        selector.tab_index = *selection.tab_index;
    else if (selection.tab_name)
        selector.tab_name = *selection.tab_name;
    else
        selector.tab_id = path_tab_id;
    auto id = tools::resolve_tab(selector, state.tab_manager);
    if (!id)
        return Err{api_error(404, std::move(id).error(), "NOT_FOUND")};
    // The resolved id is checked against the tab manager as well, so callers go on only with an id
    // that named a tab at this moment.
    if (!state.tab_manager.has_tab(*id))
        return Err{api_error(404, "Tab not found: " + *id, "NOT_FOUND")};
    return std::move(*id);
}

Result<TabSelection, http::Response> tab_selection(const std::map<std::string, std::string>& q) {
    // A malformed tabIndex is refused even when a usable tabName stands beside it.
    TARNWICK_TRY_ASSIGN(auto index, integer_member(q, "tabIndex"));
    return TabSelection{index, text_member(q, "tabName")};
}

http::Response internal_error(const std::string& text) {
    return api_error(500, text, "INTERNAL_ERROR");
}

// Refuses in three stages: 415 for the content type, 400 for text that does not parse as JSON, and
// 422 for JSON that does not fit Body.
template <class Body>
Result<Body, http::Response> read_body(const http::Request& req) {
    if (!http::is_json_content_type(req.content_type))
        return Err{
            http::Response::text(415, "Expected request with `Content-Type: application/json`")};
    auto node = json::parse_node(req.body, json::TrailingText::Ignore);
    if (!node)
        return Err{http::Response::text(
            400, "Failed to parse the request body as JSON: " +
                     json::ReadError(node.error().message, node.error().position).text())};
    auto body = json::read<Body>(*node);
    if (!body)
        return Err{
            http::Response::text(422, "Failed to deserialize the JSON body into the target type: " +
                                          body.error().text_with_path())};
    return std::move(*body);
}

// Expects an id from find_tab. An error after that point is answered with 500 and not 404, and the
// same holds for store_of.
Result<tools::PinnedSet, http::Response> pinned_of(const McpServerState& state,
                                                   const std::string& tab_id) {
    auto pinned = tools::pinned_set(state.tab_manager, tab_id);
    if (!pinned)
        return Err{internal_error(std::move(pinned).error())};
    return std::move(*pinned);
}

Result<log_store::LogStore, http::Response> store_of(const McpServerState& state,
                                                     const std::string& tab_id) {
    auto store = tools::tab_store(state.tab_manager, tab_id);
    if (!store)
        return Err{internal_error(std::move(store).error())};
    return std::move(*store);
}

// `lhs` is a declaration, as in TARNWICK_TRY_ASSIGN: in parentheses it would declare nothing.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define TARNWICK_TRY_REPLY(lhs, expr)                                \
    auto&& TARNWICK_CONCAT(reply_, __LINE__) = (expr);               \
    if (!TARNWICK_CONCAT(reply_, __LINE__))                          \
        return std::move(TARNWICK_CONCAT(reply_, __LINE__)).error(); \
    lhs = std::move(*TARNWICK_CONCAT(reply_, __LINE__))
// NOLINTEND(bugprone-macro-parentheses)

http::Response get_tabs(const McpServerState& state) {
    const auto infos = tools::get_all_tabs_info(state.tab_manager);
    return reply(200, ObjectText()
                          .raw("tabs", tools::build_tab_entries(infos))
                          .member("count", infos.size())
                          .done());
}

http::Response get_logs(const McpServerState& state, const std::string& path_tab_id,
                        std::string_view query) {
    // Each TARNWICK_TRY_REPLY either declares its value or returns the refusal from this function,
    // so the order of these lines decides the reply: a bad limit on an unknown tab gives 400, not
    // 404.
    TARNWICK_TRY_REPLY(auto q,
                       read_query(query, {"limit", "fromId", "toId", "tabIndex", "tabName"}));
    TARNWICK_TRY_REPLY(auto limit, integer_member(q, "limit"));
    TARNWICK_TRY_REPLY(auto selection, tab_selection(q));
    const auto from_id = text_member(q, "fromId");
    const auto to_id = text_member(q, "toId");
    TARNWICK_TRY_REPLY(auto tab_id, find_tab(state, path_tab_id, selection));
    TARNWICK_TRY_REPLY(auto pinned, pinned_of(state, tab_id));
    TARNWICK_TRY_REPLY(auto store, store_of(state, tab_id));
    // The limit is passed on as an optional, so a request without one is left to get_range;
    // search_logs fills in a number itself.
    const log_store::LogRange range = store.get_range(from_id, to_id, limit);
    return reply(200, ObjectText()
                          .member("tabId", tab_id)
                          .member("totalCount", range.total)
                          .member("returnedCount", range.logs.size())
                          .member("hasMore", range.has_more)
                          .logs("logs", range.logs, pinned)
                          .done());
}

// Text that does not parse as JSON gives the same empty optional as a request without filters, so
// the search goes on and no error is sent.
std::optional<query_engine::FieldFilterMap> filters_from_text(
    const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    boost::system::error_code ec;
    const bj::value parsed = json::parse_value(*text, ec);
    if (ec)
        return std::nullopt;
    return tools::field_filters_from(&parsed);
}

http::Response search_logs(const McpServerState& state, const std::string& path_tab_id,
                           std::string_view query) {
    TARNWICK_TRY_REPLY(auto q, read_query(query, {"q", "filters", "limit", "tabIndex", "tabName"}));
    TARNWICK_TRY_REPLY(auto limit, integer_member(q, "limit"));
    TARNWICK_TRY_REPLY(auto selection, tab_selection(q));
    TARNWICK_TRY_REPLY(auto tab_id, find_tab(state, path_tab_id, selection));
    // raw_q stays a named variable because the view handed to trim points into it. A missing q is
    // searched as empty text, and "query" in the reply echoes the trimmed text rather than what
    // was sent.
    const auto raw_q = text_member(q, "q");
    const std::string text(utf8::trim(raw_q ? std::string_view(*raw_q) : std::string_view{}));
    const auto filters = filters_from_text(text_member(q, "filters"));
    TARNWICK_TRY_REPLY(auto pinned, pinned_of(state, tab_id));
    TARNWICK_TRY_REPLY(auto store, store_of(state, tab_id));
    // The page size is 100 when limit is absent; an explicit limit of 0 is passed on as 0.
    const tools::SearchPage page = tools::search_logs(store, text, filters, limit.value_or(100));
    return reply(200, ObjectText()
                          .member("tabId", tab_id)
                          .member("query", text)
                          .member("totalCount", page.total)
                          .member("matchedCount", page.matched)
                          .member("returnedCount", page.logs.size())
                          .logs("logs", page.logs, pinned)
                          .done());
}

http::Response get_pins(const McpServerState& state, const std::string& path_tab_id,
                        std::string_view query) {
    TARNWICK_TRY_REPLY(auto q, read_query(query, {"tabIndex", "tabName"}));
    TARNWICK_TRY_REPLY(auto selection, tab_selection(q));
    TARNWICK_TRY_REPLY(auto tab_id, find_tab(state, path_tab_id, selection));
    auto ids = state.tab_manager.get_pinned_ids(tab_id);
    if (!ids)
        return internal_error(std::move(ids).error());
    return reply(200, ObjectText()
                          .member("tabId", tab_id)
                          .member("pinnedIds", *ids)
                          .member("count", ids->size())
                          .done());
}

/// Pins (`pin` true) or unpins a log of a tab, leaving it as asked even when
/// another request changed it between the test and the toggle.
Result<void, http::Response> set_pin(const McpServerState& state, const std::string& tab_id,
                                     const std::string& log_id, bool pin) {
    TARNWICK_TRY_ASSIGN(const auto pinned, pinned_of(state, tab_id));
    // The toggle flips whatever state it finds, so it is called only when the present state
    // differs from the wanted one.
    if (pinned.contains(log_id) == pin)
        return ok;
    auto now = state.tab_manager.toggle_pin(tab_id, log_id);
    if (!now)
        return Err{internal_error(std::move(now).error())};
    // toggle_pin gives the new state. Say pin is true and the log was seen unpinned, but another
    // request pins it first: the toggle then unpins it and gives false, and the second toggle pins
    // it again.
    if (*now != pin) {
        auto again = state.tab_manager.toggle_pin(tab_id, log_id);
        if (!again)
            return Err{internal_error(std::move(again).error())};
    }
    return ok;
}

http::Response add_pin(const McpServerState& state, const std::string& path_tab_id,
                       const http::Request& req) {
    // The body is read before the tab is looked up, so a malformed body is refused as such even
    // for an unknown tab.
    TARNWICK_TRY_REPLY(auto body, read_body<AddPinBody>(req));
    // With an empty selection, tabIndex and tabName in the query have no effect on this route.
    TARNWICK_TRY_REPLY(auto tab_id, find_tab(state, path_tab_id, {}));
    auto changed = set_pin(state, tab_id, body.log_id, true);
    if (!changed)
        return std::move(changed).error();
    // A log that was already pinned gets the same 201, since set_pin then returns ok without a
    // toggle.
    return reply(201, ObjectText().member("logId", body.log_id).member("pinned", true).done());
}

http::Response remove_pin(const McpServerState& state, const std::string& path_tab_id,
                          const std::string& log_id) {
    TARNWICK_TRY_REPLY(auto tab_id, find_tab(state, path_tab_id, {}));
    // Unpinning a log that is not pinned also succeeds, so a repeated DELETE gets the same 200
    // while the tab exists.
    auto changed = set_pin(state, tab_id, log_id, false);
    if (!changed)
        return std::move(changed).error();
    return reply(200, ObjectText().member("success", true).done());
}

http::Response get_markers(const McpServerState& state, const std::string& path_tab_id,
                           std::string_view query) {
    TARNWICK_TRY_REPLY(auto q, read_query(query, {"tabIndex", "tabName"}));
    TARNWICK_TRY_REPLY(auto selection, tab_selection(q));
    TARNWICK_TRY_REPLY(auto tab_id, find_tab(state, path_tab_id, selection));
    auto context = state.tab_manager.get_context(tab_id);
    if (!context)
        return internal_error(std::move(context).error());
    // Taken once into a local, so that "markers" and "count" describe the same list.
    const auto markers = context->list_markers();
    return reply(200, ObjectText()
                          .member("tabId", tab_id)
                          .member("markers", markers)
                          .member("count", markers.size())
                          .done());
}

http::Response add_marker(const McpServerState& state, const std::string& path_tab_id,
                          const http::Request& req) {
    TARNWICK_TRY_REPLY(auto body, read_body<AddMarkerBody>(req));
    TARNWICK_TRY_REPLY(auto tab_id, find_tab(state, path_tab_id, {}));
    // Tested after the tab lookup, so an unknown tab is answered with 404 even when the position
    // is wrong too.
    if (body.position != "above" && body.position != "below")
        return api_error(400, "Position must be 'above' or 'below'", "BAD_REQUEST");
    // The tab manager is told which log the marker comes after, so "above" has to be turned into
    // "after the previous log". With logs a, b, c, below b gives after = b, while above b asks the
    // store for the id before b, which is a. Only "above" needs the store.
    std::optional<std::string> after;
    if (body.position == "below") {
        after = body.log_id;
    } else {
        auto store = store_of(state, tab_id);
        if (!store)
            return std::move(store).error();
        after = store->id_before(body.log_id);
    }
    auto marker_id =
        state.tab_manager.add_marker(tab_id, body.label.value_or("Marker"), after, body.color);
    if (!marker_id)
        return internal_error(std::move(marker_id).error());
    return reply(201, ObjectText().member("markerId", *marker_id).member("tabId", tab_id).done());
}

http::Response remove_marker(const McpServerState& state, const std::string& path_tab_id,
                             const std::string& marker_id) {
    TARNWICK_TRY_REPLY(auto tab_id, find_tab(state, path_tab_id, {}));
    auto context = state.tab_manager.get_context(tab_id);
    if (!context)
        return internal_error(std::move(context).error());
    auto removed = context->remove_marker(marker_id);
    if (!removed)
        return internal_error(std::move(removed).error());
    return reply(200, ObjectText().member("success", true).done());
}

#undef TARNWICK_TRY_REPLY

/// Percent-decodes a path segment ("+" stays as it is); nothing when the
/// result is not UTF-8 text.
std::optional<std::string> decode_segment(std::string_view segment) {
    std::string out = http::percent_decode(segment, http::Plus::AsIs);
    if (!utf8::is_valid(out))
        return std::nullopt;
    return out;
}

http::Response route(const McpServerState& state, const http::Request& req) {
    // The path must begin with "/api"; substr would throw std::out_of_range on one shorter than
    // four characters. "/api" alone leaves nothing and ends in 404, and "/apix" leaves "x", which
    // the loop turns away for lack of a slash.
    std::string_view rest = std::string_view(req.path).substr(4);  // after "/api"
    std::vector<std::string_view> raw;
    // The path is split before anything is decoded, so an escaped slash stays inside its segment:
    // "/tabs/a%2Fb/logs" has three segments, the second decoding to "a/b". A slash at the end adds
    // an empty segment, so "/tabs/" has two and falls through to the last 404.
    while (!rest.empty()) {
        if (rest.front() != '/')
            return http::Response::empty(404);
        rest.remove_prefix(1);
        const auto slash = rest.find('/');
        raw.push_back(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    }
    if (raw.empty() || raw[0] != "tabs")
        return http::Response::empty(404);
    const std::string& m = req.method;
    // A known path asked for with a method it does not take gives 405, here and below; this
    // function keeps 404 for paths that match nothing.
    if (raw.size() == 1)
        return m == "GET" ? get_tabs(state) : http::Response::empty(405);
    std::vector<std::string> seg;
    // All segments are decoded before matching, so one that is not valid UTF-8 gives 400 even
    // where no route would match.
    for (auto s : raw) {
        auto decoded = decode_segment(s);
        if (!decoded)
            return http::Response::text(400, "Invalid URL: cannot parse path parameter");
        seg.push_back(std::move(*decoded));
    }
    // The checks above leave at least two segments, so seg[1] exists.
    const std::string& tab = seg[1];
    if (seg.size() == 3 && seg[2] == "logs")
        return m == "GET" ? get_logs(state, tab, req.query) : http::Response::empty(405);
    if (seg.size() == 4 && seg[2] == "logs" && seg[3] == "search")
        return m == "GET" ? search_logs(state, tab, req.query) : http::Response::empty(405);
    if (seg.size() == 3 && seg[2] == "pins") {
        if (m == "GET")
            return get_pins(state, tab, req.query);
        if (m == "POST")
            return add_pin(state, tab, req);
        return http::Response::empty(405);
    }
    if (seg.size() == 4 && seg[2] == "pins")
        return m == "DELETE" ? remove_pin(state, tab, seg[3]) : http::Response::empty(405);
    if (seg.size() == 3 && seg[2] == "markers") {
        if (m == "GET")
            return get_markers(state, tab, req.query);
        if (m == "POST")
            return add_marker(state, tab, req);
        return http::Response::empty(405);
    }
    if (seg.size() == 4 && seg[2] == "markers")
        return m == "DELETE" ? remove_marker(state, tab, seg[3]) : http::Response::empty(405);
    return http::Response::empty(404);
}

// The state and the request are taken by value so that they live in the coroutine frame;
// references could dangle once the handler has returned. route itself never suspends, so its own
// references stay valid throughout.
runtime::Task<http::Reply> answer(std::shared_ptr<McpServerState> state, http::Request req) {
    co_return route(*state, req);
}

}  // namespace

http::Response api_error(unsigned status, const std::string& text, std::string_view code) {
    return reply(status,
                 ObjectText().member("error", text).member("code", std::string(code)).done());
}

http::Handler create_api_router(std::shared_ptr<McpServerState> state) {
    // The captured pointer is copied into each call, so a request in progress keeps the state
    // alive even if the handler is destroyed.
    return [state = std::move(state)](http::Request req) { return answer(state, std::move(req)); };
}

}  // namespace tarnwick::mcp::rest
