#pragma once
// Evaluation of a parsed query against one log entry: a JSON value (the
// parsed fields) or a plain text. A query is compiled once per filtering pass
// (wildcards and regular expressions resolved per node) and then evaluated
// per entry without allocating on the common paths.

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "log_store_tape.hpp"
#include "query_parser/query.hpp"
#include "search/lowercase.hpp"

namespace re2 {
class RE2;
}

namespace tarnwick::query_engine {

/// The machine epsilon of doubles: how close a number must be to be equal.
inline constexpr double kNumberEpsilon = 2.220446049250313e-16;

class CompiledQuery {
  public:
    explicit CompiledQuery(const query_parser::Query& query);
    ~CompiledQuery();
    CompiledQuery(CompiledQuery&&) noexcept;
    CompiledQuery& operator=(CompiledQuery&&) noexcept;

    bool evaluate_json(const boost::json::value& value) const;
    /// The same on a stored entry's tape, read in place.
    bool evaluate_json(log_store::tape::Value value) const;
    bool evaluate_text(std::string_view text) const;

    /// Texts that the compact JSON text of every matching stored entry holds
    /// (the written form of a compared string, say), as they are and without
    /// regard to case: a cheap necessary test before the evaluation.
    const std::vector<std::string>& required_texts() const { return required_texts_; }
    const std::vector<search::LowerNeedle>& required_words() const { return required_words_; }
    /// The member-signature bits that every matching entry's summary holds
    /// (from comparisons of a member with a short literal text).
    std::uint64_t required_signature() const { return required_signature_; }

    struct Node;

  private:
    std::unique_ptr<Node> root_;
    std::vector<std::string> required_texts_;
    std::vector<search::LowerNeedle> required_words_;
    std::uint64_t required_signature_ = 0;
};

/// Whether a needle is written unchanged wherever its text occurs inside a
/// JSON string: ASCII without quotes, backslashes or control characters.
bool written_as_is(std::string_view text);

/// One-off evaluation (compiles the query each call; filters use CompiledQuery).
bool evaluate_json(const query_parser::Query& query, const boost::json::value& value);
bool evaluate_text(const query_parser::Query& query, std::string_view text);

/// Whether a free-text term occurs in a value: in strings without regard to
/// case, in the printed text of numbers and booleans as written; member names
/// are not searched.
bool search_in_json(const boost::json::value& value, std::string_view text);

/// One comparison of a candidate value with the right-hand side of a field query.
bool match_value(const boost::json::value& candidate, query_parser::QueryOperator op,
                 const query_parser::QueryValue& value);

}  // namespace tarnwick::query_engine
