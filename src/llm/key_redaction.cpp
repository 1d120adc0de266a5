#include "llm/key_redaction.hpp"

#include <optional>

#include "util/percent_decode.hpp"

namespace tarnwick::llm {

namespace {

// The number that `count` hexadecimal digits at `at` give, if they are digits.
std::optional<unsigned> hex_at(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size())
        return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int d = util::hex_value(text[at + i]);
        if (d < 0)
            return std::nullopt;
        value = value * 16 + static_cast<unsigned>(d);
    }
    return value;
}

// JSON inside JSON doubles the escapes at each level (1, 3, 7, 15 backslashes
// before a character); a longer run escapes nothing of a key.
constexpr std::size_t kMaxEscapeRun = 15;

// The backslashes at `at`, or none when there are more than an escape uses:
// looking no further keeps a long run from being counted again at each of
// its positions.
std::size_t backslashes_at(std::string_view text, std::size_t at) {
    std::size_t n = 0;
    while (at + n < text.size() && text[at + n] == '\\') {
        if (++n > kMaxEscapeRun)
            return 0;
    }
    return n;
}

// Where the character `c`, in one of its written forms, ends when it starts
// at `at`; npos when it is not written there.
std::size_t encoded_char_end(std::string_view text, std::size_t at, char c) {
    if (at >= text.size())
        return std::string_view::npos;
    const auto code = static_cast<unsigned char>(c);
    if (text[at] == c)
        return at + 1;
    if (text[at] == '%') {
        if (auto value = hex_at(text, at + 1, 2); value && *value == code)
            return at + 3;
        return std::string_view::npos;
    }
    const std::size_t slashes = backslashes_at(text, at);
    if (slashes == 0)
        return std::string_view::npos;
    const std::size_t after = at + slashes;
    if (after < text.size() && text[after] == c)  // "\/", "\\\/", "\""
        return after + 1;
    if (after < text.size() && text[after] == 'u' && code < 0x80) {
        if (auto value = hex_at(text, after + 1, 4); value && *value == code)
            return after + 5;
    }
    return std::string_view::npos;
}

// Where a line break at `at` ends, with the blanks after it; npos when there
// is none.
std::size_t line_break_end(std::string_view text, std::size_t at) {
    std::size_t end = std::string_view::npos;
    if (at < text.size() && (text[at] == '\n' || text[at] == '\r')) {
        end = at + 1;
        if (text[at] == '\r' && end < text.size() && text[end] == '\n')
            ++end;
    } else if (const std::size_t slashes = backslashes_at(text, at); slashes > 0) {
        const std::size_t after = at + slashes;
        if (after < text.size() && (text[after] == 'n' || text[after] == 'r')) {
            end = after + 1;
            // "\r\n" as two escapes.
            const std::size_t more = backslashes_at(text, end);
            if (text[after] == 'r' && more > 0 && end + more < text.size() &&
                text[end + more] == 'n')
                end += more + 1;
        }
    }
    if (end == std::string_view::npos)
        return end;
    while (end < text.size() && (text[end] == ' ' || text[end] == '\t'))
        ++end;
    return end;
}

// Where the key, written in any of its forms, ends when it starts at `at`.
std::size_t key_end(std::string_view text, std::size_t at, std::string_view key) {
    std::size_t pos = at;
    for (std::size_t k = 0; k < key.size(); ++k) {
        std::size_t next = encoded_char_end(text, pos, key[k]);
        // Between two characters of the key, line breaks may stand.
        while (next == std::string_view::npos && k > 0) {
            const std::size_t broken = line_break_end(text, pos);
            if (broken == std::string_view::npos)
                return std::string_view::npos;
            pos = broken;
            next = encoded_char_end(text, pos, key[k]);
        }
        if (next == std::string_view::npos)
            return std::string_view::npos;
        pos = next;
    }
    return pos;
}

}  // namespace

std::string redact_key(std::string_view text, std::string_view key) {
    if (key.size() < kMinRedactedKey)
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    const char first = key.front();
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        // Only these can start a written form of the key.
        if (c == first || c == '%' || c == '\\') {
            if (const std::size_t end = key_end(text, i, key); end != std::string_view::npos) {
                out += kRedacted;
                i = end;
                continue;
            }
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

}  // namespace tarnwick::llm
