#include "query_engine/field_aggregation.hpp"

#include <algorithm>
#include <boost/json/value.hpp>

#include "query_engine/member_lookup.hpp"
#include "query_engine/result_window.hpp"
#include "search/json_view.hpp"
#include "util/parallel_scan.hpp"

namespace tarnwick::query_engine {

using boost::json::value;

namespace {

template <class V>
bool is_container(V v) {
    return v.is_object() || v.is_array();
}

// Counting does not depend on the order of members; listing pairs does.
enum class KeyOrder : std::uint8_t { Sorted, AsStored };

// Calls `emit(path, leaf)` for each pair; `path` is a reusable buffer that
// holds the prefix on entry and is restored on return.
template <class V, class Emit>
void flatten_into(V v, std::string& path, unsigned depth, KeyOrder order, Emit& emit) {
    if (depth >= kMaxFlattenDepth)
        return;
    const std::size_t base = path.size();
    if (v.is_object()) {
        auto visit = [&](std::string_view key, V value) {
            if (base != 0)
                path.push_back('.');
            path.append(key.data(), key.size());
            if (is_container(value))
                flatten_into(value, path, depth + 1, order, emit);
            else
                emit(std::string_view(path), value);
            path.resize(base);
            return true;
        };
        if (order == KeyOrder::AsStored) {
            v.for_each_member(visit);
            return;
        }
        std::vector<std::pair<std::string_view, V>> members;
        members.reserve(v.size());
        v.for_each_member([&](std::string_view key, V value) {
            members.emplace_back(key, value);
            return true;
        });
        std::sort(members.begin(), members.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [key, value] : members)
            visit(key, value);
        return;
    }
    if (v.is_array()) {
        if (v.size() == 0)
            return;
        path += "[*]";
        const V first = v.at(0);
        if (is_container(first)) {
            flatten_into(first, path, depth + 1, order, emit);
        } else {
            v.for_each_element([&](V e) {
                if (!is_container(e))
                    emit(std::string_view(path), e);
                return true;
            });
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
    auto emit = [&](std::string_view p, search::BoostView leaf) {
        out.emplace_back(std::string(p), &leaf.get());
    };
    flatten_into(search::BoostView(v), path, depth, KeyOrder::Sorted, emit);
    return out;
}

FieldAggregator::FieldAggregator(const TextSet& hidden, std::string_view message_field)
    : hidden_(hidden), message_field_(message_field) {}

template <class V>
void FieldAggregator::count(std::string_view path, V leaf) {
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
        search::append_json_text(scratch_, leaf);
        text = scratch_;
    }
    if (auto v = c.by_value.find(text); v != c.by_value.end()) {
        ++v->second.count;
        return;
    }
    if (c.by_value.size() == kMaxDistinctValues) {
        // Beyond every possible bound: the field is dropped, so stop counting it.
        c.too_many = true;
        c.by_value.clear();
        return;
    }
    const auto first = static_cast<std::uint32_t>(c.by_value.size());
    c.by_value.emplace(std::string(text), Seen{1, first});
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
        count_fields(search::BoostView(*fields));
}

void FieldAggregator::add_fields(const value& fields) {
    ++entries_;
    count_fields(search::BoostView(fields));
}

void FieldAggregator::add(const log_store::LogRecord& entry) {
    using K = log_store::EntryKind;
    switch (entry.kind()) {
        case K::Json:
        case K::Structured:
            ++entries_;
            count_fields(entry.tape());
            return;
        case K::Plain:
        case K::Raw:
            ++entries_;
            return;
        case K::Object:
        case K::Other:
            break;
    }
    entry.with_value([&](const value& v) { add(v); });
}

template <class V>
void FieldAggregator::count_fields(V fields) {
    if (!fields.is_object() || fields.size() == 0)
        return;

    // Counts do not depend on the order in which members are visited.
    std::string& path = path_;
    fields.for_each_member([&](std::string_view key, V member) {
        if (key == message_field_ || key == "msg")
            return true;
        const bool key_hidden = !hidden_.empty() && hidden_.contains(key);
        if (is_container(member)) {
            if (key_hidden)
                return true;  // hiding a key hides everything beneath it
            path.assign(key);
            auto emit = [&](std::string_view p, V leaf) {
                if (hidden_.empty() || !hidden_.contains(p))
                    count(p, leaf);
            };
            flatten_into(member, path, 1, KeyOrder::AsStored, emit);
        } else if (!key_hidden) {
            count(key, member);
        }
        return true;
    });
}

void FieldAggregator::merge(FieldAggregator&& other) {
    entries_ += other.entries_;
    for (auto& [path, theirs] : other.fields_) {
        auto it = fields_.find(path);
        if (it == fields_.end()) {
            fields_.emplace(path, std::move(theirs));
            continue;
        }
        Counts& mine = it->second;
        if (mine.too_many)
            continue;
        if (theirs.too_many) {
            mine = Counts{};
            mine.too_many = true;
            continue;
        }
        // Their values in the order they saw them, after ours.
        std::vector<const std::pair<const std::string, Seen>*> in_order;
        in_order.reserve(theirs.by_value.size());
        for (const auto& v : theirs.by_value)
            in_order.push_back(&v);
        std::sort(in_order.begin(), in_order.end(),
                  [](const auto* a, const auto* b) { return a->second.first < b->second.first; });
        for (const auto* v : in_order) {
            if (auto at = mine.by_value.find(v->first); at != mine.by_value.end()) {
                at->second.count += v->second.count;
                continue;
            }
            if (mine.by_value.size() == kMaxDistinctValues) {
                mine = Counts{};
                mine.too_many = true;
                break;
            }
            const auto first = static_cast<std::uint32_t>(mine.by_value.size());
            mine.by_value.emplace(v->first, Seen{v->second.count, first});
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
        // Highest count first; equal counts in the order first seen.
        std::vector<const std::pair<const std::string, Seen>*> ranked;
        ranked.reserve(c.by_value.size());
        for (const auto& v : c.by_value)
            ranked.push_back(&v);
        std::sort(ranked.begin(), ranked.end(), [](const auto* a, const auto* b) {
            return a->second.count != b->second.count ? a->second.count > b->second.count
                                                      : a->second.first < b->second.first;
        });
        std::vector<value> values;
        values.reserve(ranked.size());
        for (const auto* v : ranked)
            values.push_back(boost::json::object{{"count", v->second.count}, {"value", v->first}});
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
    const LogFilter filter(query, message_field, filters);
    return aggregate_records(store.snapshot_records(), hidden, message_field,
                             filter.keeps_everything() ? nullptr : &filter);
}

namespace {

constexpr std::size_t kAhead = 8;

/// Counts `count` entries in parts side by side, `add(aggregator, i)` taking
/// entry i, and merges the parts as one pass would have counted.
template <class Add>
FieldAggregator count_in_parts(std::size_t count, const TextSet& hidden,
                               std::string_view message_field, const Add& add) {
    std::vector<FieldAggregator> parts;
    const std::size_t n = util::scan_parts(count, kMaxScanThreads);
    parts.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        parts.emplace_back(hidden, message_field);
    util::parallel_scan(count, kMaxScanThreads,
                        [&](std::size_t part, std::size_t begin, std::size_t end) {
                            for (std::size_t i = begin; i < end; ++i)
                                add(parts[part], i, end);
                        });
    for (std::size_t i = 1; i < parts.size(); ++i)
        parts[0].merge(std::move(parts[i]));
    return std::move(parts[0]);
}

template <class Add>
FieldAggregation aggregate_in_parts(std::size_t count, const TextSet& hidden,
                                    std::string_view message_field, const Add& add) {
    return count_in_parts(count, hidden, message_field, add).finish();
}

// Adds the records [begin, end) of `records` to `part`, a few ahead in the cache.
void add_records(FieldAggregator& part, const log_store::RecordSnapshot& records, std::size_t i,
                 std::size_t end) {
    if (i + kAhead < end)
        __builtin_prefetch(records[i + kAhead].record);
    part.add(*records[i].record);
}

std::uint64_t extend_sequence(std::uint64_t sequence, std::uint64_t serial) {
    sequence = (sequence ^ serial) * 0x9E3779B97F4A7C15ULL;
    return sequence ^ (sequence >> 29);
}

}  // namespace

FieldAggregation aggregate_records(const std::vector<log_store::LogRef>& logs,
                                   const TextSet& hidden, std::string_view message_field) {
    return aggregate_in_parts(logs.size(), hidden, message_field,
                              [&](FieldAggregator& part, std::size_t i, std::size_t end) {
                                  if (i + kAhead < end)
                                      __builtin_prefetch(logs[i + kAhead].get());
                                  part.add(*logs[i]);
                              });
}

FieldAggregation aggregate_records(const log_store::RecordSnapshot& records, const TextSet& hidden,
                                   std::string_view message_field, const LogFilter* filter) {
    return aggregate_in_parts(records.size(), hidden, message_field,
                              [&](FieldAggregator& part, std::size_t i, std::size_t end) {
                                  const auto& e = records[i];
                                  if (filter && !filter->may_match_signature(e.signature))
                                      return;
                                  if (i + kAhead < end)
                                      __builtin_prefetch(records[i + kAhead].record);
                                  if (!filter || (*filter)(*e.record))
                                      part.add(*e.record);
                              });
}

FieldAggregation GrowingAggregation::update(const log_store::RecordSnapshot& records,
                                            const TextSet& hidden, std::string_view message_field) {
    std::size_t from = 0;
    std::uint64_t sequence = 0;
    if (counted_ && size_ <= records.size() && hidden == hidden_ &&
        message_field == message_field_) {
        for (std::size_t i = 0; i < size_; ++i)
            sequence = extend_sequence(sequence, records[i].record->serial());
        if (sequence == sequence_)
            from = size_;
    }
    if (from == 0) {
        counted_.reset();
        hidden_ = hidden;
        message_field_ = std::string(message_field);
        sequence = 0;
    }
    const std::size_t added = records.size() - from;
    FieldAggregator fresh = count_in_parts(
        added, hidden_, message_field_, [&](FieldAggregator& part, std::size_t i, std::size_t end) {
            add_records(part, records, from + i, from + end);
        });
    if (counted_)
        counted_->merge(std::move(fresh));
    else
        counted_.emplace(std::move(fresh));
    for (std::size_t i = from; i < records.size(); ++i)
        sequence = extend_sequence(sequence, records[i].record->serial());
    sequence_ = sequence;
    size_ = records.size();
    last_counted_ = added;
    FieldAggregation summary = counted_->finish();
    if (counted_->paths() > kMaxKeptPaths)
        counted_.reset();
    return summary;
}

value field_aggregation_to_json(const FieldAggregation& aggregation) {
    boost::json::object out;
    for (const auto& [path, values] : aggregation)
        out[path] = boost::json::array(values.begin(), values.end());
    return out;
}

}  // namespace tarnwick::query_engine
