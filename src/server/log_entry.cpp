/*
 * Turns one received text line into a log entry and writes entries back out as tagged JSON.
 * parse_line trims the line, tries it as one JSON value, undoes one level of quoting and stamps an
 * object that carries no time; LogEntry::parse then copies the trimmed text into a Plain or a Json
 * entry. On the way out, serialize builds the tagged object by copying, into_object moves what it
 * can, and to_json_text prints what serialize built.
 */
#include "server/log_entry.hpp"

#include <cmath>

#include "util/json_writer.hpp"
#include "util/utf8.hpp"
#include "util/value_reader.hpp"

namespace tarnwick::server::log_entry {

namespace {

// Same depth limit as the typed-record reader: deeper lines stay plain text.
std::optional<boost::json::value> read_one_value(std::string_view text,
                                                 const boost::json::storage_ptr& storage) {
    boost::system::error_code ec;
    boost::json::value v = json::parse_value(text, ec, storage, json::kMaxDepth);
    if (ec)
        return std::nullopt;
    return v;
}

// Only the presence of a key counts: {"ts": null} already has a time and is left as it is.
bool has_time_key(const boost::json::object& o) {
    return o.contains("timestamp") || o.contains("ts") || o.contains("@timestamp");
}

void stamp_missing_time(boost::json::object& o, Clock clock) {
    if (has_time_key(o))
        return;
    const auto* date = o.if_contains("date");
    const auto* time = o.if_contains("time");
    if (date && time && date->is_string() && time->is_string()) {
        // The stamp is finished in its own string before the insertion, since adding a key may
        // move the object's members and leave date and time dangling. Date "2024-05-01 " and time
        // "10:00:00" give "2024-05-01T10:00:00", with no offset added.
        std::string stamp(utf8::trim(std::string_view(date->get_string())));
        stamp += 'T';
        stamp += utf8::trim(std::string_view(time->get_string()));
        o["timestamp"] = stamp;
    } else if (!time) {
        // The clock is used only when there is no "time" key. A "time" without a usable "date"
        // beside it leaves the object unstamped.
        o["timestamp"] = format_utc_offset(clock());
    }
}

}  // namespace

std::string format_utc_offset(Timestamp t) {
    std::string text;
    append_utc_offset(text, t);
    return text;
}

void append_utc_offset(std::string& out, Timestamp t) {
    const std::size_t start = out.size();
    append_rfc3339(out, t);
    // The size test keeps a Z that already ended the caller's text from being taken for the
    // suffix. "2024-05-01T10:00:00Z" becomes "2024-05-01T10:00:00+00:00".
    if (out.size() > start && out.back() == 'Z') {
        out.pop_back();
        out += "+00:00";
    }
}

LogEntry LogEntry::parse(std::string_view line, Clock clock) {
    return parse(line, {}, clock);
}

ParsedLine parse_line(std::string_view line, boost::json::storage_ptr storage, Clock clock) {
    // The text is a view into line, so the result must not outlive the caller's buffer.
    ParsedLine out{utf8::trim_end(line), std::nullopt};
    out.value = read_one_value(out.text, storage);
    if (!out.value)
        return out;
    auto& value = *out.value;
    if (value.is_string()) {
        // Only one level of quoting is undone: a string inside stays a string.
        if (auto inner = read_one_value(std::string_view(value.get_string()), storage))
            value = std::move(*inner);
    }
    // Comes after the unquoting, so an object that arrived as a quoted string is stamped too. The
    // stamp goes into the value alone; the text stays as received.
    if (value.is_object())
        stamp_missing_time(value.get_object(), clock);
    return out;
}

LogEntry LogEntry::parse(std::string_view line, boost::json::storage_ptr storage, Clock clock) {
    ParsedLine parsed = parse_line(line, std::move(storage), clock);
    if (!parsed.value)
        return Plain{std::string(parsed.text)};
    // Copying the text here lets the entry outlive the line it was read from.
    return Json{std::string(parsed.text), std::move(*parsed.value)};
}

boost::json::object LogEntry::serialize() const {
    boost::json::object out;
    std::visit(
        [&](const auto& alt) {
            using A = std::decay_t<decltype(alt)>;
            if constexpr (std::is_same_v<A, Raw>) {
                out["Raw"] = alt.text;
            } else if constexpr (std::is_same_v<A, Plain>) {
                out["Plain"] = alt.text;
            } else if constexpr (std::is_same_v<A, Json>) {
                boost::json::object body;
                body["raw"] = alt.raw;
                body["value"] = alt.value;
                out["Json"] = std::move(body);
            } else if constexpr (std::is_same_v<A, Structured>) {
                boost::json::object body;
                body["raw"] = alt.raw;
                body["format"] = alt.format;
                boost::json::object fields;
                for (const auto& [k, v] : alt.fields)
                    fields[k] = v;
                body["fields"] = std::move(fields);
                if (alt.confidence) {
                    // JSON has no NaN or infinity, so such a confidence is written as null, while
                    // an absent one leaves the key out.
                    const double c = static_cast<double>(*alt.confidence);
                    if (std::isfinite(c))
                        body["confidence"] = c;
                    else
                        body["confidence"] = nullptr;
                }
                out["Structured"] = std::move(body);
            } else {
                // This branch takes Multiline, the one alternative not named above. A new
                // alternative in Variant would land here too, so give it a branch of its own.
                boost::json::object body;
                boost::json::array lines;
                lines.reserve(alt.lines.size());
                for (const auto& l : alt.lines)
                    lines.emplace_back(l);
                body["lines"] = std::move(lines);
                if (alt.format)
                    body["format"] = *alt.format;
                out["Multiline"] = std::move(body);
            }
        },
        value);
    return out;
}

// Leaves a Json or Plain entry moved from, so the caller must not read its contents afterwards.
boost::json::object LogEntry::into_object() && {
    if (auto* json = std::get_if<Json>(&value)) {
        // Built in the value's own storage, so nothing is copied.
        boost::json::object body(json->value.storage());
        body.reserve(2);
        body.emplace("raw", std::move(json->raw));
        body.emplace("value", std::move(json->value));
        // Sharing the body's storage lets the next line hand the body over instead of copying it
        // node by node.
        boost::json::object out(body.storage());
        out.emplace("Json", std::move(body));
        return out;
    }
    if (auto* plain = std::get_if<Plain>(&value)) {
        boost::json::object out;
        out.emplace("Plain", std::move(plain->text));
        return out;
    }
    // Raw, Structured and Multiline have no moving branch and are copied.
    return serialize();
}

// The view points into this entry and ends with it, or with the next change to its text.
std::string_view LogEntry::raw_text() const {
    return std::visit(
        [](const auto& alt) -> std::string_view {
            using A = std::decay_t<decltype(alt)>;
            if constexpr (std::is_same_v<A, Raw> || std::is_same_v<A, Plain>)
                return alt.text;
            else if constexpr (std::is_same_v<A, Json> || std::is_same_v<A, Structured>)
                return alt.raw;
            else
                return alt.lines.empty() ? std::string_view() : std::string_view(alt.lines.front());
        },
        value);
}

std::string LogEntry::to_json_text() const {
    return json::to_text(boost::json::value(serialize()));
}

}  // namespace tarnwick::server::log_entry
