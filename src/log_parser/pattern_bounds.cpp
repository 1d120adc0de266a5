#include "log_parser/pattern_bounds.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

namespace tarnwick::log_parser {

namespace {

constexpr std::uint64_t kSaturated = kMaxRepeatedSize + 1;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return std::min(a + b, kSaturated);  // both are at most kSaturated
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    if (a == 0 || b == 0)
        return 0;
    return a > kSaturated / b ? kSaturated : std::min(a * b, kSaturated);
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

/// Reads a number of at most a few digits; a longer one saturates.
std::uint64_t read_count(std::string_view s, std::size_t& i) {
    std::uint64_t n = 0;
    while (i < s.size() && is_digit(s[i])) {
        n = std::min<std::uint64_t>(n * 10 + static_cast<std::uint64_t>(s[i] - '0'), kSaturated);
        ++i;
    }
    return n;
}

/// An interval quantifier at `i` ("{n}", "{n,}", "{n,m}", "{,m}"): its
/// largest count, with `i` after it; nothing when the brace opens none, as
/// the engines then read a literal brace.
std::optional<std::uint64_t> read_interval(std::string_view s, std::size_t& i) {
    std::size_t j = i + 1;
    const std::size_t low_start = j;
    const std::uint64_t low = read_count(s, j);
    const bool has_low = j > low_start;
    std::uint64_t high = low;
    bool has_high = false;
    if (j < s.size() && s[j] == ',') {
        ++j;
        const std::size_t high_start = j;
        high = read_count(s, j);
        has_high = j > high_start;
        if (!has_high)
            high = low;  // open-ended: the loop past `low` consumes input
    }
    if (j >= s.size() || s[j] != '}' || (!has_low && !has_high))
        return std::nullopt;
    i = j + 1;
    return std::max<std::uint64_t>(high, 1);
}

/// Skips a bracketed class at `i` (nested classes included).
void skip_class(std::string_view s, std::size_t& i) {
    ++i;  // '['
    int depth = 1;
    const auto skip_leading = [&] {
        if (i < s.size() && s[i] == '^')
            ++i;
        if (i < s.size() && s[i] == ']')
            ++i;  // a leading ']' is literal
    };
    skip_leading();
    while (i < s.size() && depth > 0) {
        const char c = s[i];
        if (c == '\\') {
            i += 2;
            continue;
        }
        ++i;
        if (c == '[') {
            ++depth;
            skip_leading();
        } else if (c == ']') {
            --depth;
        }
    }
    i = std::min(i, s.size());
}

/// Skips a delimited argument of an escape ("{...}", "<...>", "'...'").
void skip_delimited(std::string_view s, std::size_t& i) {
    if (i >= s.size())
        return;
    const char open = s[i];
    const char close = open == '{' ? '}' : open == '<' ? '>' : open == '\'' ? '\'' : '\0';
    if (close == '\0')
        return;
    const auto end = s.find(close, i + 1);
    i = end == std::string_view::npos ? s.size() : end + 1;
}

/// Skips the opening parenthesis at `i` and what marks the group's kind
/// ("?:", "?<=", "?<name>", "?i-m:", ...); whether the group is named.
bool skip_group_head(std::string_view s, std::size_t& i) {
    ++i;  // '('
    if (i >= s.size() || s[i] != '?')
        return false;
    ++i;
    if (i >= s.size())
        return false;
    const char k = s[i];
    const auto skip_to = [&](char close) {
        const auto end = s.find(close, i);
        i = end == std::string_view::npos ? s.size() : end + 1;
    };
    if (k == ':' || k == '=' || k == '!' || k == '>' || k == '~') {
        ++i;
        return false;
    }
    if (k == '<' && i + 1 < s.size() && (s[i + 1] == '=' || s[i + 1] == '!')) {
        i += 2;
        return false;
    }
    if (k == '<' || (k == 'P' && i + 1 < s.size() && s[i + 1] == '<')) {
        skip_to('>');
        return true;
    }
    if (k == '\'') {
        ++i;
        skip_to('\'');
        return true;
    }
    // Options, "(?i)" or "(?i-m:": letters and a minus up to the colon.
    while (i < s.size() && (std::isalpha(static_cast<unsigned char>(s[i])) != 0 || s[i] == '-'))
        ++i;
    if (i < s.size() && s[i] == ':')
        ++i;
    return false;
}

}  // namespace

PatternShape measure_pattern(std::string_view s) {
    // One frame per open group: the size of what it holds so far, and of its
    // last element, which a following quantifier multiplies.
    struct Frame {
        std::uint64_t sum = 0;
        std::uint64_t last = 0;
    };
    std::vector<Frame> frames(1);
    PatternShape shape;
    const auto add = [&](std::uint64_t size) {
        Frame& f = frames.back();
        f.sum = saturating_add(f.sum, size);
        f.last = size;
    };
    const auto repeat = [&](std::uint64_t count) {
        Frame& f = frames.back();
        if (count <= 1 || f.last == 0)
            return;
        f.sum = saturating_add(f.sum, saturating_mul(f.last, count - 1));
        f.last = saturating_mul(f.last, count);
    };

    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        switch (c) {
            case '\\': {
                ++i;
                if (i >= s.size())
                    break;
                const char e = s[i++];
                if (e == 'x' || e == 'o' || e == 'p' || e == 'P' || e == 'k' || e == 'g' ||
                    e == 'N' || e == 'u')
                    skip_delimited(s, i);
                add(1);
                break;
            }
            case '[':
                skip_class(s, i);
                add(1);
                break;
            case '(': {
                if (s.substr(i, 3) == "(?#") {
                    const auto end = s.find(')', i);
                    i = end == std::string_view::npos ? s.size() : end + 1;
                    break;
                }
                frames.emplace_back();
                shape.depth = std::max(shape.depth, frames.size() - 1);
                if (shape.depth > kMaxNestingDepth)
                    return shape;
                const bool marked = i + 1 < s.size() && (s[i + 1] == '?' || s[i + 1] == '*');
                if (skip_group_head(s, i))
                    ++shape.named_groups;
                else if (!marked)
                    ++shape.plain_groups;
                break;
            }
            case ')':
                ++i;
                if (frames.size() > 1) {
                    const std::uint64_t size = std::max<std::uint64_t>(frames.back().sum, 1);
                    frames.pop_back();
                    add(size);
                }
                break;
            case '|':
                frames.back().last = 0;
                ++i;
                break;
            case '*':
            case '+':
            case '?':
                // A loop, an option, or the lazy or possessive mark of a
                // quantifier: none multiplies what one attempt steps through.
                ++i;
                break;
            case '{':
                if (auto count = read_interval(s, i)) {
                    repeat(*count);
                } else {
                    ++i;
                    add(1);
                }
                break;
            default:
                ++i;
                add(1);
                break;
        }
    }
    // Groups left open count as closed, as far as the size goes.
    while (frames.size() > 1) {
        const std::uint64_t size = std::max<std::uint64_t>(frames.back().sum, 1);
        frames.pop_back();
        add(size);
    }
    shape.repeated_size = frames.back().sum;
    return shape;
}

std::optional<std::string> pattern_bound_error(std::string_view expression, RegexDialect dialect,
                                               PatternShape* out) {
    if (expression.size() > kMaxPatternBytes)
        return "The pattern is longer than the limit of " + std::to_string(kMaxPatternBytes) +
               " bytes";
    const PatternShape shape = measure_pattern(expression);
    if (out)
        *out = shape;
    if (shape.depth > kMaxNestingDepth)
        return "The pattern nests groups deeper than the limit of " +
               std::to_string(kMaxNestingDepth);
    const std::size_t captures = dialect == RegexDialect::Re2 || shape.named_groups == 0
                                     ? shape.plain_groups + shape.named_groups
                                     : shape.named_groups;
    if (captures > kMaxCaptureGroups)
        return "The pattern has " + std::to_string(captures) +
               " capture groups, more than the limit of " + std::to_string(kMaxCaptureGroups);
    if (shape.repeated_size > kMaxRepeatedSize)
        return "The pattern's counted repetitions make it longer than the limit of " +
               std::to_string(kMaxRepeatedSize) + " elements";
    return std::nullopt;
}

}  // namespace tarnwick::log_parser
