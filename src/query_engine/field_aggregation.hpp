#pragma once
// The field summary of the sidebar: the parsed fields of entries flattened to
// paths, the value texts of each path counted, fields with too many distinct
// values dropped, each field's values ordered by frequency.

#include <boost/json/fwd.hpp>
#include <boost/unordered/unordered_flat_map.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "log_store.hpp"
#include "query_engine/log_filter.hpp"

namespace tarnwick::query_engine {

/// Field path to its {"count", "value"} objects, highest count first.
using FieldAggregation = std::unordered_map<std::string, std::vector<boost::json::value>>;

/// Paths deeper than this many keys contribute nothing.
inline constexpr unsigned kMaxFlattenDepth = 4;
/// No field keeps more distinct values than this.
inline constexpr std::size_t kMaxDistinctValues = 100;

/// (path, leaf) pairs of a value in document order; objects and arrays below
/// the depth limit are not looked into, arrays of containers are sampled by
/// their first element.
std::vector<std::pair<std::string, const boost::json::value*>> flatten_json_value(
    const boost::json::value& v, std::string_view prefix, unsigned depth);

/// Counts entries one at a time, so callers can feed it from a store's
/// entries in place.
class FieldAggregator {
  public:
    /// `hidden` must outlive the aggregator.
    FieldAggregator(const TextSet& hidden, std::string_view message_field);

    void add(const boost::json::value& entry);
    /// The same for a stored entry, read in place.
    void add(const log_store::LogRecord& entry);
    /// The same for an entry whose parsed fields are at hand (a JSON entry's
    /// "Json"."value", read alone).
    void add_fields(const boost::json::value& fields);
    /// Takes in what `other` (with the same hidden fields and message field)
    /// counted, as if its entries had been added here after this one's.
    void merge(FieldAggregator&& other);
    /// The summary of everything added so far.
    FieldAggregation finish() const;
    /// How many field paths it has met.
    std::size_t paths() const { return fields_.size(); }

  private:
    struct Seen {
        std::uint64_t count = 0;
        std::uint32_t first = 0;  // the value's place in the order values were first seen
    };
    struct Counts {
        boost::unordered_flat_map<std::string, Seen, TextHash, std::equal_to<>> by_value;
        bool too_many = false;
    };
    template <class V>
    void count(std::string_view path, V leaf);
    template <class V>
    void count_fields(V fields);

    const TextSet& hidden_;
    std::string message_field_;
    std::uint64_t entries_ = 0;
    boost::unordered_flat_map<std::string, Counts, TextHash, std::equal_to<>> fields_;
    std::string scratch_;
    std::string path_;
};

FieldAggregation perform_field_aggregation(const std::vector<boost::json::value>& entries,
                                           const TextSet& hidden, std::string_view message_field);

/// The summary of stored entries, counted side by side for a large list.
FieldAggregation aggregate_records(const std::vector<log_store::LogRef>& logs,
                                   const TextSet& hidden, std::string_view message_field);
/// The summary of the records of `records` that pass `filter` (null: all),
/// tested and counted in one pass, side by side for a large store.
FieldAggregation aggregate_records(const log_store::RecordSnapshot& records, const TextSet& hidden,
                                   std::string_view message_field, const LogFilter* filter);

/// The summary of a store's entries that pass the query and filters (none:
/// every entry), as the aggregation command computes it; the values are read
/// in place.
FieldAggregation aggregate_store(const log_store::LogStore& store, const TextSet& hidden,
                                 std::string_view message_field, std::string_view query,
                                 const FieldFilterMap* filters);

/// The summary of a list of records that grows at its back, kept between
/// runs: while the records counted last time are still the list's first ones,
/// in the same order, only the records after them are counted, and the
/// summary is the one a pass over the whole list gives. Any other change
/// (records dropped or reordered, other hidden fields) counts all afresh.
/// Counts of more paths than `kMaxKeptPaths` are not kept: entries with ever
/// new names would hold memory beside the store's.
class GrowingAggregation {
  public:
    GrowingAggregation() = default;
    GrowingAggregation(const GrowingAggregation&) = delete;  // the counts refer to `hidden_`
    GrowingAggregation& operator=(const GrowingAggregation&) = delete;

    FieldAggregation update(const log_store::RecordSnapshot& records, const TextSet& hidden,
                            std::string_view message_field);
    /// How many records the last update counted.
    std::size_t last_counted() const { return last_counted_; }

    static constexpr std::size_t kMaxKeptPaths = 20000;

  private:
    TextSet hidden_;
    std::string message_field_;
    std::optional<FieldAggregator> counted_;
    std::size_t size_ = 0;
    // Of the serials of the records counted, in order: the same list gives
    // the same value (serials name records for good).
    std::uint64_t sequence_ = 0;
    std::size_t last_counted_ = 0;
};

/// The reply form of a summary: {"path": [{"count", "value"}, ...], ...}.
boost::json::value field_aggregation_to_json(const FieldAggregation& aggregation);

}  // namespace tarnwick::query_engine
