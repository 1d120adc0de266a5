#include "mcp/log_records.hpp"

#include <optional>
#include <string_view>

namespace tarnwick::mcp::tools {

namespace {

// A stored text is compact JSON from the one writer: no white space outside
// strings, each key once, strings escaped the one way the writer escapes. A
// JSON value is therefore found by its first byte, and a key with no escapes
// in it compares as it stands.
using Text = std::string_view;

/// Past the value that starts at `p`.
const char* value_end(const char* p, const char* end) {
    if (p >= end)
        return end;
    if (*p == '"')
        return json::string_end(p, end);
    if (*p == '{' || *p == '[') {
        int depth = 0;
        while (p < end) {
            const char c = *p;
            if (c == '"') {
                p = json::string_end(p, end);
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0)
                    return p + 1;
            }
            ++p;
        }
        return end;
    }
    while (p < end && *p != ',' && *p != '}' && *p != ']')
        ++p;
    return p;
}

bool is_string(Text v) {
    return !v.empty() && v.front() == '"';
}

/// Calls `visit(key, value)` for each member of an object text (the key as
/// written, without its quotes) until it returns false; nothing for a value
/// that is not an object.
template <class Visit>
void for_each_member(Text object, Visit&& visit) {
    const char* p = object.data();
    const char* const end = p + object.size();
    if (p == end || *p != '{')
        return;
    ++p;
    while (p < end && *p == '"') {
        const char* key_end = json::string_end(p, end);
        const Text key(p + 1, static_cast<std::size_t>(key_end - p - 2));
        p = key_end + 1;  // past the colon
        const char* v_end = value_end(p, end);
        if (!visit(key, Text(p, static_cast<std::size_t>(v_end - p))))
            return;
        p = v_end;
        if (p == end || *p != ',')
            return;
        ++p;
    }
}

/// Calls `visit(element)` for each element of an array text.
template <class Visit>
void for_each_element(Text array, Visit&& visit) {
    const char* p = array.data();
    const char* const end = p + array.size();
    if (p == end || *p != '[')
        return;
    ++p;
    while (p < end && *p != ']') {
        const char* v_end = value_end(p, end);
        visit(Text(p, static_cast<std::size_t>(v_end - p)));
        p = v_end;
        if (p == end || *p != ',')
            return;
        ++p;
    }
}

std::optional<Text> member(Text object, Text key) {
    std::optional<Text> found;
    for_each_member(object, [&](Text k, Text v) {
        if (k != key)
            return true;
        found = v;
        return false;
    });
    return found;
}

/// The log's own "timestamp" (else "time") when it is text; else `received`.
std::optional<Text> own_timestamp(Text fields, std::optional<Text> received) {
    std::optional<Text> chosen = member(fields, "timestamp");
    if (!chosen)
        chosen = member(fields, "time");
    if (chosen && is_string(*chosen))
        return chosen;
    return received;
}

enum class FieldsForm : std::uint8_t { Value, Message };

struct Projection {
    std::string text;  // the stored text, which the views below point into
    FieldsForm form = FieldsForm::Value;
    Text fields;                    // the value, or the message as a quoted string
    std::optional<Text> timestamp;  // quoted
    std::string joined;             // the message of joined lines
};

/// What the record takes from the stored text (the rules of
/// `extract_log_fields`, on text).
void project(const log_store::LogRecord& log, Projection& out) {
    out.text.clear();
    log.write_json(out.text);
    const Text text = out.text;
    if (!log.holds_object()) {
        out.fields = member(text, "value").value_or("null");
        return;
    }
    std::optional<Text> json, plain, structured, multiline, received;
    for_each_member(text, [&](Text k, Text v) {
        if (k == "Json")
            json = v;
        else if (k == "Plain")
            plain = v;
        else if (k == "Structured")
            structured = v;
        else if (k == "Multiline")
            multiline = v;
        else if (k == "_received_at" && is_string(v))
            received = v;
        return true;
    });
    if (json) {
        if (auto value = member(*json, "value")) {
            out.fields = *value;
            out.timestamp = own_timestamp(*value, received);
            return;
        }
    }
    out.timestamp = received;
    if (plain && is_string(*plain)) {
        out.form = FieldsForm::Message;
        out.fields = *plain;
        return;
    }
    if (structured) {
        if (auto fields = member(*structured, "fields")) {
            out.fields = *fields;
            out.timestamp = own_timestamp(*fields, received);
            return;
        }
    }
    if (multiline) {
        if (auto lines = member(*multiline, "lines");
            lines && !lines->empty() && lines->front() == '[') {
            // Escaping works character by character, so the escaped lines
            // joined by an escaped line feed are the escaped joined text.
            out.joined.assign(1, '"');
            bool first = true;
            for_each_element(*lines, [&](Text line) {
                if (!is_string(line))
                    return;
                if (!first)
                    out.joined += "\\n";
                out.joined.append(line.substr(1, line.size() - 2));
                first = false;
            });
            out.joined.push_back('"');
            out.form = FieldsForm::Message;
            out.fields = out.joined;
            return;
        }
    }
    out.fields = text;
}

const std::string kNoId;

}  // namespace

void write_log_record(json::Writer& w, const log_store::LogRecord& log, const PinnedSet& pinned) {
    thread_local Projection p;
    p.form = FieldsForm::Value;
    p.timestamp.reset();
    project(log, p);
    const std::string& id = log.holds_object() ? log.id() : kNoId;
    w.begin_object();
    w.key("fields");
    if (p.form == FieldsForm::Message) {
        w.begin_object();
        w.key("message");
        w.raw(p.fields);
        w.end_object();
    } else {
        w.compact_text(p.fields);
    }
    w.key("id");
    w.string(id);
    w.key("isPinned");
    w.boolean(!pinned.empty() && pinned.contains(id));
    w.key("timestamp");
    if (p.timestamp)
        w.raw(*p.timestamp);
    else
        w.null();
    w.end_object();
}

void write_log_records(json::Writer& w, std::span<const log_store::LogRef> logs,
                       const PinnedSet& pinned) {
    w.begin_array();
    for (const auto& log : logs)
        write_log_record(w, *log, pinned);
    w.end_array();
}

std::size_t log_records_size_hint(std::span<const log_store::LogRef> logs) {
    std::size_t size = 256;
    for (const auto& log : logs)
        size += log->text_size() * 3 / 2 + 128;
    return size;
}

}  // namespace tarnwick::mcp::tools
