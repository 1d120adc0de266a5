#pragma once
// The field summary of the sidebar: the parsed fields of entries flattened to
// paths, the value texts of each path counted, fields with too many distinct
// values dropped, each field's values ordered by frequency.

#include <boost/json/fwd.hpp>
#include <cstdint>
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
    /// The same for an entry whose parsed fields are at hand (a JSON entry's
    /// "Json"."value", read alone).
    void add_fields(const boost::json::value& fields);
    /// The summary of everything added so far.
    FieldAggregation finish() const;

  private:
    struct Counts {
        std::unordered_map<std::string, std::uint64_t, TextHash, std::equal_to<>> by_value;
        std::vector<const std::string*> order;  // first-seen order of the value texts
        bool too_many = false;
    };
    void count(std::string_view path, const boost::json::value& leaf);
    void count_fields(const boost::json::value& fields);

    const TextSet& hidden_;
    std::string message_field_;
    std::uint64_t entries_ = 0;
    std::unordered_map<std::string, Counts, TextHash, std::equal_to<>> fields_;
    std::string scratch_;
    std::string path_;
};

FieldAggregation perform_field_aggregation(const std::vector<boost::json::value>& entries,
                                           const TextSet& hidden, std::string_view message_field);

/// The summary of a store's entries that pass the query and filters (none:
/// every entry), as the aggregation command computes it; the values are read
/// in place.
FieldAggregation aggregate_store(const log_store::LogStore& store, const TextSet& hidden,
                                 std::string_view message_field, std::string_view query,
                                 const FieldFilterMap* filters);

/// The reply form of a summary: {"path": [{"count", "value"}, ...], ...}.
boost::json::value field_aggregation_to_json(const FieldAggregation& aggregation);

}  // namespace tarnwick::query_engine
