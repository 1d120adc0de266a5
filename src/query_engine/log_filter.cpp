#include "query_engine/log_filter.hpp"

#include <algorithm>
#include <boost/json/value.hpp>
#include <cstring>

#include "member_signature.hpp"
#include "query_engine/member_lookup.hpp"
#include "query_parser/query_parser.hpp"
#include "search/json_view.hpp"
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

namespace {

template <class V>
void collect_nested(V cur, std::string_view path, std::vector<std::string>& out) {
    while (!path.empty()) {
        const std::size_t dot = path.find('.');
        const std::string_view head = path.substr(0, dot);
        const std::string_view rest =
            dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
        if (head.size() >= 3 && head.ends_with("[*]")) {
            const std::string_view key = head.substr(0, head.size() - 3);
            if (!cur.is_object())
                return;
            const V arr = cur.find(key);
            if (!arr.valid() || !arr.is_array())
                return;
            arr.for_each_element([&](V e) {
                collect_nested(e, rest, out);
                return true;
            });
            return;
        }
        if (!cur.is_object())
            return;
        cur = cur.find(head);
        if (!cur.valid())
            return;
        path = rest;
    }
    std::string text;
    search::append_view_text(text, cur);
    out.push_back(std::move(text));
}

template <class V>
bool fields_pass(V fields, const FieldFilterMap& filters) {
    if (!fields.is_object())
        return false;
    thread_local std::string scratch;
    thread_local std::vector<std::string> found;
    for (const auto& [field, accepted] : filters) {
        if (field.find_first_of(".[") != std::string::npos) {
            found.clear();
            collect_nested(fields, field, found);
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
        const V v = fields.find(field);
        if (!v.valid())
            return false;
        if (v.is_string()) {
            if (!accepted.contains(v.get_string()))
                return false;
        } else {
            scratch.clear();
            search::append_json_text(scratch, v);
            if (!accepted.contains(scratch))
                return false;
        }
    }
    return true;
}

}  // namespace

void collect_nested_values(const value& root, std::string_view path,
                           std::vector<std::string>& out) {
    collect_nested(search::BoostView(root), path, out);
}

bool json_matches_field_filters(const value& fields, const FieldFilterMap& filters) {
    return fields_pass(search::BoostView(fields), filters);
}

bool json_matches_field_filters(log_store::tape::Value fields, const FieldFilterMap& filters) {
    return fields_pass(fields, filters);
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
            required_signature_ = query_->required_signature();
        } else {
            search_.emplace(search::QueryEngine::prepare(query_text));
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
    // Beyond this many accepted values the bits cost more than they spare.
    constexpr std::size_t kMaxValues = 16;
    for (const auto& [field, accepted] : *filters_) {
        const std::size_t dot = field.rfind('.');
        const std::string_view name = dot == std::string::npos
                                          ? std::string_view(field)
                                          : std::string_view(field).substr(dot + 1);
        if (name.ends_with("[*]") || accepted.empty() || accepted.size() > kMaxValues)
            continue;
        std::vector<std::uint64_t> signatures;
        bool strings_only = true;
        for (const auto& text : accepted) {
            // A text that reads as JSON may be the value text of a number,
            // a literal or a container, which no signature summarises.
            boost::system::error_code ec;
            json::parse_value(text, ec);
            if (!ec || text.size() > log_store::kSignatureMaxText) {
                strings_only = false;
                break;
            }
            signatures.push_back(log_store::pair_bits(name, text));
        }
        if (strings_only)
            field_signatures_.push_back(std::move(signatures));
    }
}

bool LogFilter::may_match_fields(std::uint64_t signature) const {
    for (const auto& accepted : field_signatures_) {
        if (std::none_of(accepted.begin(), accepted.end(),
                         [&](std::uint64_t bits) { return (signature & bits) == bits; }))
            return false;
    }
    return true;
}

bool LogFilter::query_json_value(log_store::tape::Value v) const {
    if (query_)
        return query_->evaluate_json(v);
    if (!v.is_object())
        return false;
    if (const auto m = v.find(message_field_);
        m.valid() && m.is_string() && search_->evaluate(m.get_string()))
        return true;
    return search_->evaluate_json_text(v);
}

bool LogFilter::operator()(const log_store::LogRecord& r) const {
    using K = log_store::EntryKind;
    if (!may_match_signature(r.signature()))
        return false;
    switch (r.kind()) {
        case K::Plain:
            // A plain text passes every field filter.
            return !query_present_ ||
                   (query_ ? query_->evaluate_text(r.raw()) : search_->evaluate(r.raw()));
        case K::Raw:
            // Neither text nor fields a query reads; field filters pass it.
            return !query_present_;
        case K::Json:
        case K::Structured: {
            const log_store::tape::Value fields = r.tape();
            if (filters_ && !may_match_fields(r.signature()))
                return false;
            if (query_present_) {
                const bool hit = r.kind() == K::Json ? query_json_value(fields)
                                 : query_            ? query_->evaluate_json(fields)
                                                     : search_->evaluate(r.raw());
                if (!hit)
                    return false;
            }
            return !filters_ || fields_pass(fields, *filters_);
        }
        case K::Object:
        case K::Other:
            break;
    }
    return r.with_value([&](const value& v) { return (*this)(v); });
}

std::vector<value> filter_logs_from_values(std::vector<value> entries, std::string_view query,
                                           std::string_view message_field,
                                           const FieldFilterMap* filters) {
    const LogFilter filter(query, message_field, filters);
    return filter_entries(std::move(entries), filter, [&](const value& v) { return filter(v); });
}

}  // namespace tarnwick::query_engine
