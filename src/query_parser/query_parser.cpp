/*
 * Turns the text of a query into a syntax tree by recursive descent, one method for each grammar
 * rule. Control runs from expression (OR) through and_expr to term, which tries NOT, a
 * parenthesised group, a field comparison and free text in that order. Groups and NOT lead back
 * into the same methods, so their depth is counted and limited. Failed attempts are normal while
 * alternatives are tried; they are noted along the way, and the furthest of them makes up the
 * error message if the whole parse fails.
 */
#include "query_parser/query_parser.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <vector>

namespace tarnwick::query_parser {

namespace {

// These tests cover ASCII only and do not use the locale. Bytes of multi-byte characters, negative
// where char is signed, simply match none of them.
bool is_ws(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
// The characters of a bare value. Any other character ends it, so a value with a space or a colon
// in it has to be quoted.
bool is_wildcard_char(char c) {
    return is_alpha(c) || is_digit(c) || c == '-' || c == '_' || c == '.' || c == '*' || c == '?' ||
           c == '/' || c == '@';
}

// Text between the outer quotes with each backslash-quote pair read as a quote.
std::string unescape_quotes(std::string_view inner) {
    std::string out;
    out.reserve(inner.size());
    for (std::size_t i = 0; i < inner.size(); ++i) {
        // Only backslash-quote is an escape: `say \"hi\"` becomes `say "hi"`, while the backslash
        // in `C:\dir` stays.
        if (inner[i] == '\\' && i + 1 < inner.size() && inner[i + 1] == '"') {
            out.push_back('"');
            ++i;
        } else {
            out.push_back(inner[i]);
        }
    }
    return out;
}

// The bounds go into the value's variant, whose Range owns and frees them.
// The static analyzer cannot follow a pointer into a variant's storage and
// reports a leak here; the range tests run under LeakSanitizer, which sees none.
QueryValue make_range(QueryValue low, QueryValue high) {
    return QueryValue{value::Range{std::make_unique<QueryValue>(std::move(low)),
                                   std::make_unique<QueryValue>(std::move(high))}};
}  // NOLINT(clang-analyzer-cplusplus.NewDeleteLeaks)

// Parses one text, once, since depth and error state are not reset. Each rule takes its position
// by reference and moves it only when it matches, so a caller can try the next alternative from
// the same place. Code that may have to go back works on a copy `q` and assigns it to `p` at the
// end. The exception is a parse that nests too deep: positions no longer matter then, because
// `too_deep_` makes the whole parse fail.
class Parser {
  public:
    explicit Parser(std::string_view text) : s_(text) {}

    Result<Query> run() {
        std::size_t p = 0;
        skip(p);
        std::optional<Query> q = expression(p);
        if (q) {
            skip(p);
            // A tree alone is not success, as the whole text must be used. For `a )` the
            // expression ends after `a`, and the parenthesis left over makes the parse fail.
            if (p == s_.size())
                return std::move(*q);
            expect(p, "EOI");
        }
        return Err{"Parse error: " + describe()};
    }

  private:
    // Implicit white space of the non-atomic rules.
    void skip(std::size_t& p) const {
        while (p < s_.size() && is_ws(s_[p]))
            ++p;
    }
    bool at(std::size_t p, char c) const { return p < s_.size() && s_[p] == c; }
    bool literal(std::size_t p, std::string_view lit) const {
        // `p` must not exceed the text's length, or substr throws. At the very end it yields an
        // empty view, which matches no keyword.
        return s_.substr(p, lit.size()) == lit;
    }

    // Keeps what was expected at the furthest position reached. A failure further on discards the
    // earlier ones, one further back is ignored, and one at the same place is added unless already
    // listed. Alternatives that gave up early therefore do not clutter the message.
    void expect(std::size_t p, std::string_view what) {
        if (p > err_pos_) {
            err_pos_ = p;
            expected_.clear();
        }
        if (p == err_pos_ && std::find(expected_.begin(), expected_.end(), what) == expected_.end())
            expected_.emplace_back(what);
    }

    // ("AND" | "OR" | "NOT") ~ (WHITESPACE | EOI)
    bool operator_keyword(std::size_t p) const {
        std::size_t n = 0;
        if (literal(p, "AND") || literal(p, "NOT"))
            n = 3;
        else if (literal(p, "OR"))
            n = 2;
        else
            return false;
        // The end of the text counts as a boundary here, unlike in keyword_op. In `a AND` the last
        // word is thus neither an operator nor free text, and the parse fails.
        return p + n == s_.size() || is_ws(s_[p + n]);
    }
    // keyword ~ WHITESPACE: the keyword and exactly one white space character.
    bool keyword_op(std::size_t& p, std::string_view kw) {
        if (literal(p, kw) && p + kw.size() < s_.size() && is_ws(s_[p + kw.size()])) {
            p += kw.size() + 1;
            return true;
        }
        expect(p, kw == "AND" ? "and_op" : kw == "OR" ? "or_op" : "not_op");
        return false;
    }

    // expression = or_expr = and_expr ~ (or_op ~ and_expr)*
    std::optional<Query> expression(std::size_t& p) {
        std::optional<Query> first = and_expr(p);
        if (!first)
            return std::nullopt;
        std::vector<Query> alternatives;
        for (;;) {
            // The operator is read on a copy, so an OR with no operand after it stays unread and
            // run() finds text left over.
            std::size_t q = p;
            skip(q);
            if (!keyword_op(q, "OR"))
                break;
            skip(q);
            std::optional<Query> next = and_expr(q);
            if (!next)
                break;
            // The first operand moves into the list only once a second one is there. A lone
            // operand is thus returned without a wrapper, and `a OR b OR c` gives one Or with
            // three children instead of nested pairs.
            if (alternatives.empty())
                alternatives.push_back(std::move(*first));
            alternatives.push_back(std::move(*next));
            p = q;
        }
        // Running out of depth looks like an ordinary end of the list to the loop. Without this
        // test the operands read so far would be returned as a complete result.
        if (too_deep_)
            return std::nullopt;
        if (alternatives.empty())
            return first;
        return Query{node::Or{std::move(alternatives)}};
    }

    // and_expr = term ~ (and_op? ~ term)*
    std::optional<Query> and_expr(std::size_t& p) {
        std::optional<Query> first = term(p);
        if (!first)
            return std::nullopt;
        std::vector<Query> terms;
        for (;;) {
            std::size_t q = p;
            skip(q);
            // The keyword is optional, so `a b` and `a AND b` give the same tree. As this loop
            // runs inside each OR operand, AND binds tighter: `a OR b c` is Or(a, And(b, c)).
            if (keyword_op(q, "AND"))
                skip(q);
            std::optional<Query> next = term(q);
            if (!next)
                break;
            if (terms.empty())
                terms.push_back(std::move(*first));
            terms.push_back(std::move(*next));
            p = q;
        }
        if (too_deep_)
            return std::nullopt;
        if (terms.empty())
            return first;
        return Query{node::And{std::move(terms)}};
    }

    // term = not_op ~ term | grouped | field_query | text_search
    std::optional<Query> term(std::size_t& p) {
        if (too_deep_)
            return std::nullopt;
        {
            std::size_t q = p;
            // NOT takes the single term after it: `NOT a b` is And(Not(a), b).
            if (keyword_op(q, "NOT")) {
                skip(q);
                std::optional<Query> inner = nested_term(q);
                if (inner) {
                    p = q;
                    return Query{node::Not{std::make_unique<Query>(std::move(*inner))}};
                }
                // Stops here so that the remaining alternatives are not tried on a text that is
                // already refused.
                if (too_deep_)
                    return std::nullopt;
            }
        }
        if (std::optional<Query> g = grouped(p))
            return g;
        if (too_deep_)
            return std::nullopt;
        // Must come before free text, which would accept `level=error` whole as a search term.
        if (std::optional<Query> f = field_query(p))
            return f;
        if (std::optional<Query> t = text_search(p))
            return t;
        expect(p, "term");
        return std::nullopt;
    }

    std::optional<Query> nested_term(std::size_t& p) {
        // Groups and NOT share one counter, since both recurse on the call stack and a mixture of
        // them goes just as deep. On refusal the counter is not lowered again, which does not
        // matter because the parse ends there.
        if (++depth_ > kMaxNestingDepth) {
            too_deep_ = true;
            return std::nullopt;
        }
        std::optional<Query> t = term(p);
        --depth_;
        return t;
    }

    // grouped = "(" ~ expression ~ ")"
    std::optional<Query> grouped(std::size_t& p) {
        if (!at(p, '(')) {
            expect(p, "\"(\"");
            return std::nullopt;
        }
        if (++depth_ > kMaxNestingDepth) {
            too_deep_ = true;
            return std::nullopt;
        }
        std::size_t q = p + 1;
        skip(q);
        std::optional<Query> inner = expression(q);
        // Lowered before the result is looked at, so that a group that fails leaves the count as
        // it was.
        --depth_;
        if (!inner)
            return std::nullopt;
        skip(q);
        if (!at(q, ')')) {
            expect(q, "\")\"");
            return std::nullopt;
        }
        p = q + 1;
        // Parentheses get no node of their own and show only in the shape of the tree: `(a OR b)
        // c` is And(Or(a, b), c).
        return inner;
    }

    // field_query = field_path ~ operator ~ value
    std::optional<Query> field_query(std::size_t& p) {
        std::size_t q = p;
        // Path, operator and value gather in a local node that is dropped if one of them is
        // absent. The same text is then tried as free text: `error` has no operator and becomes
        // Text("error"), and `level=` has no value and becomes Text("level=").
        node::Field f;
        if (!field_path(q, f.path))
            return std::nullopt;
        skip(q);
        std::optional<QueryOperator> op = query_operator(q);
        if (!op)
            return std::nullopt;
        f.op = *op;
        skip(q);
        std::optional<QueryValue> v = value(q);
        if (!v)
            return std::nullopt;
        f.value = std::move(*v);
        p = q;
        return Query{std::move(f)};
    }

    // identifier = ('a'..'z' | 'A'..'Z' | "_") ~ ('a'..'z' | 'A'..'Z' | '0'..'9' | "_")*
    std::optional<std::string_view> identifier(std::size_t& p) {
        if (p >= s_.size() || !(is_alpha(s_[p]) || s_[p] == '_')) {
            expect(p, "identifier");
            return std::nullopt;
        }
        const std::size_t start = p++;
        // A hyphen ends the name, so `user-id=5` does not start with a field path followed by an
        // operator, and is read as free text.
        while (p < s_.size() && (is_alpha(s_[p]) || is_digit(s_[p]) || s_[p] == '_'))
            ++p;
        return s_.substr(start, p - start);
    }

    // field_path = identifier ~ path_segment*
    bool field_path(std::size_t& p, std::vector<PathSegment>& path) {
        std::optional<std::string_view> first = identifier(p);
        if (!first)
            return false;
        path.push_back(PathSegment::make_key(std::string(*first)));
        for (;;) {
            std::size_t q = p;
            // White space may stand between segments, as in `a . b [0]`. If no segment follows,
            // `q` is dropped and the space stays unread.
            skip(q);
            if (!path_segment(q, path))
                break;
            p = q;
        }
        return true;
    }

    // path_segment = "." ~ identifier | "[" ~ (array_index ~ "]" | "*" ~ "]")
    bool path_segment(std::size_t& p, std::vector<PathSegment>& path) {
        if (at(p, '.')) {
            std::size_t q = p + 1;
            skip(q);
            if (std::optional<std::string_view> id = identifier(q)) {
                path.push_back(PathSegment::make_key(std::string(*id)));
                p = q;
                return true;
            }
            return false;
        }
        if (!at(p, '['))
            return false;
        std::size_t q = p + 1;
        skip(q);
        if (q < s_.size() && is_digit(s_[q])) {
            const std::size_t start = q;
            while (q < s_.size() && is_digit(s_[q]))
                ++q;
            const std::string_view digits = s_.substr(start, q - start);
            skip(q);
            if (at(q, ']')) {
                std::uint64_t index = 0;
                auto [end, ec] =
                    std::from_chars(digits.data(), digits.data() + digits.size(), index);
                (void)end;
                // An index beyond 64 bits is left out of the path.
                if (ec == std::errc{})
                    path.push_back(PathSegment::make_index(index));
                p = q + 1;
                return true;
            }
            expect(q, "\"]\"");
            q = start;  // the other alternative starts after "[" and white space
        }
        if (at(q, '*')) {
            ++q;
            skip(q);
            if (at(q, ']')) {
                path.push_back(PathSegment::make_wildcard());
                p = q + 1;
                return true;
            }
            expect(q, "\"]\"");
        }
        return false;
    }

    // operator = "!=" | ">=" | "<=" | "=~" | "=" | ">" | "<" | ":"
    std::optional<QueryOperator> query_operator(std::size_t& p) {
        // Order matters: the two-character operators come before the single characters they begin
        // with. Otherwise `>=` would be read as `>` with a stray `=`. For the same reason
        // `msg=~"x"` is RegexMatch with a String, while `msg= ~"x"` is Eq with a Regex.
        static constexpr std::pair<std::string_view, QueryOperator> kOps[] = {
            {"!=", QueryOperator::NotEq}, {">=", QueryOperator::Gte},
            {"<=", QueryOperator::Lte},   {"=~", QueryOperator::RegexMatch},
            {"=", QueryOperator::Eq},     {">", QueryOperator::Gt},
            {"<", QueryOperator::Lt},     {":", QueryOperator::Contains},
        };
        for (const auto& [text, op] : kOps) {
            if (literal(p, text)) {
                p += text.size();
                return op;
            }
        }
        expect(p, "operator");
        return std::nullopt;
    }

    // quoted_string = '"' ~ ('\"' | !'"' ~ ANY)* ~ '"'; gives the inner text.
    std::optional<std::string_view> quoted_string(std::size_t& p) {
        if (!at(p, '"')) {
            expect(p, "quoted_string");
            return std::nullopt;
        }
        std::size_t q = p + 1;
        while (q < s_.size()) {
            // An escaped quote is stepped over as a pair so that it does not close the string. The
            // text returned still holds the backslashes, and the callers decide whether to remove
            // them.
            if (s_[q] == '\\' && q + 1 < s_.size() && s_[q + 1] == '"') {
                q += 2;
            } else if (s_[q] == '"') {
                const std::string_view inner = s_.substr(p + 1, q - p - 1);
                p = q + 1;
                return inner;
            } else {
                ++q;
            }
        }
        expect(q, "\"\\\"\"");
        return std::nullopt;
    }

    // number = "-"? ~ ('0'..'9')+ ~ ("." ~ ('0'..'9')+)?
    std::optional<double> number(std::size_t& p) {
        std::size_t q = p;
        if (at(q, '-'))
            ++q;
        if (q >= s_.size() || !is_digit(s_[q])) {
            expect(p, "number");
            return std::nullopt;
        }
        while (q < s_.size() && is_digit(s_[q]))
            ++q;
        // The dot belongs to the number only if a digit follows, so `5.` reads as 5 and leaves the
        // dot.
        if (at(q, '.') && q + 1 < s_.size() && is_digit(s_[q + 1])) {
            q += 2;
            while (q < s_.size() && is_digit(s_[q]))
                ++q;
        }
        double n = 0;
        const char* first = s_.data() + p;
        // The characters were checked above, so a number out of range is the only way this can
        // fail. Unlike strtod, from_chars does not depend on the locale.
        auto [end, ec] = std::from_chars(first, s_.data() + q, n);
        (void)end;
        if (ec == std::errc::result_out_of_range) {
            // from_chars leaves the value alone on overflow; the nearest
            // double of so many digits is infinite (or zero, for tiny ones).
            n = std::strtod(std::string(first, q - p).c_str(), nullptr);
        }
        p = q;
        return n;
    }

    // One end of a range. Bare words are not accepted, so text bounds need quotes.
    std::optional<QueryValue> bound(std::size_t& p) {
        if (std::optional<double> n = number(p))
            return QueryValue{value::Number{*n}};
        if (std::optional<std::string_view> s = quoted_string(p))
            return QueryValue{value::String{unescape_quotes(*s)}};
        return std::nullopt;
    }

    // value = regex_value | quoted_string | range_value | number | boolean | wildcard_value
    std::optional<QueryValue> value(std::size_t& p) {
        if (at(p, '~')) {  // regex_value = "~" ~ quoted_string
            std::size_t q = p + 1;
            skip(q);
            if (std::optional<std::string_view> s = quoted_string(q)) {
                p = q;
                // The pattern is kept as typed, backslashes included, since they have a meaning in
                // regular expressions. It is not compiled here, so a malformed pattern still
                // parses.
                return QueryValue{value::Regex{std::string(*s)}};
            }
        }
        if (std::optional<std::string_view> s = quoted_string(p))
            return QueryValue{value::String{unescape_quotes(*s)}};
        if (at(p, '[')) {  // range_value = "[" ~ bound ~ "TO" ~ bound ~ "]"
            std::size_t q = p + 1;
            skip(q);
            if (std::optional<QueryValue> low = bound(q)) {
                skip(q);
                // No white space is needed around the word: `[1TO5]` equals `[1 TO 5]`. The bounds
                // are neither compared nor required to be of one kind, so `[9 TO 1]` parses as
                // written.
                if (literal(q, "TO")) {
                    q += 2;
                    skip(q);
                    if (std::optional<QueryValue> high = bound(q)) {
                        skip(q);
                        if (at(q, ']')) {
                            p = q + 1;
                            return make_range(std::move(*low), std::move(*high));
                        }
                        expect(q, "\"]\"");
                    }
                } else {
                    expect(q, "\"TO\"");
                }
            }
        }
        // Numbers and booleans come before the bare word, whose characters include digits and
        // letters. The other way round, `5` would become Wildcard("5") and `true` would become
        // Wildcard("true").
        if (std::optional<double> n = number(p))
            return QueryValue{value::Number{*n}};
        if (literal(p, "true")) {
            p += 4;
            return QueryValue{value::Boolean{true}};
        }
        if (literal(p, "false")) {
            p += 5;
            return QueryValue{value::Boolean{false}};
        }
        if (p < s_.size() && is_wildcard_char(s_[p])) {
            const std::size_t start = p;
            while (p < s_.size() && is_wildcard_char(s_[p]))
                ++p;
            return QueryValue{value::Wildcard{std::string(s_.substr(start, p - start))}};
        }
        expect(p, "value");
        return std::nullopt;
    }

    // text_search = quoted_string | unquoted_text
    // unquoted_text = !operator_keyword ~ (!(WHITESPACE | "(" | ")" | operator_keyword) ~ ANY)+
    std::optional<Query> text_search(std::size_t& p) {
        if (std::optional<std::string_view> s = quoted_string(p))
            return Query{node::Text{unescape_quotes(*s)}};
        // Refusing a keyword here is what ends the run of terms in and_expr: in `a OR b` the OR is
        // left for expression to read. To search for the word itself it must be quoted, as in
        // `"OR"`.
        if (operator_keyword(p))
            return std::nullopt;
        std::size_t q = p;
        // Continuation bytes of a multi-byte character never stop the run,
        // so stepping by bytes reads the same characters as stepping by ANY.
        while (q < s_.size() && !is_ws(s_[q]) && s_[q] != '(' && s_[q] != ')' &&
               !operator_keyword(q))
            ++q;
        // Nothing was read: the text is at its end or at a parenthesis, which must stay for the
        // group around it.
        if (q == p) {
            expect(p, "unquoted_text");
            return std::nullopt;
        }
        Query t{node::Text{std::string(s_.substr(p, q - p))}};
        p = q;
        return t;
    }

    std::string describe() const {
        if (too_deep_)
            return "the query nests parentheses or NOT deeper than " +
                   std::to_string(kMaxNestingDepth) + " levels";
        // Line and column (in characters) of the furthest failure.
        std::size_t line = 1;
        std::size_t line_start = 0;
        for (std::size_t i = 0; i < err_pos_ && i < s_.size(); ++i) {
            if (s_[i] == '\n') {
                ++line;
                line_start = i + 1;
            }
        }
        std::size_t column = 1;
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. In `é )` the
        // parenthesis is at byte offset 3 but in column 3, since é takes two bytes and columns
        // start at 1.
        for (std::size_t i = line_start; i < err_pos_ && i < s_.size(); ++i)
            if ((static_cast<unsigned char>(s_[i]) & 0xC0) != 0x80)
                ++column;
        std::size_t line_end = s_.find('\n', line_start);
        if (line_end == std::string_view::npos)
            line_end = s_.size();
        std::string out =
            "at line " + std::to_string(line) + " column " + std::to_string(column) + ": expected ";
        for (std::size_t i = 0; i < expected_.size(); ++i) {
            // Gives "a, b or c": the last name is joined with "or", the ones before it with
            // commas.
            if (i)
                out += i + 1 == expected_.size() ? " or " : ", ";
            out += expected_[i];
        }
        if (expected_.empty())
            out += "a query";
        out += "\n  ";
        out.append(s_.substr(line_start, line_end - line_start));
        out += "\n  ";
        // Puts the caret under the failing character of the line printed above, both being
        // indented by two spaces.
        out.append(column - 1, ' ');
        out += '^';
        return out;
    }

    // A view of the caller's text, which must outlive the parser. The tree does not refer to it,
    // because keys, patterns and texts are copied into strings.
    std::string_view s_;
    // Groups and NOTs open at the moment, not the total met so far.
    std::size_t depth_ = 0;
    // Once set it stays set: each rule that recurses checks it and gives up, and describe()
    // reports it in place of a position.
    bool too_deep_ = false;
    // Byte offset of the furthest failure; `expected_` holds the names noted at exactly this
    // place.
    std::size_t err_pos_ = 0;
    std::vector<std::string> expected_;
};

}  // namespace

Result<Query> parse_query(std::string_view text) {
    return Parser(text).run();
}

}  // namespace tarnwick::query_parser
