/*
 * Turns JSON text into a tree of nodes, converts that tree to and from boost::json values, and
 * names a node for error messages. Parsing is recursive descent over one string view: a dispatcher
 * looks at the next byte and hands over to the routine for that kind of value, and containers call
 * back into the dispatcher for their children. Those routines share a cursor, a line and column
 * count, and one error slot; a false return unwinds the whole descent and the partly built tree is
 * dropped. Repeated object keys survive parsing as separate members and are only merged on
 * conversion to a boost::json value.
 */
#include "util/json_node.hpp"

#include <boost/json/value.hpp>
#include <charconv>
#include <cstring>

#include "util/json_writer.hpp"
#include "util/utf8.hpp"
#include "util/value_reader.hpp"

namespace tarnwick::json {

// Linear scan over the keys. A node that is not an object has no keys, so it yields null as well.
// The result points into `items`, so it lasts only as long as that vector is left unchanged. For
// {"a":1,"a":2} this gives the 1, while to_value() keeps the 2.
const Node* Node::find(std::string_view key) const {
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key)
            return &items[i];
    return nullptr;
}

// Copies the value recursively. Positions stay at zero because there is no text behind them, which
// is what Position::known() tests.
Node Node::from_value(const boost::json::value& v) {
    Node n;
    switch (v.kind()) {
        // Nothing to set: a fresh Node is already Null.
        case boost::json::kind::null:
            break;
        case boost::json::kind::bool_:
            n.kind = Kind::Bool;
            n.boolean = v.get_bool();
            break;
        case boost::json::kind::int64:
            n.kind = Kind::Int64;
            n.int64 = v.get_int64();
            break;
        case boost::json::kind::uint64:
            n.kind = Kind::Uint64;
            n.uint64 = v.get_uint64();
            break;
        case boost::json::kind::double_:
            n.kind = Kind::Double;
            n.float64 = v.get_double();
            break;
        case boost::json::kind::string:
            n.kind = Kind::String;
            n.text = v.get_string();
            break;
        case boost::json::kind::array:
            n.kind = Kind::Array;
            n.items.reserve(v.get_array().size());
            for (const auto& item : v.get_array())
                n.items.push_back(from_value(item));
            break;
        case boost::json::kind::object:
            n.kind = Kind::Object;
            n.items.reserve(v.get_object().size());
            for (const auto& kv : v.get_object()) {
                n.keys.emplace_back(kv.key());
                // An unknown position is still pushed for each key, so that `key_positions` stays
                // parallel to `keys`.
                n.key_positions.emplace_back();
                n.items.push_back(from_value(kv.value()));
            }
            break;
    }
    return n;
}

// The inverse of from_value(), except that positions are lost and repeated keys collapse. For an
// object it indexes `keys` by the index of `items`, so both must have the same length.
boost::json::value Node::to_value() const {
    switch (kind) {
        case Kind::Null:
            return nullptr;
        case Kind::Bool:
            return boolean;
        case Kind::Int64:
            return int64;
        case Kind::Uint64:
            return uint64;
        case Kind::Double:
            return float64;
        case Kind::String:
            return boost::json::string(text);
        case Kind::Array: {
            boost::json::array a;
            a.reserve(items.size());
            for (const auto& item : items)
                a.push_back(item.to_value());
            return a;
        }
        case Kind::Object: {
            boost::json::object o;
            o.reserve(items.size());
            // A repeated key keeps its last value, as a generic reader would.
            for (std::size_t i = 0; i < items.size(); ++i)
                o[keys[i]] = items[i].to_value();
            return o;
        }
    }
    return nullptr;
}

// Scalars are shown with their value, containers only by their kind, so a large array or object
// does not flood a message. A double goes through append_double(), which keeps 5.0 distinct from
// the integer 5: "floating point `5.0`" against "integer `5`".
std::string describe(const Node& node) {
    std::string out;
    switch (node.kind) {
        case Node::Kind::Null:
            return "null";
        case Node::Kind::Bool:
            return node.boolean ? "boolean `true`" : "boolean `false`";
        case Node::Kind::Int64:
            return "integer `" + std::to_string(node.int64) + "`";
        case Node::Kind::Uint64:
            return "integer `" + std::to_string(node.uint64) + "`";
        case Node::Kind::Double:
            out = "floating point `";
            append_double(out, node.float64);
            out += "`";
            return out;
        case Node::Kind::String:
            out = "string ";
            append_quoted(out, node.text);
            return out;
        case Node::Kind::Array:
            return "sequence";
        case Node::Kind::Object:
            return "map";
    }
    return out;
}

namespace {

// Parser for a single pass over one text. Each routine starts with the cursor on the first byte of
// what it reads and leaves it just past the last one. Outside the scan in string(), the cursor
// moves only through advance(), because a byte skipped any other way would put all later positions
// off.
class Parser {
  public:
    explicit Parser(std::string_view text) : s_(text) {}

    Result<Node, SyntaxError> document(TrailingText trailing) {
        Node root;
        skip_ws();
        if (!value(root, 0))
            return Err{std::move(error_)};
        // Returns before looking at what follows, so the rest of the text is not checked at all.
        if (trailing == TrailingText::Ignore)
            return root;
        skip_ws();
        if (i_ < s_.size()) {
            // Consuming the first extra character makes the error point at it: for "1 x" that is
            // column 3, not the space in column 2.
            advance();
            return Err{SyntaxError{"trailing characters", pos()}};
        }
        return root;
    }

  private:
    Position pos() const { return {line_, col_}; }

    // Consumes one byte, keeping the line and column of the last one consumed.
    void advance() {
        if (last_newline_) {
            ++line_;
            col_ = 0;
        }
        last_newline_ = s_[i_] == '\n';
        // Columns count characters, not the continuation bytes of one.
        if ((static_cast<unsigned char>(s_[i_]) & 0xC0) != 0x80)
            ++col_;
        ++i_;
    }

    // Reports at the last byte consumed. The false result lets callers write `return fail(...)`.
    bool fail(const char* message) {
        error_ = {message, pos()};
        return false;
    }
    // Reports at the next character, by consuming it first. At the end of the text there is none,
    // and the error stays on the last byte consumed.
    bool fail_here(const char* message) {
        if (i_ < s_.size())
            advance();
        return fail(message);
    }

    void skip_ws() {
        while (i_ < s_.size() &&
               (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r'))
            advance();
    }

    // Matches byte by byte so that an error lands on the first wrong character: "nul" ends early,
    // "nulx" fails at the x. What follows a complete word is left to the caller, so "nullx" passes
    // here and the x is refused later.
    bool literal(std::string_view word) {
        for (char c : word) {
            if (i_ >= s_.size())
                return fail("EOF while parsing a value");
            if (s_[i_] != c)
                return fail_here("expected ident");
            advance();
        }
        return true;
    }

    // The caller has skipped white space and passes a fresh Node: the branches set only what
    // differs from the defaults. `depth` is the number of containers around this value.
    bool value(Node& out, int depth) {
        if (i_ >= s_.size())
            return fail("EOF while parsing a value");
        const char c = s_[i_];
        switch (c) {
            case 'n':
                if (!literal("null"))
                    return false;
                out.kind = Node::Kind::Null;
                break;
            case 't':
                if (!literal("true"))
                    return false;
                out.kind = Node::Kind::Bool;
                out.boolean = true;
                break;
            case 'f':
                if (!literal("false"))
                    return false;
                // `boolean` is left at its default, false.
                out.kind = Node::Kind::Bool;
                break;
            case '"':
                out.kind = Node::Kind::String;
                if (!string(out.text))
                    return false;
                break;
            case '[':
                // Tested before descending, which bounds the recursion and so the stack. Scalars
                // are not counted: they may still stand inside a container at the deepest level
                // allowed.
                if (static_cast<std::size_t>(depth) + 1 > kMaxDepth)
                    return fail_here("recursion limit exceeded");
                // Containers return directly because they record their own position at the closing
                // bracket.
                return array(out, depth + 1);
            case '{':
                if (static_cast<std::size_t>(depth) + 1 > kMaxDepth)
                    return fail_here("recursion limit exceeded");
                return object(out, depth + 1);
            default:
                if (c == '-' || (c >= '0' && c <= '9')) {
                    if (!number(out))
                        return false;
                    break;
                }
                return fail_here("expected value");
        }
        out.position = pos();
        return true;
    }

    // Checks the JSON grammar first and converts afterwards, since from_chars alone would not
    // enforce it. Entered with the cursor on a minus sign or a digit.
    bool number(Node& out) {
        const std::size_t start = i_;
        bool is_float = false;
        if (s_[i_] == '-')
            advance();
        if (i_ >= s_.size())
            return fail("EOF while parsing a value");
        // A leading zero stands alone: for "01" this reads 0 and leaves the 1, which the caller
        // then refuses.
        if (s_[i_] == '0') {
            advance();
        } else if (s_[i_] >= '1' && s_[i_] <= '9') {
            while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9')
                advance();
        } else {
            return fail_here("invalid number");
        }
        if (i_ < s_.size() && s_[i_] == '.') {
            is_float = true;
            advance();
            if (i_ >= s_.size() || s_[i_] < '0' || s_[i_] > '9')
                return fail_here("invalid number");
            while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9')
                advance();
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            is_float = true;
            advance();
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-'))
                advance();
            if (i_ >= s_.size() || s_[i_] < '0' || s_[i_] > '9')
                return fail_here("invalid number");
            while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9')
                advance();
        }
        const char* first = s_.data() + start;
        const char* last = s_.data() + i_;
        // Integers try the 64-bit types first. 9223372036854775807 becomes Int64,
        // 9223372036854775808 becomes Uint64, and 18446744073709551616 fits neither and falls
        // through to the double below, losing precision instead of failing.
        if (!is_float) {
            // The sign picks the type because from_chars does not accept a minus sign for an
            // unsigned target.
            if (*first == '-') {
                if (std::from_chars(first, last, out.int64).ec == std::errc{}) {
                    out.kind = Node::Kind::Int64;
                    return true;
                }
            } else if (std::from_chars(first, last, out.uint64).ec == std::errc{}) {
                // Non-negative integers that fit are signed, as boost::json reads them.
                if (out.uint64 <= static_cast<std::uint64_t>(INT64_MAX)) {
                    out.kind = Node::Kind::Int64;
                    out.int64 = static_cast<std::int64_t>(out.uint64);
                } else {
                    out.kind = Node::Kind::Uint64;
                }
                return true;
            }
        }
        const auto r = std::from_chars(first, last, out.float64);
        // Reached by a literal such as 1e400. The cursor is past the number, so the error points
        // at its last character.
        if (r.ec == std::errc::result_out_of_range)
            return fail("number out of range");
        out.kind = Node::Kind::Double;
        return true;
    }

    // Reads four hex digits, shifting in four bits each: "00e9" goes 0, 0, 0xE, 0xE9. Each digit
    // is consumed before it is judged, so an error points at the wrong character itself.
    bool hex4(unsigned& cp) {
        cp = 0;
        for (int k = 0; k < 4; ++k) {
            if (i_ >= s_.size())
                return fail("EOF while parsing a string");
            const char h = s_[i_];
            advance();
            cp <<= 4;
            if (h >= '0' && h <= '9')
                cp |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f')
                cp |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                cp |= static_cast<unsigned>(h - 'A' + 10);
            else
                return fail("invalid escape");
        }
        return true;
    }

    // Decodes into `out`, which the callers pass empty. Stretches without quote, backslash or
    // control byte are appended in one go; escapes are decoded one at a time between them.
    bool string(std::string& out) {
        advance();  // opening quote
        while (true) {
            const std::size_t run = i_;
            while (i_ < s_.size() && s_[i_] != '"' && s_[i_] != '\\' &&
                   static_cast<unsigned char>(s_[i_]) >= 0x20)
                ++i_;
            // Re-walk the run for line and column bookkeeping (no newlines inside).
            const std::size_t run_end = i_;
            // The scan above moved the cursor without counting, so it goes back to the start of
            // the run and advance() covers the same bytes again.
            i_ = run;
            while (i_ < run_end)
                advance();
            out.append(s_.data() + run, run_end - run);
            if (i_ >= s_.size())
                return fail("EOF while parsing a string");
            const char c = s_[i_];
            if (c == '"') {
                advance();
                break;
            }
            if (c != '\\')
                return fail_here(
                    "control character (\\u0000-\\u001F) found while parsing a string");
            advance();
            if (i_ >= s_.size())
                return fail("EOF while parsing a string");
            const char e = s_[i_];
            // Consumed before the switch, so an unknown escape is reported at its letter.
            advance();
            switch (e) {
                case '"':
                    out.push_back('"');
                    break;
                case '\\':
                    out.push_back('\\');
                    break;
                case '/':
                    out.push_back('/');
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'u': {
                    unsigned cp = 0;
                    if (!hex4(cp))
                        return false;
                    // The second half of a surrogate pair cannot come first, and by itself it is
                    // no code point.
                    if (cp >= 0xDC00 && cp <= 0xDFFF)
                        return fail("lone leading surrogate in hex escape");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u')
                            return fail("lone leading surrogate in hex escape");
                        advance();
                        advance();
                        unsigned low = 0;
                        if (!hex4(low))
                            return false;
                        if (low < 0xDC00 || low > 0xDFFF)
                            return fail("lone leading surrogate in hex escape");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    utf8::append_code_point(out, cp);
                    break;
                }
                default:
                    return fail("invalid escape");
            }
        }
        // Raw bytes from 0x80 up are copied unchecked above, so the whole text is checked once
        // here. The closing quote is already consumed, so the error points there and not at the
        // bad byte.
        if (!utf8::is_valid(out))
            return fail("invalid unicode code point");
        return true;
    }

    // `depth` already counts this array: 1 for the outermost one.
    bool array(Node& out, int depth) {
        out.kind = Node::Kind::Array;
        advance();  // [
        skip_ws();
        if (i_ < s_.size() && s_[i_] == ']') {
            advance();
            out.position = pos();
            return true;
        }
        while (true) {
            skip_ws();
            // The element is built in place. The reference from back() stays good during the call
            // because nested values grow only their own vectors.
            out.items.emplace_back();
            if (!value(out.items.back(), depth))
                return false;
            skip_ws();
            if (i_ >= s_.size())
                return fail("EOF while parsing a list");
            if (s_[i_] == ',') {
                advance();
                skip_ws();
                // Looked for here because the loop would otherwise hand the bracket to value(),
                // which would report "expected value". For "[1,]" the error is at column 4.
                if (i_ < s_.size() && s_[i_] == ']')
                    return fail_here("trailing comma");
                continue;
            }
            if (s_[i_] == ']') {
                advance();
                out.position = pos();
                return true;
            }
            return fail_here("expected `,` or `]`");
        }
    }

    // Pushes to `keys`, `key_positions` and `items` in that order, once per member. The three have
    // equal lengths only between members; a failure in the middle leaves them uneven, which does
    // no harm as document() then returns no tree.
    bool object(Node& out, int depth) {
        out.kind = Node::Kind::Object;
        advance();  // {
        skip_ws();
        if (i_ < s_.size() && s_[i_] == '}') {
            advance();
            out.position = pos();
            return true;
        }
        while (true) {
            skip_ws();
            if (i_ >= s_.size())
                return fail("EOF while parsing an object");
            if (s_[i_] != '"')
                return fail_here("key must be a string");
            out.keys.emplace_back();
            if (!string(out.keys.back()))
                return false;
            // Must come before the white space is skipped, while the closing quote is still the
            // last byte consumed.
            out.key_positions.push_back(pos());
            skip_ws();
            if (i_ >= s_.size())
                return fail("EOF while parsing an object");
            if (s_[i_] != ':')
                return fail_here("expected `:`");
            advance();
            skip_ws();
            out.items.emplace_back();
            if (!value(out.items.back(), depth))
                return false;
            skip_ws();
            if (i_ >= s_.size())
                return fail("EOF while parsing an object");
            if (s_[i_] == ',') {
                advance();
                skip_ws();
                if (i_ < s_.size() && s_[i_] == '}')
                    return fail_here("trailing comma");
                continue;
            }
            if (s_[i_] == '}') {
                advance();
                out.position = pos();
                return true;
            }
            return fail_here("expected `,` or `}`");
        }
    }

    // Borrowed, not copied: the text must outlive the parser. The nodes own their strings and do
    // not refer to it.
    std::string_view s_;
    // Index of the next unread byte.
    std::size_t i_ = 0;
    std::uint32_t line_ = 1;
    std::uint32_t col_ = 0;
    bool last_newline_ = false;
    // Set by fail() and moved out by document(). The first failure ends the parse, so there is
    // never a second one to overwrite it.
    SyntaxError error_;
};

}  // namespace

// A new Parser for each call, since the cursor and the counts are never reset.
Result<Node, SyntaxError> parse_node(std::string_view text, TrailingText trailing) {
    return Parser(text).document(trailing);
}

}  // namespace tarnwick::json
