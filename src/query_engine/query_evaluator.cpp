/*
 * Compiles a parsed query into a tree of nodes and tests that tree against a JSON value or a plain
 * text. Building it prepares each right-hand side once, regular expressions included, and also
 * gathers texts, words and signature bits that a matching entry must hold. Evaluation walks the
 * tree with short-circuiting and hands its leaves to a callback, so one walk serves Boost values,
 * tape values and plain text. A field leaf follows its path to candidate values and compares them
 * with the prepared right-hand side, while a free-text leaf searches the whole value. The free
 * functions at the end compile or prepare for a single call.
 */
#include "query_engine/query_evaluator.hpp"

#include <re2/re2.h>

#include <boost/json/value.hpp>
#include <charconv>
#include <cmath>
#include <optional>
#include <type_traits>

#include "member_signature.hpp"
#include "search/json_view.hpp"
#include "search/regex_cache.hpp"
#include "search/tape_probe.hpp"
#include "util/json_writer.hpp"
#include "util/overloaded.hpp"

namespace tarnwick::query_engine {

namespace qp = query_parser;
using boost::json::value;
using search::BoostView;

namespace {

// Empty for anything but a number, so numeric comparisons simply fail on other types. Integers are
// compared as doubles too, so neighbours beyond 2^53 can compare equal.
template <class V>
std::optional<double> as_number(V v) {
    if (!v.is_number())
        return std::nullopt;
    return v.as_double();
}

// The regular expression of a wildcard word: "*" is ".*", "?" is ".", the
// rest stands as written, anchored at both ends.
std::string wildcard_pattern(std::string_view w) {
    // For example "ab*c?" becomes "^ab.*c.$". The anchors matter because the result is run with
    // PartialMatch, which would otherwise accept a hit in the middle of a string.
    std::string p = "^";
    for (char c : w) {
        if (c == '*')
            p += ".*";
        else if (c == '?')
            p += '.';
        else
            p += c;
    }
    p += '$';
    return p;
}

// Decides which of the members of PreparedValue are filled in and how a candidate is compared.
enum class ValueKind : std::uint8_t { String, Number, Boolean, Wildcard, Regex, Range };

// A right-hand side made ready for many comparisons.
struct PreparedValue {
    ValueKind kind = ValueKind::String;
    std::string text;
    double number = 0;
    bool flag = false;
    // Wildcard: matched by equality when the word has no "*", "?" or ".";
    // by prefix when its one such character is a final "*".
    enum class WildcardForm : std::uint8_t {
        Literal,
        Prefix,
        Pattern
    } form = WildcardForm::Pattern;
    // Stays null when the form or the operator needs no expression, so each use tests it before
    // dereferencing.
    std::shared_ptr<const re2::RE2> regex;  // Wildcard (Pattern form) and Regex
    // Range: both bounds numbers, both texts, or mixed (matching nothing).
    enum class RangeBounds : std::uint8_t { Numbers, Texts, Mixed } bounds = RangeBounds::Mixed;
    double low_number = 0;
    double high_number = 0;
    std::string low_text;
    std::string high_text;

    // The operator is needed here because expressions are compiled just for the operators that run
    // them. Pass the same operator to matches() later: a pattern such as "a*b" prepared for Gt has
    // no regex and would never equal anything.
    explicit PreparedValue(const qp::QueryValue& v, qp::QueryOperator op) {
        std::visit(
            util::Overloaded{
                [&](const qp::value::String& s) {
                    kind = ValueKind::String;
                    text = s.text;
                },
                [&](const qp::value::Number& n) {
                    kind = ValueKind::Number;
                    number = n.number;
                },
                [&](const qp::value::Boolean& b) {
                    kind = ValueKind::Boolean;
                    flag = b.flag;
                },
                [&](const qp::value::Wildcard& w) {
                    kind = ValueKind::Wildcard;
                    text = w.text;
                    // Looking at the first special character is enough: if it is also the last
                    // character, there is no other. "abc*" finds it at 3 of 4 characters and
                    // becomes the prefix "abc"; "a*b" finds it at 1 and stays a Pattern. A lone
                    // "*" becomes the empty prefix, which accepts any string without a line feed.
                    const std::size_t meta = text.find_first_of("*?.");
                    if (meta == std::string::npos) {
                        form = WildcardForm::Literal;
                    } else if (meta + 1 == text.size() && text[meta] == '*') {
                        form = WildcardForm::Prefix;
                        text.pop_back();
                    } else if (op == qp::QueryOperator::Eq || op == qp::QueryOperator::NotEq) {
                        regex = search::compile_regex(wildcard_pattern(text));
                    }
                },
                [&](const qp::value::Regex& r) {
                    kind = ValueKind::Regex;
                    text = r.pattern;
                    if (op == qp::QueryOperator::RegexMatch)
                        regex = search::cached_regex(text);
                },
                [&](const qp::value::Range& r) {
                    kind = ValueKind::Range;
                    // Both bounds must be present, as they are dereferenced unchecked. A number
                    // paired with a text, or a bound of another type, leaves `bounds` at Mixed.
                    const auto* ln = std::get_if<qp::value::Number>(&r.low->v);
                    const auto* hn = std::get_if<qp::value::Number>(&r.high->v);
                    const auto* ls = std::get_if<qp::value::String>(&r.low->v);
                    const auto* hs = std::get_if<qp::value::String>(&r.high->v);
                    if (ln && hn) {
                        bounds = RangeBounds::Numbers;
                        low_number = ln->number;
                        high_number = hn->number;
                    } else if (ls && hs) {
                        bounds = RangeBounds::Texts;
                        low_text = ls->text;
                        high_text = hs->text;
                    }
                },
            },
            v.v);
    }

    // A candidate of another type is unequal, never an error, and no conversion is tried: the
    // string "5" does not equal the number 5.
    template <class V>
    bool equal(V c) const {
        switch (kind) {
            case ValueKind::String:
                return c.is_string() && c.get_string() == text;
            case ValueKind::Number: {
                const std::optional<double> n = as_number(c);
                // The tolerance applies to equality alone. The ordering operators compare exactly,
                // so a value a fraction of the epsilon above `number` satisfies both Eq and Gt.
                return n && std::fabs(*n - number) < kNumberEpsilon;
            }
            case ValueKind::Boolean:
                return c.is_bool() && c.get_bool() == flag;
            case ValueKind::Wildcard: {
                if (!c.is_string())
                    return false;
                const std::string_view s = c.get_string();
                switch (form) {
                    case WildcardForm::Literal:
                        return s == text;
                    // With the prefix "ab", "abc" passes and "ab\nc" does not, just as the full
                    // expression would decide. The search starts behind the prefix, so a line feed
                    // inside the prefix itself does no harm.
                    case WildcardForm::Prefix:
                        // ".*" does not cross a line feed.
                        return s.starts_with(text) &&
                               s.find('\n', text.size()) == std::string_view::npos;
                    case WildcardForm::Pattern:
                        return regex && re2::RE2::PartialMatch(s, *regex);
                }
                return false;
            }
            case ValueKind::Range:
                // Reached for NotEq as well, where matches() negates the answer.
                return in_range(c);
            case ValueKind::Regex:
                return false;
        }
        return false;
    }

    // Bounds included. UTF-8 texts compared byte by byte are in code-point
    // order.
    template <class V>
    bool in_range(V c) const {
        // A low bound above the high one is not swapped and matches nothing.
        switch (bounds) {
            case RangeBounds::Numbers: {
                const std::optional<double> n = as_number(c);
                return n && *n >= low_number && *n <= high_number;
            }
            case RangeBounds::Texts: {
                if (!c.is_string())
                    return false;
                const std::string_view t = c.get_string();
                // A longer text sorts after its own prefix: for the bounds "b" and "d", "cat" and
                // "d" are inside but "dog" is outside.
                return t.compare(low_text) >= 0 && t.compare(high_text) <= 0;
            }
            case RangeBounds::Mixed:
                return false;
        }
        return false;
    }

    template <class V>
    bool matches(V c, qp::QueryOperator op) const {
        using Op = qp::QueryOperator;
        switch (op) {
            case Op::Eq:
                return equal(c);
            case Op::NotEq:
                // A plain negation, so a value of another type passes. A missing field does not:
                // field_json() returns false before it gets here. To accept entries without the
                // field, a query has to negate the whole comparison with a Not node.
                return !equal(c);
            case Op::Gt:
            case Op::Gte:
            case Op::Lt:
            case Op::Lte: {
                // Strings have no order here; text ordering is available through a range only.
                if (kind != ValueKind::Number)
                    return false;
                const std::optional<double> n = as_number(c);
                if (!n)
                    return false;
                if (op == Op::Gt)
                    return *n > number;
                if (op == Op::Gte)
                    return *n >= number;
                if (op == Op::Lt)
                    return *n < number;
                return *n <= number;
            }
            // Compares bytes, so case counts, and an empty text is found in every string.
            case Op::Contains:
                return kind == ValueKind::String && c.is_string() &&
                       std::string_view(c.get_string()).find(text) != std::string_view::npos;
            // The expression may match anywhere in the string: "err" matches "an error" unless the
            // pattern brings its own anchors.
            case Op::RegexMatch:
                return kind == ValueKind::Regex && regex && c.is_string() &&
                       re2::RE2::PartialMatch(std::string_view(c.get_string()), *regex);
        }
        return false;
    }
};

// Free text over a JSON value.
class TextSearch {
  public:
    explicit TextSearch(std::string_view text) : raw_(text), needle_(text), probe_(needle_) {}

    bool in_text(std::string_view s) const {
        std::string scratch;
        return search::contains_lower(s, needle_, scratch);
    }

    template <class V>
    bool in_json(V v) const {
        // A stored value is first looked at by its raw text.
        if constexpr (std::is_same_v<V, log_store::tape::Value>)
            if (!probe_.may_hold(v, needle_))
                return false;
        // One buffer is handed down the whole walk, so that nested values can reuse its storage.
        std::string scratch;
        return walk(v, scratch);
    }

  private:
    // Searches values only. Member names are ignored, and null matches nothing, not even the text
    // "null". The recursion goes as deep as the value is nested.
    template <class V>
    bool walk(V v, std::string& scratch) const {
        switch (v.kind()) {
            case boost::json::kind::string:
                return search::contains_lower(v.get_string(), needle_, scratch);
            case boost::json::kind::int64:
            case boost::json::kind::uint64: {
                // The longest 64-bit integer takes 20 characters with its sign, so the conversion
                // cannot run out of room. The search is over digits: "234" is found in 12345.
                char buf[24];
                auto r = v.kind() == boost::json::kind::int64
                             ? std::to_chars(buf, buf + sizeof buf, v.get_int64())
                             : std::to_chars(buf, buf + sizeof buf, v.get_uint64());
                return std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)).find(raw_) !=
                       std::string_view::npos;
            }
            case boost::json::kind::double_: {
                // append_double() adds to the buffer, so text left from an earlier value would be
                // searched as well if it were not cleared.
                scratch.clear();
                json::append_double(scratch, v.get_double());
                return scratch.find(raw_) != std::string::npos;
            }
            case boost::json::kind::bool_:
                // Uses the text as typed, so "tru" finds true but "TRUE" does not.
                return std::string_view(v.get_bool() ? "true" : "false").find(raw_) !=
                       std::string_view::npos;
            case boost::json::kind::null:
                return false;
            case boost::json::kind::array:
                return search::any_element(v, [&](V e) { return walk(e, scratch); });
            case boost::json::kind::object:
                return search::any_member(v,
                                          [&](std::string_view, V m) { return walk(m, scratch); });
        }
        return false;
    }

    // Members are initialised in this order, and `probe_` is built from `needle_`, so it must stay
    // declared after it.
    std::string raw_;
    search::LowerNeedle needle_;
    search::TapeProbe probe_;
};

}  // namespace

// One node of the compiled tree, owning its children by value. `kind` tells which of the other
// members are in use; the optionals are filled for their own kind alone.
struct CompiledQuery::Node {
    enum class Kind : std::uint8_t { And, Or, Not, Field, Text } kind;
    std::vector<Node> children;  // And, Or; Not has one

    // Field
    std::vector<qp::PathSegment> path;
    // Lets field_json() follow a plain path with a single cursor instead of candidate lists.
    bool fans_out = false;  // the path holds a [*] step
    qp::QueryOperator op = qp::QueryOperator::Eq;
    // Optional because a PreparedValue can only be built from a query value, which And, Or, Not
    // and Text nodes lack.
    std::optional<PreparedValue> rhs;

    // Text
    std::optional<TextSearch> text;

    // Builds the subtree recursively. The child lists are reserved up front so that growing them
    // does not move subtrees already compiled.
    explicit Node(const qp::Query& q) {
        std::visit(util::Overloaded{
                       [&](const qp::node::And& a) {
                           kind = Kind::And;
                           children.reserve(a.children.size());
                           for (const auto& c : a.children)
                               children.emplace_back(c);
                       },
                       [&](const qp::node::Or& o) {
                           kind = Kind::Or;
                           children.reserve(o.children.size());
                           for (const auto& c : o.children)
                               children.emplace_back(c);
                       },
                       [&](const qp::node::Not& n) {
                           kind = Kind::Not;
                           children.emplace_back(*n.child);
                       },
                       [&](const qp::node::Field& f) {
                           kind = Kind::Field;
                           path = f.path;
                           for (const auto& s : path)
                               fans_out |= s.kind == qp::PathSegment::Kind::Wildcard;
                           op = f.op;
                           // The operator given here is the one field_json() later passes to
                           // matches(), as the prepared value requires.
                           rhs.emplace(f.value, f.op);
                       },
                       [&](const qp::node::Text& t) {
                           kind = Kind::Text;
                           text.emplace(t.text);
                       },
                   },
                   q.v);
    }

    // Takes one key or index step; a default-constructed V stands for "nothing there". A [*]
    // segment must not be passed, as anything but a key is treated as an index.
    template <class V>
    static V step(V v, const qp::PathSegment& s) {
        if (s.kind == qp::PathSegment::Kind::Key)
            return v.is_object() ? v.find(s.key) : V();
        if (!v.is_array())
            return V();
        return v.at(static_cast<std::size_t>(s.index));
    }

    template <class V>
    bool field_json(V root) const {
        // True when at least one value at the path matches. An empty path compares the root
        // itself.
        if (!fans_out) {
            V cur = root;
            for (const auto& s : path)
                if (!(cur = step(cur, s)).valid())
                    return false;
            return rhs->matches(cur, op);
        }
        // Candidates level by level; order does not change an "any" answer.
        std::vector<V> now{root};
        // For items[*].id over {"items":[{"id":1},{"id":2}]}, the list goes from the root to the
        // array, to its two objects, to 1 and 2. One match suffices, for NotEq too: "not equal to
        // 1" passes because of the 2. Candidates lacking a step drop out.
        std::vector<V> next;
        for (const auto& s : path) {
            next.clear();
            for (const V c : now) {
                if (s.kind != qp::PathSegment::Kind::Wildcard) {
                    if (const V v = step(c, s); v.valid())
                        next.push_back(v);
                } else if (c.is_array()) {
                    c.for_each_element([&](V e) {
                        next.push_back(e);
                        return true;
                    });
                } else if (c.is_object()) {
                    // [*] also spreads over the member values of an object.
                    c.for_each_member([&](std::string_view, V m) {
                        next.push_back(m);
                        return true;
                    });
                }
            }
            now.swap(next);
            if (now.empty())
                return false;
        }
        for (const V c : now)
            if (rhs->matches(c, op))
                return true;
        return false;
    }

    // `leaf` answers for Field and Text nodes, which keeps this logic independent of what is being
    // searched. Children run in query order and stop at the first deciding one. An And without
    // children is true, an Or without children false.
    template <class Leaf>
    bool eval(const Leaf& leaf) const {
        switch (kind) {
            case Kind::And:
                for (const auto& c : children)
                    if (!c.eval(leaf))
                        return false;
                return true;
            case Kind::Or:
                for (const auto& c : children)
                    if (c.eval(leaf))
                        return true;
                return false;
            case Kind::Not:
                // Relies on a Not node having its one child; front() on an empty list is
                // undefined.
                return !children.front().eval(leaf);
            default:
                return leaf(*this);
        }
    }
};

// Whether a text looks the same inside a JSON string as outside it. A quote does not: a"b is
// written a\"b, so searching for the bare form would miss it. Characters beyond ASCII may be
// written as escapes and are turned down too. An empty text passes, so callers check for that
// themselves.
bool written_as_is(std::string_view text) {
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\')
            return false;
    }
    return true;
}

namespace {

// What every entry matching `q` must hold in its text: the requirements of
// each child of an And, and of a comparison with a literal text.
void collect_required(const qp::Query& q, std::vector<std::string>& texts,
                      std::vector<search::LowerNeedle>& words, std::uint64_t& signature) {
    // A requirement may only be added if no match can do without it. All children of an And must
    // hold, so theirs add up.
    if (const auto* a = std::get_if<qp::node::And>(&q.v)) {
        for (const auto& c : a->children)
            collect_required(c, texts, words, signature);
        return;
    }
    if (const auto* t = std::get_if<qp::node::Text>(&q.v)) {
        // Free text is found in the written text of a string, number or boolean.
        if (!t->text.empty() && written_as_is(t->text))
            words.emplace_back(t->text);
        return;
    }
    // Or and Not end here without requirements: an Or may match through any one branch, and a Not
    // matches when its child is absent.
    const auto* f = std::get_if<qp::node::Field>(&q.v);
    if (!f)
        return;
    // Numbers are left out because equal ones can be written differently, such as 1 and 1.0.
    if (f->op == qp::QueryOperator::Eq) {
        const std::string* text = nullptr;
        if (const auto* s = std::get_if<qp::value::String>(&f->value.v))
            text = &s->text;
        // This must be the same test that gives a wildcard its Literal form in PreparedValue. If a
        // word matched as a pattern got in here, entries matching it with other text would be
        // ruled out.
        if (const auto* w = std::get_if<qp::value::Wildcard>(&f->value.v);
            w && w->text.find_first_of("*?.") == std::string::npos)
            text = &w->text;
        if (text) {
            // An equal string is written exactly so, quotes included, and
            // right after its member name when the path ends in one.
            std::string written;
            // For the path "level" and the value "error" this gives "level":"error", quotes
            // included. A path ending in [*] or an index has no name before the value, so just
            // "error" is required.
            if (!f->path.empty() && f->path.back().kind == qp::PathSegment::Kind::Key) {
                const std::string& name = f->path.back().key;
                // Longer texts set no signature bits and are covered by the written text alone.
                if (text->size() <= log_store::kSignatureMaxText)
                    signature |= log_store::pair_bits(name, *text);
                json::append_quoted(written, name);
                written.push_back(':');
            }
            json::append_quoted(written, *text);
            texts.push_back(std::move(written));
        }
    } else if (f->op == qp::QueryOperator::Contains) {
        // No quotes are added, since the text may stand anywhere inside a string. Nothing is
        // escaped here either, hence the written_as_is() test that the equality case can do
        // without.
        if (const auto* s = std::get_if<qp::value::String>(&f->value.v);
            s && !s->text.empty() && written_as_is(s->text))
            texts.push_back(s->text);
    }
}

}  // namespace

// The requirements are read from the parsed query, not from the compiled nodes. They are necessary
// but not sufficient: an entry that meets them still has to be evaluated.
CompiledQuery::CompiledQuery(const qp::Query& query) : root_(std::make_unique<Node>(query)) {
    collect_required(query, required_texts_, required_words_, required_signature_);
}
// Defined here because destroying or moving the root needs the complete Node type. A moved-from
// query has no root and must not be evaluated.
CompiledQuery::~CompiledQuery() = default;
CompiledQuery::CompiledQuery(CompiledQuery&&) noexcept = default;
CompiledQuery& CompiledQuery::operator=(CompiledQuery&&) noexcept = default;

namespace {

// The one evaluation shared by both JSON representations. Treating every leaf that is not a Field
// as Text is right because eval() passes on no other kinds.
template <class V>
bool evaluate_view(const CompiledQuery::Node& root, V v) {
    return root.eval([&](const CompiledQuery::Node& n) {
        return n.kind == CompiledQuery::Node::Kind::Field ? n.field_json(v) : n.text->in_json(v);
    });
}

}  // namespace

bool CompiledQuery::evaluate_json(const value& v) const {
    return evaluate_view(*root_, BoostView(v));
}

bool CompiledQuery::evaluate_json(log_store::tape::Value v) const {
    return evaluate_view(*root_, v);
}

// Not still applies: a negated field comparison is true for every plain text, because its field
// leaf is false.
bool CompiledQuery::evaluate_text(std::string_view t) const {
    return root_->eval([&](const Node& n) {
        // A field query never matches a plain text.
        return n.kind == Node::Kind::Text && n.text->in_text(t);
    });
}

// Compiles the query on each call; keep a CompiledQuery when testing many values.
bool evaluate_json(const qp::Query& query, const value& v) {
    return CompiledQuery(query).evaluate_json(v);
}

bool evaluate_text(const qp::Query& query, std::string_view text) {
    return CompiledQuery(query).evaluate_text(text);
}

// Takes the text literally, without parsing it as a query.
bool search_in_json(const value& v, std::string_view text) {
    return TextSearch(text).in_json(BoostView(v));
}

// The operator goes in twice, once to prepare the value and once to compare.
bool match_value(const value& candidate, qp::QueryOperator op, const qp::QueryValue& v) {
    return PreparedValue(v, op).matches(BoostView(candidate), op);
}

}  // namespace tarnwick::query_engine
