#pragma once
// The plain-text search that takes over when a text is no valid query: words,
// quoted phrases, r-quoted regular expressions and AND, OR, NOT in any letter
// case, matched against lower-cased text.

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "log_store_tape.hpp"
#include "search/lowercase.hpp"

namespace re2 {
class RE2;
}

namespace tarnwick::search {

struct SearchToken {
    enum class Kind : std::uint8_t { Term, Phrase, Regex, And, Or, Not };
    Kind kind = Kind::Term;
    /// The word, phrase or pattern as written (empty for operators).
    std::string text;

    // Prepared once: the lower-cased text of a Term or Phrase, and the
    // compiled pattern of a Regex (null when it does not compile).
    LowerNeedle needle;
    std::shared_ptr<const re2::RE2> regex;
    /// Whether the needle can only occur inside one token of a compact JSON
    /// text (ASCII without quotes, backslashes or structural characters), so
    /// a JSON value can be searched without writing it out.
    bool json_token_local = false;
};

class PreparedQuery {
  public:
    PreparedQuery() = default;
    explicit PreparedQuery(std::vector<SearchToken> tokens) : tokens_(std::move(tokens)) {}

    const std::vector<SearchToken>& tokens() const { return tokens_; }

    /// Whether `text` matches.
    bool evaluate(std::string_view text) const;
    /// Whether the compact JSON text of `value` (sorted keys, as the JSON
    /// writer prints it) matches; written out only when a token needs it.
    bool evaluate_json_text(const boost::json::value& value) const;
    /// The same of a stored entry's tape, read in place.
    bool evaluate_json_text(log_store::tape::Value value) const;

    template <class Subject>
    bool evaluate_on(Subject& subject) const;

    /// A word every matching text holds (the first term, when the search
    /// has no OR), or null.
    const LowerNeedle* required_word() const;

  private:
    std::vector<SearchToken> tokens_;
};

class QueryEngine {
  public:
    static PreparedQuery prepare(std::string_view text);
};

}  // namespace tarnwick::search
