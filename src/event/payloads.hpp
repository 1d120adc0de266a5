#pragma once
// The typed event payloads of the tabs: markers, field aggregations and
// window updates. Every key is always written, in declared order; an absent
// value is null.

#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "event/joined_payload.hpp"
#include "log_store.hpp"
#include "util/record.hpp"

namespace tarnwick::event {

struct TabMarker {
    std::string id;
    std::string label;
    std::string created_at;
    std::optional<std::string> color;
    std::optional<std::string> inserted_after_log_id;
    bool operator==(const TabMarker&) const = default;
};

/// Field name to its value summaries ({"count", "value"} objects).
using AggregatedFields = std::unordered_map<std::string, std::vector<boost::json::value>>;

struct FieldsAggregated {
    std::optional<std::string> tab_id;
    AggregatedFields fields;
};

struct TabWindowUpdated {
    std::string tab_id;
    log_store::WindowedLogs window;
    std::vector<std::string> pinned_ids;
    std::vector<TabMarker> markers;
    std::uint64_t unfiltered_total = 0;
};

inline constexpr std::string_view kTabWindowUpdated = "tab-window-updated";
/// The entry text one "tab-window-updated" carries at most: the newest
/// entries of the window that fit (never fewer than one). A full store holds
/// up to a gigabyte of text, which a window in one event would hand to the
/// web view whole, and to every page again for each update.
inline constexpr std::uint64_t kWindowTextBudget = std::uint64_t{64} << 20;
inline constexpr std::string_view kFieldsAggregated = "fields-aggregated";

}  // namespace tarnwick::event

namespace tarnwick::json {

template <>
struct Record<event::TabMarker> {
    using M = event::TabMarker;
    static constexpr std::string_view name = "TabMarker";
    static constexpr auto fields = std::make_tuple(
        field("id", &M::id), field("label", &M::label), field("createdAt", &M::created_at),
        field("color", &M::color), field("insertedAfterLogId", &M::inserted_after_log_id));
};

template <>
struct Codec<log_store::WindowedLogs> {
    static void write(Writer& w, const log_store::WindowedLogs& v) { v.write(w); }
};

template <>
struct Codec<event::FieldsAggregated> {
    static void write(Writer& w, const event::FieldsAggregated& v) {
        w.begin_object();
        w.key("tabId");
        if (v.tab_id)
            w.string(*v.tab_id);
        else
            w.null();
        w.key("fields");
        w.begin_object();
        for (const auto& [name, summaries] : v.fields) {
            w.key(name);
            w.begin_array();
            for (const auto& s : summaries)
                w.value(s);
            w.end_array();
        }
        w.end_object();
        w.end_object();
    }
};

template <>
struct Codec<event::TabWindowUpdated> {
    static void write(Writer& w, const event::TabWindowUpdated& v) {
        w.begin_object();
        w.key("tabId");
        w.string(v.tab_id);
        w.key("window");
        v.window.write(w);
        w.key("pinnedIds");
        Codec<std::vector<std::string>>::write(w, v.pinned_ids);
        w.key("markers");
        Codec<std::vector<event::TabMarker>>::write(w, v.markers);
        w.key("unfilteredTotal");
        w.uint64(v.unfiltered_total);
        w.end_object();
    }
};

}  // namespace tarnwick::json

namespace tarnwick::event {

/// The payload as compact JSON text, sized up front for big windows.
std::string to_payload_text(const TabWindowUpdated& update);
/// The same text as parts keyed by the tab's id: the texts of the window's
/// entries that the last window of `texts` showed are shared, only the
/// others are written.
JoinedPayloadRef to_joined_payload(TabWindowUpdated update, EntryTexts& texts);
/// The same with every entry's text written.
JoinedPayloadRef to_joined_payload(TabWindowUpdated update);

}  // namespace tarnwick::event
