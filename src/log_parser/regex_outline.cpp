/*
 * Walks a regular expression once and collects literal runs that a match has to contain, plus
 * where the named groups stand among the alternations. outline_regex runs a short-lived Outliner,
 * whose parse_group_body and parse_group call each other for nested groups and share the cursor
 * i_, the position path_ and the give-up flag bail_. Each level hands its literals up in a Frame,
 * and the level above drops them if the group may be skipped or has branches. In doubt a literal
 * is dropped, because a false requirement would lose real matches while a missing one only costs a
 * search. can_coexist works on the recorded paths alone.
 */
#include "log_parser/regex_outline.hpp"

#include <algorithm>
#include <cctype>

#include "log_parser/pattern_bounds.hpp"

namespace tarnwick::log_parser {

namespace {

// The cast matters: a byte above 0x7F may be a negative char, and passing that to isalnum is
// undefined behaviour.
bool is_ascii_alnum(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_hex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Length of the character by its lead byte: 0xC3 masked with 0xE0 gives 0xC0, so 2. A continuation
// byte or an invalid lead counts as 1, which keeps the cursor moving on malformed text.
std::size_t utf8_length(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

class Outliner {
  public:
    explicit Outliner(std::string_view text) : s_(text) {}

    // Named groups are returned even when the literals are given up, since alternation and bail_
    // only make the texts unreliable. Call it once per object: the cursor and the counters are not
    // reset.
    RegexOutline run() {
        Frame root = parse_group_body(0, /*depth=*/0);
        RegexOutline out;
        if (!bail_ && !root.alternation)
            out.required_literals = std::move(root.literals);
        out.named_groups = std::move(named_);
        // Any leading part of the sequence is itself a valid requirement;
        // the cap bounds the per-line check of very long patterns.
        if (out.required_literals.size() > kMaxLiterals)
            out.required_literals.resize(kMaxLiterals);
        return out;
    }

  private:
    static constexpr std::size_t kMaxLiterals = 64;
    // Callers refuse deeper patterns before they get here; past it the
    // outline stops reading rather than recurse any further.
    static constexpr int kMaxDepth = static_cast<int>(kMaxNestingDepth);

    // What one group body yields. Once alternation is set, no single branch is certain, so the
    // receiver has to discard the literals of the whole body.
    struct Frame {
        std::vector<std::string> literals;
        bool alternation = false;
    };

    // Parses up to the closing parenthesis of the current group (or the end)
    // and leaves `i_` after it.
    Frame parse_group_body(std::uint32_t serial, int depth) {
        Frame frame;
        std::string run;
        // Pushed here and popped at the single exit below, so path_ always describes the groups
        // open at the cursor. An early return in between would shift the path of later named
        // groups.
        path_.push_back({serial, 0});
        // Closes the current run wherever adjacent text need no longer be adjacent in the match.
        // The clear() is needed after the move, which leaves the string in an unspecified state.
        const auto end_run = [&] {
            if (!run.empty())
                frame.literals.push_back(std::move(run));
            run.clear();
        };
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == ')') {
                ++i_;
                break;
            }
            if (c == '|') {
                ++i_;
                end_run();
                frame.alternation = true;
                // Groups opened from here on record the new branch number, which is what
                // can_coexist tells exclusive branches by.
                ++path_.back().branch;
                continue;
            }
            if (c == '(') {
                // The run ends before the group is read, so the group's own literals land after it
                // and the order of the list stays that of the match.
                end_run();
                if (depth >= kMaxDepth) {
                    bail_ = true;
                    // Moving the cursor to the end also stops the loops of all enclosing groups,
                    // so the recursion unwinds without reading further.
                    i_ = s_.size();
                    break;
                }
                parse_group(frame, depth);
                continue;
            }
            if (c == '[') {
                end_run();
                skip_class();
                skip_quantifier();
                continue;
            }
            if (c == '\\') {
                std::string literal;
                // An escape that stands for no fixed text, or one that is repeated or optional,
                // splits the run. The skip below does nothing when no quantifier is there.
                if (read_escape(literal) && !quantifier_follows()) {
                    run += literal;
                } else {
                    end_run();
                    skip_quantifier();
                }
                continue;
            }
            if (c == '*' || c == '+' || c == '?' || c == '{') {
                end_run();
                skip_quantifier();
                continue;
            }
            if (c == '.' || c == '^' || c == '$') {
                ++i_;
                end_run();
                skip_quantifier();
                continue;
            }
            // A quantifier applies to a whole character, not to its last byte, so a multibyte
            // character is taken in one piece. The min keeps a sequence cut off at the end of the
            // text within bounds.
            const std::size_t n =
                std::min(utf8_length(static_cast<unsigned char>(c)), s_.size() - i_);
            const std::string_view literal = s_.substr(i_, n);
            i_ += n;
            if (quantifier_follows()) {
                end_run();
                skip_quantifier();
            } else {
                run += literal;
            }
        }
        end_run();
        path_.pop_back();
        return frame;
    }

    // Reads a group from its opening parenthesis through its quantifier and appends its literals
    // to the parent only if it has to match at least once and has no branches. They stay separate
    // entries: "a(b)c" gives "a", "b", "c".
    void parse_group(Frame& parent, int depth) {
        ++i_;  // '('
        enum class Kind { Capturing, Required, Optional } kind = Kind::Capturing;
        std::string name;
        if (i_ < s_.size() && s_[i_] == '*') {
            // A callout or verb such as (*FAIL): its text is no literal.
            bail_ = true;
            kind = Kind::Optional;
        } else if (i_ < s_.size() && s_[i_] == '?') {
            ++i_;
            const char k = i_ < s_.size() ? s_[i_] : '\0';
            if (k == '{')  // a code callout
                bail_ = true;
            // Returns before a serial is taken, so a comment neither counts as a group nor adds a
            // step to any path.
            if (k == '#') {  // comment: no nesting, no escapes
                while (i_ < s_.size() && s_[i_] != ')')
                    ++i_;
                if (i_ < s_.size())
                    ++i_;
                return;
            }
            if (k == ':' || k == '>') {
                ++i_;
                // Non-capturing and atomic groups consume their text like a plain group, so their
                // literals count.
                kind = Kind::Required;
            } else if (k == '=' || k == '!' || k == '~') {
                // A lookahead's text is not consumed and may overlap what follows, and negated or
                // absent text need not occur at all. The body is still parsed, to find its end and
                // its named groups.
                ++i_;
                kind = Kind::Optional;
            } else if (k == '<' && i_ + 1 < s_.size() && (s_[i_ + 1] == '=' || s_[i_ + 1] == '!')) {
                i_ += 2;
                kind = Kind::Optional;
            } else if (k == '<' || k == '\'' || k == 'P') {
                if (k == 'P')
                    ++i_;
                const char close = (i_ < s_.size() && s_[i_] == '\'') ? '\'' : '>';
                ++i_;
                const std::size_t start = i_;
                while (i_ < s_.size() && s_[i_] != close)
                    ++i_;
                name.assign(s_.substr(start, i_ - start));
                if (i_ < s_.size())
                    ++i_;
                kind = Kind::Required;
            } else {
                // Options such as (?m), (?i:...), or a conditional: their
                // effect on literals is not modelled, so none are trusted.
                while (i_ < s_.size() && s_[i_] != ':' && s_[i_] != ')' && s_[i_] != '(') {
                    // Case folding and ignored whitespace make the matched text differ from the
                    // written one, so these letters give up all literals, even when the option is
                    // being switched off. Other letters do not: (?m:abc) still yields "abc".
                    if (s_[i_] == 'i' || s_[i_] == 'x' || s_[i_] == 'I')
                        bail_ = true;
                    ++i_;
                }
                if (i_ < s_.size() && s_[i_] == '(')
                    bail_ = true;
                // Options without a body open no group; the text after them goes on in the
                // parent's body.
                if (i_ < s_.size() && s_[i_] == ')') {
                    ++i_;
                    return;
                }
                if (i_ < s_.size())
                    ++i_;
                kind = Kind::Required;
            }
        }
        // Numbered by opening order, starting at 1 because 0 is the whole expression. The path
        // stored for a name holds only the enclosing groups, as the group's own step is pushed
        // later by parse_group_body.
        const std::uint32_t serial = ++groups_;
        if (!name.empty())
            named_.push_back({std::move(name), path_});
        Frame inner = parse_group_body(serial, depth + 1);
        // Must run before the return below even for a dropped group, or its quantifier would be
        // left for the parent to read. "(ab)+" keeps "ab", "(ab)*" does not.
        const bool optional = skip_quantifier_is_optional();
        if (kind == Kind::Optional || optional || inner.alternation)
            return;
        for (auto& l : inner.literals)
            parent.literals.push_back(std::move(l));
    }

    // Moves past a bracketed class, counting nested brackets: in "[[:digit:]]" the depth goes 1,
    // 2, 1, 0. An unclosed class runs to the end of the text.
    void skip_class() {
        ++i_;  // '['
        int depth = 1;
        if (i_ < s_.size() && s_[i_] == '^')
            ++i_;
        if (i_ < s_.size() && s_[i_] == ']')
            ++i_;  // a leading ']' is literal
        while (i_ < s_.size() && depth > 0) {
            const char c = s_[i_];
            if (c == '\\') {
                i_ += 2;
                continue;
            }
            if (c == '[') {
                ++depth;
                ++i_;
                if (i_ < s_.size() && s_[i_] == '^')
                    ++i_;
                if (i_ < s_.size() && s_[i_] == ']')
                    ++i_;
                continue;
            }
            if (c == ']')
                --depth;
            ++i_;
        }
        // A backslash as the last byte makes the step of two overshoot: "[a\" has size 3 and
        // leaves i_ at 4.
        if (i_ > s_.size())
            i_ = s_.size();
    }

    // Reads an escape at `i_`; true with `literal` set when it stands for one
    // literal character.
    bool read_escape(std::string& literal) {
        ++i_;  // backslash
        if (i_ >= s_.size())
            return false;
        const char c = s_[i_];
        // An escaped character that is neither letter nor digit stands for itself, so "\[" gives
        // "[". Letters and digits carry special meanings and return false below.
        if (!is_ascii_alnum(c)) {
            const std::size_t n =
                std::min(utf8_length(static_cast<unsigned char>(c)), s_.size() - i_);
            literal.assign(s_.substr(i_, n));
            i_ += n;
            return true;
        }
        ++i_;
        // Consumes a delimited argument, or up to the end if it is unclosed, and reports whether
        // the opening delimiter was there.
        const auto skip_braced = [&](char open, char close) {
            if (i_ < s_.size() && s_[i_] == open) {
                while (i_ < s_.size() && s_[i_] != close)
                    ++i_;
                if (i_ < s_.size())
                    ++i_;
                return true;
            }
            return false;
        };
        // Nothing here yields a literal, but the arguments have to be consumed: otherwise "\x41"
        // would leave "41" behind as required text.
        switch (c) {
            case 'x':
                if (!skip_braced('{', '}'))
                    for (int k = 0; k < 2 && i_ < s_.size() && is_hex(s_[i_]); ++k)
                        ++i_;
                break;
            case 'u':
                for (int k = 0; k < 4 && i_ < s_.size() && is_hex(s_[i_]); ++k)
                    ++i_;
                break;
            case 'o':
            case 'p':
            case 'P':
                skip_braced('{', '}');
                break;
            case 'k':
            case 'g':
                if (!skip_braced('<', '>'))
                    skip_braced('\'', '\'');
                break;
            case 'c':
                if (i_ < s_.size())
                    ++i_;
                break;
            case 'C':
            case 'M':
            case 'K':  // moves the reported start of a match
            case 'G':  // anchors where the search starts
            case 'Q':  // quoting, where the syntax has it
                bail_ = true;
                break;
            default:
                if (is_digit(c))
                    while (i_ < s_.size() && is_digit(s_[i_]))
                        ++i_;
                break;
        }
        return false;
    }

    // Only looks, without moving. An opening brace counts even if it turns out to be no interval,
    // which merely drops the character before it.
    bool quantifier_follows() const {
        if (i_ >= s_.size())
            return false;
        const char c = s_[i_];
        return c == '*' || c == '+' || c == '?' || c == '{';
    }

    // Skips a quantifier (with its lazy or possessive suffix) at `i_`.
    void skip_quantifier() { (void)skip_quantifier_is_optional(); }

    // Skips a quantifier with its lazy or possessive suffix; true when it
    // allows zero repetitions. A brace that opens no interval is a literal
    // brace to Oniguruma; it is consumed and simply not trusted.
    bool skip_quantifier_is_optional() {
        bool optional = false;
        bool any = false;
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == '*' || c == '?' || c == '+') {
                // The first sign decides whether zero repetitions are allowed; in "a+?" the second
                // is a lazy suffix and leaves the answer false. A later star does allow zero, as
                // in "a+*".
                if (!any)
                    optional = c != '+';
                else if (c == '*')
                    optional = true;
                ++i_;
                any = true;
                continue;
            }
            if (c != '{')
                break;
            std::size_t j = i_ + 1;
            const std::size_t min_start = j;
            while (j < s_.size() && is_digit(s_[j]))
                ++j;
            const std::string_view min = s_.substr(min_start, j - min_start);
            // True for an empty minimum as well, so "{,5}" and "{0,3}" allow zero while "{2,}"
            // does not.
            const bool min_zero = min.find_first_not_of('0') == std::string_view::npos;
            if (j < s_.size() && s_[j] == ',') {
                ++j;
                while (j < s_.size() && is_digit(s_[j]))
                    ++j;
            }
            ++i_;
            // The last condition refuses "{}", which has neither digit nor comma. In that case
            // only the brace is consumed and the rest is read as ordinary text.
            if (j < s_.size() && s_[j] == '}' && j > min_start) {
                optional = optional || min_zero;
                i_ = j + 1;
                any = true;
                continue;
            }
            optional = true;
            break;
        }
        return optional;
    }

    // A view, so the expression has to outlive the Outliner; the literals and names in the result
    // are copies.
    std::string_view s_;
    std::size_t i_ = 0;
    bool bail_ = false;
    std::uint32_t groups_ = 0;
    std::vector<RegexOutline::Step> path_;
    std::vector<RegexOutline::NamedGroup> named_;
};

}  // namespace

RegexOutline outline_regex(std::string_view expression) {
    return Outliner(expression).run();
}

// Walks both paths from the root to their first difference. In "(?<a>x)|(?<b>y)" the steps are
// group 0 branch 0 and group 0 branch 1, so the answer is false. Different groups at the same
// level stand in sequence, and a path that is a prefix of the other has no conflicting branch;
// both give true.
bool can_coexist(const RegexOutline::NamedGroup& a, const RegexOutline::NamedGroup& b) {
    const std::size_t n = std::min(a.path.size(), b.path.size());
    for (std::size_t k = 0; k < n; ++k) {
        if (a.path[k].group != b.path[k].group)
            return true;
        if (a.path[k].branch != b.path[k].branch)
            return false;
    }
    return true;
}

}  // namespace tarnwick::log_parser
