/*
 * Reads a line of key=value pairs into a JSON object in a single left-to-right pass. For each
 * pair, `parse` skips white space, takes a key, and then reads either a quoted string, which stays
 * text, or a bare word, which `convert` turns into a boolean, null, number or string. Word
 * boundaries come from `space_at`, which knows Unicode white space as well as ASCII.
 */
#include "log_parser/logfmt.hpp"

#include <locale.h>

#include <boost/json/object.hpp>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

#include "util/utf8.hpp"

namespace tarnwick::log_parser::logfmt {

namespace {

/// Length of the White_Space character at `i`, or 0.
std::size_t space_at(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80)
        return utf8::is_white_space(c) ? 1 : 0;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
    const std::size_t n = utf8::valid_sequence_length(p, p + (s.size() - i));
    // Bytes that do not start a valid sequence count as ordinary text. This lets callers step
    // through a multi-byte character one byte at a time, since its continuation bytes end up here.
    if (n == 0)
        return 0;
    char32_t cp = 0;
    if (n == 2)
        cp = (p[0] & 0x1Fu) << 6 | (p[1] & 0x3Fu);
    else if (n == 3)
        cp = (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
    else
        cp = (p[0] & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
    return utf8::is_white_space(cp) ? n : 0;
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// Reads t[0] unchecked, so the text must not be empty; a sign alone is refused.
bool is_integer(std::string_view t) {
    std::size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
    if (i == t.size())
        return false;
    for (; i < t.size(); ++i)
        if (!is_ascii_digit(t[i]))
            return false;
    return true;
}

bool is_decimal(std::string_view t) {
    std::size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
    std::size_t digits = 0;
    while (i < t.size() && is_ascii_digit(t[i]))
        ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && is_ascii_digit(t[i]))
            ++i, ++digits;
    }
    // Digits may stand on either side of the point, so "5." and ".5" pass but "." does not. Words
    // such as "inf" and "nan", which from_chars would accept, are stopped here and stay text.
    if (digits == 0)
        return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            ++i;
        std::size_t exp = 0;
        while (i < t.size() && is_ascii_digit(t[i]))
            ++i, ++exp;
        if (exp == 0)
            return false;
    }
    return i == t.size();
}

boost::json::value convert(std::string_view t) {
    // Must come first: the number checks below read the first character.
    if (t.empty())
        return boost::json::string();
    if (t == "true")
        return true;
    if (t == "false")
        return false;
    if (t == "null")
        return nullptr;
    if (is_integer(t)) {
        std::int64_t n = 0;
        // from_chars does not accept a leading plus sign, so it is cut off first.
        const std::string_view digits = t[0] == '+' ? t.substr(1) : t;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (ec == std::errc() && end == digits.data() + digits.size())
            return n;
    }
    // Integers too large for 64 bits also arrive here: "9223372036854775808" fails above and
    // becomes a double.
    if (is_decimal(t)) {
        const std::string_view body = t[0] == '+' ? t.substr(1) : t;
        double d = 0;
        auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), d);
        if (ec == std::errc() && end == body.data() + body.size())
            return d;
        if (ec == std::errc::result_out_of_range) {
            // Tell underflow (which reads as zero) from overflow (which
            // stays text), in the C locale whatever the process's is.
            static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
            const std::string copy(body);
            const double v = strtod_l(copy.c_str(), nullptr, c_locale);
            // "1e-400" gives zero and is returned; "1e400" gives infinity and falls through to the
            // string.
            if (std::isfinite(v))
                return v;
        }
    }
    return boost::json::string(t);
}

}  // namespace

ParseOutcome parse(std::string_view s) {
    boost::json::object out;
    std::size_t i = 0;
    const std::size_t n = s.size();
    std::string quoted;
    while (true) {
        while (i < n) {
            const std::size_t w = space_at(s, i);
            if (w == 0)
                break;
            i += w;
        }
        if (i >= n)
            break;
        // An equals sign with no key before it is skipped, so "=x" reads as the bare key "x".
        if (s[i] == '=') {
            ++i;
            continue;
        }
        const std::size_t key_start = i;
        while (i < n && s[i] != '=' && space_at(s, i) == 0)
            ++i;
        const std::string_view key = s.substr(key_start, i - key_start);
        // A key without an equals sign directly after it is a flag. "a =1" therefore gives two
        // flags, "a" and "1". A repeated key keeps its last value.
        if (i >= n || s[i] != '=') {
            out[key] = true;
            continue;
        }
        ++i;  // '='
        if (i < n && s[i] == '"') {
            ++i;
            quoted.clear();
            // A missing closing quote is tolerated: the value then runs to the end of the input.
            while (i < n) {
                const char c = s[i];
                if (c == '"') {
                    ++i;
                    break;
                }
                if (c == '\\') {
                    if (i + 1 >= n) {  // a backslash at the very end is dropped
                        ++i;
                        break;
                    }
                    const char e = s[i + 1];
                    switch (e) {
                        case '"':
                            quoted.push_back('"');
                            break;
                        case '\\':
                            quoted.push_back('\\');
                            break;
                        case 'n':
                            quoted.push_back('\n');
                            break;
                        case 'r':
                            quoted.push_back('\r');
                            break;
                        case 't':
                            quoted.push_back('\t');
                            break;
                        default:
                            // Unknown escapes keep their backslash, so "\d" stays two characters.
                            quoted.push_back('\\');
                            quoted.push_back(e);
                            break;
                    }
                    i += 2;
                    continue;
                }
                quoted.push_back(c);
                ++i;
            }
            out[key] = boost::json::string(quoted);
            continue;
        }
        // Only white space ends a bare value: "a==b" gives "=b", and "a= b=1" gives "a" an empty
        // string.
        const std::size_t value_start = i;
        while (i < n && space_at(s, i) == 0)
            ++i;
        out[key] = convert(s.substr(value_start, i - value_start));
    }
    // Any bare word already counts as a flag, so only input made up of white space and equals
    // signs gets here empty.
    if (out.empty())
        return ParseOutcome::with_message({}, "No logfmt key=value pairs found");
    return ParseOutcome::match(std::move(out));
}

}  // namespace tarnwick::log_parser::logfmt
