#include "query_engine/log_filter.hpp"

#include <boost/json/value.hpp>

#include "query_parser/query_parser.hpp"
#include "util/json_writer.hpp"
#include "util/utf8.hpp"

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
            const value* arr = cur->get_object().if_contains(key);
            if (!arr || !arr->is_array())
                return;
            for (const auto& e : arr->get_array())
                collect_nested_values(e, rest, out);
            return;
        }
        if (!cur->is_object())
            return;
        cur = cur->get_object().if_contains(head);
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
        const value* v = obj.if_contains(field);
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
    if (const value* j = obj.if_contains("Json"); j && j->is_object())
        if (const value* v = j->get_object().if_contains("value"))
            return json_matches_field_filters(*v, filters);
    if (const value* s = obj.if_contains("Structured"); s && s->is_object())
        if (const value* f = s->get_object().if_contains("fields"))
            return json_matches_field_filters(*f, filters);
    return true;
}

bool evaluate_query(const value& entry, std::string_view message_field, const CompiledQuery* query,
                    const search::PreparedQuery* search) {
    if (!entry.is_object() || entry.get_object().empty())
        return false;
    const auto& obj = entry.get_object();
    if (const value* p = obj.if_contains("Plain"); p && p->is_string())
        return query ? query->evaluate_text(p->get_string()) : search->evaluate(p->get_string());
    if (const value* j = obj.if_contains("Json"); j && j->is_object()) {
        const value* v = j->get_object().if_contains("value");
        if (query)
            return v && query->evaluate_json(*v);
        if (!v || !v->is_object())
            return false;
        if (const value* m = v->get_object().if_contains(message_field);
            m && m->is_string() && search->evaluate(m->get_string()))
            return true;
        return search->evaluate_json_text(*v);
    }
    if (const value* s = obj.if_contains("Structured"); s && s->is_object()) {
        const auto& so = s->get_object();
        const value* raw = so.if_contains("raw");
        if (query) {
            if (const value* f = so.if_contains("fields"))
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
        if (auto parsed = query_parser::parse_query(query_text))
            query_.emplace(*parsed);
        else
            search_.emplace(search::QueryEngine::prepare(query_text));
    }
    if (filters && !filters->empty())
        filters_.emplace(*filters);
}

bool LogFilter::operator()(const value& entry) const {
    if (query_present_ && !evaluate_query(entry, message_field_, query_ ? &*query_ : nullptr,
                                          search_ ? &*search_ : nullptr))
        return false;
    return !filters_ || matches_field_filters(entry, *filters_);
}

std::vector<value> filter_logs_from_values(std::vector<value> entries, std::string_view query,
                                           std::string_view message_field,
                                           const FieldFilterMap* filters) {
    const LogFilter filter(query, message_field, filters);
    return filter_entries(std::move(entries), filter,
                          [](const value& v) -> const value& { return v; });
}

}  // namespace tarnwick::query_engine
