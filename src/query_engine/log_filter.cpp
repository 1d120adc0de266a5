#include "query_engine/log_filter.hpp"

#include <algorithm>
#include <boost/json/value.hpp>
#include <cstring>

#include "member_signature.hpp"
#include "query_engine/member_lookup.hpp"
#include "query_parser/query_parser.hpp"
#include "util/json_writer.hpp"
#include "util/utf8.hpp"
#include "util/value_reader.hpp"

namespace tarnwick::query_engine {

using boost::json::value;

FieldFilterMap build_field_filter_map(const std::vector<FieldFilterParam>& params) {
    FieldFilterMap map;
    for (const auto& p : params)
        map[p.field] = TextSet(p.values.begin(), p.values.end());
    return map;
}

void append_value_text(std::string& out, const value& v) {
    if (v.is_string()) {
        out.append(v.get_string().data(), v.get_string().size());
        return;
    }
    json::Writer w(out);
    w.value(v);
}

std::string value_text(const value& v) {
    std::string out;
    append_value_text(out, v);
    return out;
}

void collect_nested_values(const value& root, std::string_view path,
                           std::vector<std::string>& out) {
    const value* cur = &root;
    while (!path.empty()) {
        const std::size_t dot = path.find('.');
        const std::string_view head = path.substr(0, dot);
        const std::string_view rest =
            dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
        if (head.size() >= 3 && head.ends_with("[*]")) {
            const std::string_view key = head.substr(0, head.size() - 3);
            if (!cur->is_object())
                return;
            const value* arr = find_member(cur->get_object(), key);
            if (!arr || !arr->is_array())
                return;
            for (const auto& e : arr->get_array())
                collect_nested_values(e, rest, out);
            return;
        }
        if (!cur->is_object())
            return;
        cur = find_member(cur->get_object(), head);
        if (!cur)
            return;
        path = rest;
    }
    out.push_back(value_text(*cur));
}

bool json_matches_field_filters(const value& fields, const FieldFilterMap& filters) {
    if (!fields.is_object())
        return false;
    const auto& obj = fields.get_object();
    std::string scratch;
    std::vector<std::string> found;
    for (const auto& [field, accepted] : filters) {
        if (field.find_first_of(".[") != std::string::npos) {
            found.clear();
            collect_nested_values(fields, field, found);
            bool any = false;
            for (const auto& t : found)
                if (accepted.contains(t)) {
                    any = true;
                    break;
                }
            if (!any)
                return false;
            continue;
        }
        const value* v = find_member(obj, field);
        if (!v)
            return false;
        if (v->is_string()) {
            if (!accepted.contains(std::string_view(v->get_string())))
                return false;
        } else {
            scratch.clear();
            append_value_text(scratch, *v);
            if (!accepted.contains(scratch))
                return false;
        }
    }
    return true;
}

bool matches_field_filters(const value& entry, const FieldFilterMap& filters) {
    if (filters.empty())
        return true;
    if (!entry.is_object())
        return false;
    const auto& obj = entry.get_object();
    if (const value* j = find_member(obj, "Json"); j && j->is_object())
        if (const value* v = find_member(j->get_object(), "value"))
            return json_matches_field_filters(*v, filters);
    if (const value* s = find_member(obj, "Structured"); s && s->is_object())
        if (const value* f = find_member(s->get_object(), "fields"))
            return json_matches_field_filters(*f, filters);
    return true;
}

bool evaluate_json_value(const value& v, std::string_view message_field, const CompiledQuery* query,
                         const search::PreparedQuery* search) {
    if (query)
        return query->evaluate_json(v);
    if (!v.is_object())
        return false;
    if (const value* m = find_member(v.get_object(), message_field);
        m && m->is_string() && search->evaluate(m->get_string()))
        return true;
    return search->evaluate_json_text(v);
}

bool evaluate_query(const value& entry, std::string_view message_field, const CompiledQuery* query,
                    const search::PreparedQuery* search) {
    if (!entry.is_object() || entry.get_object().empty())
        return false;
    const auto& obj = entry.get_object();
    if (const value* p = find_member(obj, "Plain"); p && p->is_string())
        return query ? query->evaluate_text(p->get_string()) : search->evaluate(p->get_string());
    if (const value* j = find_member(obj, "Json"); j && j->is_object()) {
        const value* v = find_member(j->get_object(), "value");
        return v && evaluate_json_value(*v, message_field, query, search);
    }
    if (const value* s = find_member(obj, "Structured"); s && s->is_object()) {
        const auto& so = s->get_object();
        const value* raw = find_member(so, "raw");
        if (query) {
            if (const value* f = find_member(so, "fields"))
                return query->evaluate_json(*f);
            return raw && raw->is_string() && query->evaluate_text(raw->get_string());
        }
        return raw && raw->is_string() && search->evaluate(raw->get_string());
    }
    return false;
}

LogFilter::LogFilter(std::string_view query_text, std::string_view message_field,
                     const FieldFilterMap* filters)
    : message_field_(message_field) {
    query_present_ = !utf8::trim(query_text).empty();
    if (query_present_) {
        if (auto parsed = query_parser::parse_query(query_text)) {
            query_.emplace(*parsed);
            required_texts_ = query_->required_texts();
            required_words_ = query_->required_words();
            required_signature_ = query_->required_signature();
        } else {
            search_.emplace(search::QueryEngine::prepare(query_text));
            if (const search::LowerNeedle* w = search_->required_word();
                w && written_as_is(w->text()))
                required_words_.push_back(*w);
        }
    }
    if (filters && !filters->empty()) {
        filters_.emplace(*filters);
        prepare_field_shortcuts();
    }
}

bool LogFilter::operator()(const value& entry) const {
    if (query_present_ && !evaluate_query(entry, message_field_, query_ ? &*query_ : nullptr,
                                          search_ ? &*search_ : nullptr))
        return false;
    return !filters_ || matches_field_filters(entry, *filters_);
}

void LogFilter::prepare_field_shortcuts() {
    // Beyond this many accepted values the texts cost more than they spare.
    constexpr std::size_t kMaxValues = 16;
    for (const auto& [field, accepted] : *filters_) {
        const std::size_t dot = field.rfind('.');
        const std::string_view name = dot == std::string::npos
                                          ? std::string_view(field)
                                          : std::string_view(field).substr(dot + 1);
        if (name.ends_with("[*]") || accepted.empty() || accepted.size() > kMaxValues)
            continue;
        FieldShortcut shortcut;
        bool strings_only = true;
        std::string head;
        json::append_quoted(head, name);
        head.push_back(':');
        for (const auto& text : accepted) {
            // A string is written quoted; any other value as its own text,
            // which is always JSON.
            std::string as_string = head;
            json::append_quoted(as_string, text);
            shortcut.texts.push_back(std::move(as_string));
            boost::system::error_code ec;
            json::parse_value(text, ec);
            if (!ec) {
                shortcut.texts.push_back(head + text);
                strings_only = false;
            }
            if (text.size() > log_store::kSignatureMaxText)
                strings_only = false;
            if (strings_only)
                shortcut.signatures.push_back(log_store::pair_bits(name, text));
        }
        if (!strings_only)
            shortcut.signatures.clear();
        field_shortcuts_.push_back(std::move(shortcut));
    }
}

bool LogFilter::may_match_fields(std::uint64_t signature, std::string_view searchable_text) const {
    for (const auto& f : field_shortcuts_) {
        if (!f.signatures.empty() &&
            std::none_of(f.signatures.begin(), f.signatures.end(),
                         [&](std::uint64_t bits) { return (signature & bits) == bits; }))
            return false;
        if (std::none_of(f.texts.begin(), f.texts.end(), [&](const std::string& t) {
                return search::contains_bytes(searchable_text, t);
            }))
            return false;
    }
    return true;
}

bool LogFilter::test_json_value(const value& v) const {
    if (query_present_ && !evaluate_json_value(v, message_field_, query_ ? &*query_ : nullptr,
                                               search_ ? &*search_ : nullptr))
        return false;
    return !filters_ || json_matches_field_filters(v, *filters_);
}

bool LogFilter::may_match_text(std::string_view stored_text) const {
    return holds_required(stored_text, false);
}

bool LogFilter::may_match_ascii_text(std::string_view stored_text) const {
    return holds_required(stored_text, true);
}

bool LogFilter::holds_required(std::string_view stored_text, bool ascii) const {
    for (const auto& t : required_texts_)
        if (!search::contains_bytes(stored_text, t))
            return false;
    if (required_words_.empty())
        return true;
    thread_local std::string scratch;
    for (const auto& w : required_words_) {
        // Nothing in an ASCII text lower-cases to anything but ASCII.
        if (ascii && w.is_ascii() ? !search::contains_ascii_ci(stored_text, w.text())
                                  : !search::contains_lower(stored_text, w, scratch))
            return false;
    }
    return true;
}

bool LogFilter::operator()(const value& entry, std::string_view stored_text) const {
    return may_match_text(stored_text) && (*this)(entry);
}

std::vector<value> filter_logs_from_values(std::vector<value> entries, std::string_view query,
                                           std::string_view message_field,
                                           const FieldFilterMap* filters) {
    const LogFilter filter(query, message_field, filters);
    return filter_entries(std::move(entries), filter, [&](const value& v) { return filter(v); });
}

}  // namespace tarnwick::query_engine
