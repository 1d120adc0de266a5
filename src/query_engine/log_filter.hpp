#pragma once
// Which stored log entries pass a query text and the sidebar's field filters.
// A query text is read with the query language and, when it does not parse,
// searched as plain text. `LogFilter` is built once per request and then
// tested against entries in place (under a store's read lock, say).

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "log_store_record.hpp"
#include "query_engine/query_evaluator.hpp"
#include "search/plain_text_search.hpp"
#include "util/record.hpp"
#include "util/text_hash.hpp"

namespace tarnwick::query_engine {

/// One field filter: a field name or path and the value texts it accepts.
struct FieldFilterParam {
    std::string field;
    std::vector<std::string> values;
};

struct TextHash {
    using is_transparent = void;
    using is_avalanching = void;
    std::size_t operator()(std::string_view s) const noexcept { return util::hash_text(s); }
};
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;
/// Field name or path to the set of accepted value texts.
using FieldFilterMap = std::unordered_map<std::string, TextSet, TextHash, std::equal_to<>>;

/// A later filter for the same field replaces the earlier one.
FieldFilterMap build_field_filter_map(const std::vector<FieldFilterParam>& params);

/// The message field every caller uses unless told otherwise.
inline constexpr std::string_view kDefaultMessageField = "message";

/// A value as text: a string as it stands, anything else as compact JSON.
void append_value_text(std::string& out, const boost::json::value& v);
std::string value_text(const boost::json::value& v);

/// Appends the value texts found at a dotted path ("user.name", "tags[*]",
/// "items[*].id"; only "[*]" addresses into arrays).
void collect_nested_values(const boost::json::value& v, std::string_view path,
                           std::vector<std::string>& out);

/// Whether parsed fields pass the filters (fields that are no object fail).
bool json_matches_field_filters(const boost::json::value& fields, const FieldFilterMap& filters);
bool json_matches_field_filters(log_store::tape::Value fields, const FieldFilterMap& filters);

/// Whether a stored entry passes the filters; entries without parsed fields do.
bool matches_field_filters(const boost::json::value& entry, const FieldFilterMap& filters);

/// Whether the parsed value of a JSON entry ("Json"."value") passes a parsed
/// query or, failing that, a prepared plain-text search (exactly one of the
/// two is given).
bool evaluate_json_value(const boost::json::value& value, std::string_view message_field,
                         const CompiledQuery* query, const search::PreparedQuery* search);

/// The same for a whole stored entry.
bool evaluate_query(const boost::json::value& entry, std::string_view message_field,
                    const CompiledQuery* query, const search::PreparedQuery* search);

class LogFilter {
  public:
    /// `filters` may be null (no filters); it is copied.
    LogFilter(std::string_view query_text, std::string_view message_field,
              const FieldFilterMap* filters);

    /// True when every entry passes (no query, no or empty filters).
    bool keeps_everything() const { return !query_present_ && !filters_; }

    bool operator()(const boost::json::value& entry) const;
    /// The same for a stored entry, read in place: its tape, its raw text,
    /// without a value being built (but for shapes kept whole).
    bool operator()(const log_store::LogRecord& entry) const;

    /// The cheap test by a stored entry's member signature: false when the
    /// query needs (name, string) pairs the entry cannot hold. True says nothing.
    bool may_match_signature(std::uint64_t signature) const {
        return (signature & required_signature_) == required_signature_;
    }

    /// The signature bits every passing entry's member signature holds.
    std::uint64_t required_signature() const { return required_signature_; }

    /// Whether the text parsed as a query (else it is a plain-text search).
    bool is_query() const { return query_.has_value(); }

  private:
    void prepare_field_shortcuts();
    /// Whether an entry's parsed fields may pass the field filters, by their
    /// signature alone: false when some filter's field cannot hold any of
    /// its values. True says nothing.
    bool may_match_fields(std::uint64_t signature) const;
    /// A JSON entry's parsed value against the query (present).
    bool query_json_value(log_store::tape::Value value) const;

    bool query_present_ = false;
    std::string message_field_;
    std::optional<CompiledQuery> query_;
    std::optional<search::PreparedQuery> search_;
    std::optional<FieldFilterMap> filters_;
    std::uint64_t required_signature_ = 0;
    // Per field filter whose field ends in a member name and whose accepted
    // values can only be strings: the signature bits one set of which the
    // entry's fields must hold.
    std::vector<std::vector<std::uint64_t>> field_signatures_;
};

/// The entries that pass, in their order; filtered in place.
std::vector<boost::json::value> filter_logs_from_values(std::vector<boost::json::value> entries,
                                                        std::string_view query,
                                                        std::string_view message_field,
                                                        const FieldFilterMap* filters);

/// The same over any list of entries: `test(entry)` runs the filter on one
/// entry (with its stored text when known); kept entries move forward in place.
template <class T, class Test>
std::vector<T> filter_entries(std::vector<T> entries, const LogFilter& filter, Test&& test) {
    if (filter.keeps_everything())
        return entries;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!test(entries[i]))
            continue;
        if (kept != i)
            entries[kept] = std::move(entries[i]);
        ++kept;
    }
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(kept), entries.end());
    return entries;
}

}  // namespace tarnwick::query_engine

namespace tarnwick::json {
template <>
struct Record<query_engine::FieldFilterParam> {
    static constexpr std::string_view name = "FieldFilterParam";
    static constexpr auto fields =
        std::make_tuple(field("field", &query_engine::FieldFilterParam::field),
                        field("values", &query_engine::FieldFilterParam::values));
};
}  // namespace tarnwick::json
