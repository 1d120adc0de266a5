#include "query_engine/field_aggregation.hpp"

#include <algorithm>
#include <boost/json/value.hpp>

namespace tarnwick::query_engine {

using boost::json::value;

namespace {

bool is_container(const value& v) {
    return v.is_object() || v.is_array();
}

// Calls `emit(path, leaf)` for each pair; `path` is a reusable buffer that
// holds the prefix on entry and is restored on return.
template <class Emit>
void flatten_into(const value& v, std::string& path, unsigned depth, Emit& emit) {
    if (depth >= kMaxFlattenDepth)
        return;
    const std::size_t base = path.size();
    if (v.is_object()) {
        // Key order, as the stored objects are read.
        const auto& obj = v.get_object();
        std::vector<const boost::json::key_value_pair*> members;
        members.reserve(obj.size());
        for (const auto& m : obj)
            members.push_back(&m);
        std::sort(members.begin(), members.end(),
                  [](const auto* a, const auto* b) { return a->key() < b->key(); });
        for (const auto* m : members) {
            if (base != 0)
                path.push_back('.');
            path.append(m->key().data(), m->key().size());
            if (is_container(m->value()))
                flatten_into(m->value(), path, depth + 1, emit);
            else
                emit(std::string_view(path), m->value());
            path.resize(base);
        }
        return;
    }
    if (v.is_array()) {
        const auto& arr = v.get_array();
        if (arr.empty())
            return;
        path += "[*]";
        if (is_container(arr.front())) {
            flatten_into(arr.front(), path, depth + 1, emit);
        } else {
            for (const auto& e : arr)
                if (!is_container(e))
                    emit(std::string_view(path), e);
        }
        path.resize(base);
        return;
    }
    if (base != 0)
        emit(std::string_view(path), v);
}

}  // namespace

std::vector<std::pair<std::string, const value*>> flatten_json_value(const value& v,
                                                                     std::string_view prefix,
                                                                     unsigned depth) {
    std::vector<std::pair<std::string, const value*>> out;
    std::string path(prefix);
    auto emit = [&](std::string_view p, const value& leaf) {
        out.emplace_back(std::string(p), &leaf);
    };
    flatten_into(v, path, depth, emit);
    return out;
}

FieldAggregator::FieldAggregator(const TextSet& hidden, std::string_view message_field)
    : hidden_(hidden), message_field_(message_field) {}

void FieldAggregator::count(std::string_view path, const value& leaf) {
    auto it = fields_.find(path);
    if (it == fields_.end())
        it = fields_.emplace(std::string(path), Counts{}).first;
    Counts& c = it->second;
    if (c.too_many)
        return;
    std::string_view text;
    if (leaf.is_string()) {
        text = leaf.get_string();
    } else {
        scratch_.clear();
        append_value_text(scratch_, leaf);
        text = scratch_;
    }
    if (auto v = c.by_value.find(text); v != c.by_value.end()) {
        ++v->second;
        return;
    }
    if (c.by_value.size() == kMaxDistinctValues) {
        // Beyond every possible bound: the field is dropped, so stop counting it.
        c.too_many = true;
        c.by_value.clear();
        c.order.clear();
        return;
    }
    auto [pos, inserted] = c.by_value.emplace(std::string(text), 1);
    (void)inserted;
    c.order.push_back(&pos->first);
}

void FieldAggregator::add(const value& entry) {
    ++entries_;
    if (!entry.is_object())
        return;
    const auto& obj = entry.get_object();
    const value* fields = nullptr;
    if (const value* j = obj.if_contains("Json"); j && j->is_object()) {
        fields = j->get_object().if_contains("value");
    } else if (const value* s = obj.if_contains("Structured");
               s && s->is_object() && !s->get_object().empty()) {
        fields = s->get_object().if_contains("fields");
    }
    if (!fields || !fields->is_object() || fields->get_object().empty())
        return;

    const auto& f = fields->get_object();
    std::vector<const boost::json::key_value_pair*> members;
    members.reserve(f.size());
    for (const auto& m : f)
        members.push_back(&m);
    std::sort(members.begin(), members.end(),
              [](const auto* a, const auto* b) { return a->key() < b->key(); });
    std::string path;
    for (const auto* m : members) {
        const std::string_view key = m->key();
        if (key == message_field_ || key == "msg")
            continue;
        const bool key_hidden = hidden_.contains(key);
        if (is_container(m->value())) {
            if (key_hidden)
                continue;  // hiding a key hides everything beneath it
            path.assign(key);
            auto emit = [&](std::string_view p, const value& leaf) {
                if (!hidden_.contains(p))
                    count(p, leaf);
            };
            flatten_into(m->value(), path, 1, emit);
        } else if (!key_hidden) {
            count(key, m->value());
        }
    }
}

FieldAggregation FieldAggregator::finish() const {
    const std::uint64_t n = entries_;
    const std::uint64_t bound = std::min<std::uint64_t>(n - n / 2, kMaxDistinctValues);
    FieldAggregation out;
    for (const auto& [path, c] : fields_) {
        if (c.too_many)
            continue;
        if (n != 0 && c.by_value.size() > bound)
            continue;
        std::vector<std::pair<std::uint64_t, const std::string*>> ranked;
        ranked.reserve(c.order.size());
        for (const std::string* text : c.order)
            ranked.emplace_back(c.by_value.find(*text)->second, text);
        std::stable_sort(ranked.begin(), ranked.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        std::vector<value> values;
        values.reserve(ranked.size());
        for (const auto& [count, text] : ranked)
            values.push_back(boost::json::object{{"count", count}, {"value", *text}});
        out.emplace(path, std::move(values));
    }
    return out;
}

FieldAggregation perform_field_aggregation(const std::vector<value>& entries, const TextSet& hidden,
                                           std::string_view message_field) {
    FieldAggregator agg(hidden, message_field);
    for (const auto& e : entries)
        agg.add(e);
    return agg.finish();
}

value field_aggregation_to_json(const FieldAggregation& aggregation) {
    boost::json::object out;
    for (const auto& [path, values] : aggregation)
        out[path] = boost::json::array(values.begin(), values.end());
    return out;
}

}  // namespace tarnwick::query_engine
