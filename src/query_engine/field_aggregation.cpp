#include "query_engine/field_aggregation.hpp"

#include <algorithm>
#include <boost/json/value.hpp>

#include "query_engine/member_lookup.hpp"
#include "query_engine/result_window.hpp"

namespace tarnwick::query_engine {

using boost::json::value;

namespace {

bool is_container(const value& v) {
    return v.is_object() || v.is_array();
}

// Counting does not depend on the order of members; listing pairs does.
enum class KeyOrder : std::uint8_t { Sorted, AsStored };

// Calls `emit(path, leaf)` for each pair; `path` is a reusable buffer that
// holds the prefix on entry and is restored on return.
template <class Emit>
void flatten_into(const value& v, std::string& path, unsigned depth, KeyOrder order, Emit& emit) {
    if (depth >= kMaxFlattenDepth)
        return;
    const std::size_t base = path.size();
    if (v.is_object()) {
        const auto& obj = v.get_object();
        auto visit = [&](const boost::json::key_value_pair& m) {
            if (base != 0)
                path.push_back('.');
            path.append(m.key().data(), m.key().size());
            if (is_container(m.value()))
                flatten_into(m.value(), path, depth + 1, order, emit);
            else
                emit(std::string_view(path), m.value());
            path.resize(base);
        };
        if (order == KeyOrder::AsStored) {
            for (const auto& m : obj)
                visit(m);
            return;
        }
        std::vector<const boost::json::key_value_pair*> members;
        members.reserve(obj.size());
        for (const auto& m : obj)
            members.push_back(&m);
        std::sort(members.begin(), members.end(),
                  [](const auto* a, const auto* b) { return a->key() < b->key(); });
        for (const auto* m : members)
            visit(*m);
        return;
    }
    if (v.is_array()) {
        const auto& arr = v.get_array();
        if (arr.empty())
            return;
        path += "[*]";
        if (is_container(arr.front())) {
            flatten_into(arr.front(), path, depth + 1, order, emit);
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
    flatten_into(v, path, depth, KeyOrder::Sorted, emit);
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
    if (const value* j = find_member(obj, "Json"); j && j->is_object()) {
        fields = find_member(j->get_object(), "value");
    } else if (const value* s = find_member(obj, "Structured");
               s && s->is_object() && !s->get_object().empty()) {
        fields = find_member(s->get_object(), "fields");
    }
    if (fields)
        count_fields(*fields);
}

void FieldAggregator::add_fields(const value& fields) {
    ++entries_;
    count_fields(fields);
}

void FieldAggregator::count_fields(const value& fields_value) {
    const value* fields = &fields_value;
    if (!fields->is_object() || fields->get_object().empty())
        return;

    // Counts do not depend on the order in which members are visited.
    const auto& f = fields->get_object();
    std::string& path = path_;
    for (const auto& member : f) {
        const auto* m = &member;
        const std::string_view key = m->key();
        if (key == message_field_ || key == "msg")
            continue;
        const bool key_hidden = !hidden_.empty() && hidden_.contains(key);
        if (is_container(m->value())) {
            if (key_hidden)
                continue;  // hiding a key hides everything beneath it
            path.assign(key);
            auto emit = [&](std::string_view p, const value& leaf) {
                if (hidden_.empty() || !hidden_.contains(p))
                    count(p, leaf);
            };
            flatten_into(m->value(), path, 1, KeyOrder::AsStored, emit);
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

FieldAggregation aggregate_store(const log_store::LogStore& store, const TextSet& hidden,
                                 std::string_view message_field, std::string_view query,
                                 const FieldFilterMap* filters) {
    FieldAggregator agg(hidden, message_field);
    for (const auto& r : filter_store(store, query, message_field, filters))
        agg.add(r->value());
    return agg.finish();
}

value field_aggregation_to_json(const FieldAggregation& aggregation) {
    boost::json::object out;
    for (const auto& [path, values] : aggregation)
        out[path] = boost::json::array(values.begin(), values.end());
    return out;
}

}  // namespace tarnwick::query_engine
