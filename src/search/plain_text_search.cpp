/*
 * Splits a search text into tokens and evaluates them, left to right, against a plain text or the
 * compact JSON text of a value. Preparing does the costly work once: words are lowered and
 * patterns compiled. Evaluation then runs one template over a subject, which answers whether a
 * word or a pattern occurs in it, while a cursor steps through the tokens. Subjects build a
 * lowered copy of the whole text only when a token needs it and keep it for the tokens that
 * follow. They and the cursor hold views and references, so they live only within one evaluation.
 */
#include "search/plain_text_search.hpp"

#include <re2/re2.h>

#include <boost/json/value.hpp>
#include <charconv>
#include <type_traits>

#include "search/json_view.hpp"
#include "search/regex_cache.hpp"
#include "search/tape_probe.hpp"
#include "util/json_writer.hpp"
#include "util/utf8.hpp"

namespace tarnwick::search {

namespace {

// Length of the White_Space character at `i`, or 0.
std::size_t white_space_at(std::string_view s, std::size_t i) {
    // Reads the byte at `i` at once, so `i` must be less than s.size(). A continuation byte or a
    // malformed sequence gives 0, which lets `prepare` step through a word byte by byte.
    const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
    const auto* end = reinterpret_cast<const unsigned char*>(s.data()) + s.size();
    if (*p < 0x80)
        return utf8::is_white_space(*p) ? 1 : 0;
    const std::size_t len = utf8::valid_sequence_length(p, end);
    if (len == 0)
        return 0;
    return utf8::is_white_space(decode_code_point(p, len)) ? len : 0;
}

// Only `a` is folded; `lower` must be lower case already, or its capitals could never match.
bool ascii_iequals(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
        if (c != lower[i])
            return false;
    }
    return true;
}

// Compact JSON puts quotes, colons, commas or brackets between its tokens, so a needle with none
// of these cannot span two of them. A needle such as a,b might lie within one string but is
// refused too, and is then looked for in the whole text.
bool json_token_local(const LowerNeedle& n) {
    if (!n.is_ascii())
        return false;
    for (char c : n.text()) {
        switch (c) {
            case '"':
            case '\\':
            case '{':
            case '}':
            case '[':
            case ']':
            case ',':
            case ':':
                return false;
            default:
                if (static_cast<unsigned char>(c) < 0x20)
                    return false;
        }
    }
    return true;
}

SearchToken make_text_token(SearchToken::Kind kind, std::string text) {
    SearchToken t;
    t.kind = kind;
    t.needle = LowerNeedle(text);
    t.json_token_local = json_token_local(t.needle);
    // Moved last, because the needle is built from it above.
    t.text = std::move(text);
    return t;
}

// A text searched as it stands: lower-cased once, and only when a token needs
// the lowered copy.
class TextSubject {
  public:
    explicit TextSubject(std::string_view text) : text_(text) {}

    // Does not use the kept lowered copy: `contains_lower` can often answer from the text as it
    // stands.
    bool contains(const SearchToken& t) { return contains_lower(text_, t.needle, scratch_); }
    bool matches(const re2::RE2& re) { return re2::RE2::PartialMatch(lowered(), re); }

  private:
    std::string_view lowered() {
        // A flag is needed, since an empty text has an empty lowered copy and would look
        // unprepared each time.
        if (!lowered_ready_) {
            append_lower(lowered_, text_);
            lowered_ready_ = true;
        }
        return lowered_;
    }

    std::string_view text_;
    std::string scratch_;
    std::string lowered_;
    bool lowered_ready_ = false;
};

bool needs_escape(std::string_view s) {
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == '"' || c == '\\')
            return true;
    }
    return false;
}

// The compact JSON text of a value. A needle that can only lie inside one
// token of that text is looked for token by token; anything else writes the
// text out once.
template <class V>
class JsonSubject {
  public:
    explicit JsonSubject(V v) : value_(v) {}

    bool contains(const SearchToken& t) {
        if (t.needle.empty())
            return true;
        if (t.json_token_local) {
            // A stored value is first looked at by its raw text.
            if constexpr (std::is_same_v<V, log_store::tape::Value>)
                if (!TapeProbe(t.needle).may_hold(value_, t.needle))
                    return false;
            return any_token(value_, t.needle);
        }
        // Such a needle may cross tokens: id":7 lies partly in a member name and partly in its
        // value, so only the text as a whole can answer.
        return lowered().find(t.needle.text()) != std::string_view::npos;
    }
    bool matches(const re2::RE2& re) { return re2::RE2::PartialMatch(lowered(), re); }

  private:
    // Searches the string as it is written between its quotes. With a"b the written form is
    // "a\"b", and taking off the outer quotes leaves a\"b. No hit is lost by that, as needles that
    // come here hold no quote.
    bool string_token(std::string_view s, const LowerNeedle& n) {
        if (!needs_escape(s))
            return contains_lower(s, n, scratch_);
        // Kept apart from `scratch_`, which `contains_lower` may overwrite while it still reads
        // this text.
        escaped_.clear();
        json::append_quoted(escaped_, s);
        return contains_lower(std::string_view(escaped_).substr(1, escaped_.size() - 2), n,
                              scratch_);
    }

    bool any_token(V v, const LowerNeedle& n) {
        switch (v.kind()) {
            case boost::json::kind::string:
                return string_token(v.get_string(), n);
            case boost::json::kind::int64:
            case boost::json::kind::uint64: {
                // Both integer kinds need at most 20 characters, the lowest int64 being 19 digits
                // and a sign, so the conversion cannot run out of room.
                char buf[24];
                auto r = v.kind() == boost::json::kind::int64
                             ? std::to_chars(buf, buf + sizeof buf, v.get_int64())
                             : std::to_chars(buf, buf + sizeof buf, v.get_uint64());
                return contains_ascii_ci(
                    std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)), n.text());
            }
            case boost::json::kind::double_: {
                number_.clear();
                // Formatted by the JSON writer's own function, since a different spelling of the
                // same number would give different hits.
                json::append_double(number_, v.get_double());
                return contains_ascii_ci(number_, n.text());
            }
            case boost::json::kind::bool_:
                return contains_ascii_ci(v.get_bool() ? "true" : "false", n.text());
            case boost::json::kind::null:
                return contains_ascii_ci("null", n.text());
            case boost::json::kind::array:
                return any_element(v, [&](V e) { return any_token(e, n); });
            case boost::json::kind::object:
                // A member's name is tested before its value, and the first hit ends the walk at
                // every level above it.
                return any_member(v, [&](std::string_view key, V m) {
                    return string_token(key, n) || any_token(m, n);
                });
        }
        return false;
    }

    std::string_view lowered() {
        if (!lowered_ready_) {
            std::string text;
            append_json_text(text, value_);
            append_lower(lowered_, text);
            lowered_ready_ = true;
        }
        return lowered_;
    }

    // A view, not the value itself, which must outlive the subject.
    V value_;
    std::string scratch_;
    std::string escaped_;
    std::string number_;
    std::string lowered_;
    bool lowered_ready_ = false;
};

// The cursor over the tokens while one text is evaluated.
template <class Subject>
class Cursor {
  public:
    Cursor(const std::vector<SearchToken>& tokens, Subject& subject)
        : tokens_(tokens), subject_(subject) {}

    bool next_is(SearchToken::Kind k) const {
        return pos_ < tokens_.size() && tokens_[pos_].kind == k;
    }
    void consume() { ++pos_; }

    // One factor: any NOTs, then one token. `decided` skips the test of a
    // factor whose value cannot change the result; it still consumes it.
    bool parse_factor(bool decided = false) {
        if (pos_ >= tokens_.size())
            return false;
        bool invert = false;
        while (next_is(SearchToken::Kind::Not)) {
            // Each NOT flips the result, so two in a row cancel out.
            invert = !invert;
            consume();
        }
        // NOTs with nothing after them act on a factor that failed: one gives true, two give
        // false.
        if (pos_ >= tokens_.size())
            return invert;
        const SearchToken& t = tokens_[pos_++];
        // The token has been consumed by now, which keeps the cursor in step. The false is a
        // filler that callers combine with a value that already settles the result.
        if (decided)
            return false;
        bool hit = false;
        switch (t.kind) {
            case SearchToken::Kind::Term:
            case SearchToken::Kind::Phrase:
                hit = subject_.contains(t);
                break;
            case SearchToken::Kind::Regex:
                // A pattern that did not compile has a null `regex` and counts as no match, so a
                // NOT before it gives true.
                hit = t.regex && subject_.matches(*t.regex);
                break;
            // An operator where a word is expected, such as a leading AND, is consumed as a factor
            // that does not match.
            default:
                hit = false;
                break;
        }
        return hit != invert;
    }

  private:
    const std::vector<SearchToken>& tokens_;
    Subject& subject_;
    std::size_t pos_ = 0;
};

}  // namespace

// AND binds tighter than OR: the first AND chain gives `result`, and each OR then adds one more
// chain as `group`. For a or b and c with only b and c present, `result` starts false, `group`
// goes from true to true, and the result is true. As a template defined here, it can serve a new
// subject type only if it is instantiated here too.
template <class Subject>
bool PreparedQuery::evaluate_on(Subject& subject) const {
    if (tokens_.empty())
        return true;
    using K = SearchToken::Kind;
    Cursor<Subject> c(tokens_, subject);
    bool result = c.parse_factor();
    while (c.next_is(K::And)) {
        c.consume();
        // Once `result` is false the rest of the chain cannot change it, so its factors are passed
        // over without a search.
        result = c.parse_factor(!result) && result;
    }
    while (c.next_is(K::Or)) {
        c.consume();
        bool group = c.parse_factor(result);
        while (c.next_is(K::And)) {
            c.consume();
            // The test is skipped in two cases: an earlier chain already matched, or this one has
            // already failed.
            group = c.parse_factor(result || !group) && group;
        }
        result = result || group;
    }
    return result;
}

// Null means that no single word can be named, not that nothing matches. For error and not retry
// it gives error; for not error, or for a or b, it gives null. The pointer leads into `tokens_`,
// so it must not be used after the query is gone.
const LowerNeedle* PreparedQuery::required_word() const {
    if (tokens_.empty())
        return nullptr;
    const SearchToken& first = tokens_.front();
    if (first.kind != SearchToken::Kind::Term && first.kind != SearchToken::Kind::Phrase)
        return nullptr;
    for (const auto& t : tokens_)
        if (t.kind == SearchToken::Kind::Or)
            return nullptr;
    // The first factor is ANDed with whatever follows it, so it must hold.
    return first.needle.empty() ? nullptr : &first.needle;
}

bool PreparedQuery::evaluate(std::string_view text) const {
    TextSubject subject(text);
    return evaluate_on(subject);
}

bool PreparedQuery::evaluate_json_text(const boost::json::value& value) const {
    JsonSubject<BoostView> subject{BoostView(value)};
    return evaluate_on(subject);
}

bool PreparedQuery::evaluate_json_text(log_store::tape::Value value) const {
    JsonSubject<log_store::tape::Value> subject(value);
    return evaluate_on(subject);
}

PreparedQuery QueryEngine::prepare(std::string_view s) {
    using K = SearchToken::Kind;
    std::vector<SearchToken> tokens;
    std::size_t i = 0;
    // The text up to the next double quote (which is consumed), or to the end.
    auto quoted_run = [&](std::size_t start) {
        // There is no way to escape a quote, so a phrase or pattern cannot contain one.
        const std::size_t close = s.find('"', start);
        std::string text(s.substr(start, close == std::string_view::npos ? s.npos : close - start));
        i = close == std::string_view::npos ? s.size() : close + 1;
        return text;
    };
    while (i < s.size()) {
        if (const std::size_t ws = white_space_at(s, i)) {
            i += ws;
            continue;
        }
        if (s[i] == '"') {
            tokens.push_back(make_text_token(K::Phrase, quoted_run(i + 1)));
            continue;
        }
        // Has to be tested before the word scan, which would take r" as the start of a plain word.
        // It applies only at the start of a token: bar"x" stays one word.
        if (s[i] == 'r' && i + 1 < s.size() && s[i + 1] == '"') {
            SearchToken t;
            t.kind = K::Regex;
            t.text = quoted_run(i + 2);
            t.regex = cached_regex(t.text);
            tokens.push_back(std::move(t));
            continue;
        }
        const std::size_t start = i;
        while (i < s.size() && white_space_at(s, i) == 0)
            ++i;
        const std::string_view word = s.substr(start, i - start);
        // Only bare words become operators; "and" in quotes was taken as a phrase above.
        if (ascii_iequals(word, "and")) {
            // The values are given by position and follow the order of the fields in
            // `SearchToken`.
            tokens.push_back(SearchToken{K::And, {}, {}, nullptr, false});
        } else if (ascii_iequals(word, "or")) {
            tokens.push_back(SearchToken{K::Or, {}, {}, nullptr, false});
        } else if (ascii_iequals(word, "not")) {
            tokens.push_back(SearchToken{K::Not, {}, {}, nullptr, false});
        } else {
            tokens.push_back(make_text_token(K::Term, std::string(word)));
        }
    }
    return PreparedQuery(std::move(tokens));
}

}  // namespace tarnwick::search
