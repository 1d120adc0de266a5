#include "util/json_writer.hpp"

#include <algorithm>
#include <array>
#include <boost/json/value.hpp>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "util/utf8.hpp"

namespace tarnwick::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Bytes that can be copied as they stand: printable ASCII other than '"' and '\\'.
constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x80; ++c)
        t[static_cast<std::size_t>(c)] = true;
    t['"'] = false;
    t['\\'] = false;
    return t;
}();

// The bytes where compact JSON text has structure: a string starts, a
// container opens or closes, a member or an element ends, a key ends.
constexpr std::array<bool, 256> kStructural = [] {
    std::array<bool, 256> t{};
    for (char c : {'"', '{', '[', '}', ']', ',', ':'})
        t[static_cast<unsigned char>(c)] = true;
    return t;
}();

void append_escape(std::string& out, unsigned char c) {
    switch (c) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\f':
            out += "\\f";
            return;
        default: {
            const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
            out.append(esc, 6);
        }
    }
}

// How a byte is quoted on the fast path: 0 as it stands, 1 as a two-byte
// escape (kShortEscape gives the letter), 2 not at all (a \u escape or a
// byte of a multi-byte sequence: the careful path).
constexpr std::array<std::uint8_t, 256> kQuoteClass = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 0x20; ++c)
        t[static_cast<std::size_t>(c)] = 2;
    for (int c = 0x80; c < 0x100; ++c)
        t[static_cast<std::size_t>(c)] = 2;
    for (unsigned char c : {'"', '\\', '\n', '\r', '\t', '\b', '\f'})
        t[c] = 1;
    return t;
}();

constexpr std::array<char, 256> kShortEscape = [] {
    std::array<char, 256> t{};
    for (int c = 0; c < 0x100; ++c)
        t[static_cast<std::size_t>(c)] = static_cast<char>(c);
    t['"'] = '"';
    t['\\'] = '\\';
    t['\n'] = 'n';
    t['\r'] = 'r';
    t['\t'] = 't';
    t['\b'] = 'b';
    t['\f'] = 'f';
    return t;
}();

// Bits set in a byte, so that counting the escapes of a block takes no call
// (the portable build has no popcount instruction).
constexpr std::array<std::uint8_t, 256> kBitsSet = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b)
        t[b] = static_cast<std::uint8_t>((b & 1) + ((b >> 1) & 1) + ((b >> 2) & 1) +
                                         ((b >> 3) & 1) + ((b >> 4) & 1) + ((b >> 5) & 1) +
                                         ((b >> 6) & 1) + ((b >> 7) & 1));
    return t;
}();

// Measures the quoted text on the fast path: the number of two-byte escapes,
// or nothing when some byte needs the careful path.
std::optional<std::size_t> fast_quote_extra(const unsigned char* p, std::size_t n) {
    std::size_t extra = 0;
    unsigned careful = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Pretty text has a line feed in most blocks: the control bytes with a
    // short escape are counted by mask too, and only the others (and bytes
    // from 0x80 up, below the space when compared signed) are careful.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const auto special = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash))));
        const auto below = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, space)));
        unsigned short_controls = 0;
        if (below != 0) {
            const __m128i controls =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')),
                                          _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))),
                             _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')),
                                          _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\b')),
                                                       _mm_cmpeq_epi8(v, _mm_set1_epi8('\f')))));
            short_controls = static_cast<unsigned>(_mm_movemask_epi8(controls));
            careful |= below & ~short_controls;
        }
        if (const unsigned escapes = special | short_controls; escapes != 0)
            extra += kBitsSet[escapes & 0xFF] + kBitsSet[escapes >> 8];
    }
#endif
    for (; i < n; ++i) {
        const unsigned cls = kQuoteClass[p[i]];
        extra += cls & 1U;
        careful |= cls & 2U;
    }
    if (careful != 0)
        return std::nullopt;
    return extra;
}

// Writes the quoted bytes (no quotes around them) of a text that needs only
// two-byte escapes and returns the end. `d` has room for that and 16 bytes
// more: whole blocks are stored and the bytes past the end overwritten.
char* write_fast_quoted(char* d, const unsigned char* p, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i special =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                         _mm_cmplt_epi8(v, space));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
        if (mask == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
            d += 16;
            continue;
        }
        // The runs between escapes are copied from a padded copy of the
        // block, 16 bytes at a time, each keeping only its run.
        alignas(16) unsigned char block[32];
        _mm_store_si128(reinterpret_cast<__m128i*>(block), v);
        _mm_store_si128(reinterpret_cast<__m128i*>(block + 16), _mm_setzero_si128());
        unsigned from = 0;
        do {
            const auto at = static_cast<unsigned>(__builtin_ctz(mask));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + from)));
            d += at - from;
            d[0] = '\\';
            d[1] = kShortEscape[block[at]];
            d += 2;
            from = at + 1;
            mask &= mask - 1;
        } while (mask != 0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + from)));
        d += 16 - from;
    }
#endif
    for (; i < n; ++i) {
        // Without branches: the backslash is overwritten unless it is wanted.
        const unsigned char c = p[i];
        *d = '\\';
        d += kQuoteClass[c];
        *d++ = kShortEscape[c];
    }
    return d;
}

void append_quoted_careful(std::string& out, std::string_view text) {
    out.push_back('"');
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const auto* run = p;
        while (p < end && kPlain[*p])
            ++p;
        out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
        if (p == end)
            break;
        if (*p < 0x80) {
            append_escape(out, *p++);
            continue;
        }
        const std::size_t len = utf8::valid_sequence_length(p, end);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++p;
        } else {
            out.append(reinterpret_cast<const char*>(p), len);
            p += len;
        }
    }
    out.push_back('"');
}

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
    // Log texts are mostly ASCII, their keys plain and their lines full of
    // quotes: measure first, copy a plain text as it stands, and write the
    // rest in place, a block of 16 bytes at a time.
    const auto extra =
        fast_quote_extra(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    if (!extra) {
        append_quoted_careful(out, text);
        return;
    }
    append_quoted_measured(out, text, *extra);
}

std::optional<std::size_t> short_escapes(std::string_view text) {
    return fast_quote_extra(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

void append_quoted_measured(std::string& out, std::string_view text, std::size_t extra) {
    if (extra == 0) {
        out.push_back('"');
        out.append(text);
        out.push_back('"');
        return;
    }
    const std::size_t at = out.size();
    out.resize(at + text.size() + extra + 2 + 16);
    char* d = out.data() + at;
    *d++ = '"';
    d = write_fast_quoted(d, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    *d++ = '"';
    out.resize(static_cast<std::size_t>(d - out.data()));
}

std::size_t quoted_size(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    if (const auto extra = fast_quote_extra(p, text.size()))
        return text.size() + *extra + 2;
    // As the careful path writes it: escapes, whole sequences, U+FFFD for
    // each ill-formed byte.
    const auto* end = p + text.size();
    std::size_t size = 2;
    while (p < end) {
        if (kPlain[*p]) {
            ++size;
            ++p;
            continue;
        }
        if (*p < 0x80) {
            size += kQuoteClass[*p] == 1 ? 2 : 6;
            ++p;
            continue;
        }
        const std::size_t len = utf8::valid_sequence_length(p, end);
        if (len == 0) {
            size += 3;
            ++p;
        } else {
            size += len;
            p += len;
        }
    }
    return size;
}

std::size_t double_size(double number) {
    thread_local std::string out;
    out.clear();
    append_double(out, number);
    return out.size();
}

void quote_in_place(std::string& out, std::size_t from) {
    const std::size_t n = out.size() - from;
    const auto extra =
        fast_quote_extra(reinterpret_cast<const unsigned char*>(out.data() + from), n);
    if (!extra) {
        const std::string text = out.substr(from);
        out.resize(from);
        append_quoted_careful(out, text);
        return;
    }
    // From the back, a piece at a time: each piece is quoted into a small
    // buffer and put where it ends up, which lies past the piece itself and
    // leaves what comes before it unread. Once the last escape is in, the
    // rest only moves by the opening quote.
    out.resize(from + n + *extra + 2);
    char* const base = out.data() + from;
    char* d = out.data() + out.size();
    *--d = '"';
    constexpr std::size_t kPiece = 256;
    char quoted[2 * kPiece + 16];
    std::size_t i = n;
    while (d - (base + i) > 1) {
        const std::size_t len = std::min(i, kPiece);
        i -= len;
        const char* e =
            write_fast_quoted(quoted, reinterpret_cast<const unsigned char*>(base + i), len);
        const auto quoted_len = static_cast<std::size_t>(e - quoted);
        d -= quoted_len;
        std::memcpy(d, quoted, quoted_len);
    }
    std::memmove(base + 1, base, i);
    base[0] = '"';
}

void append_double(std::string& out, double number) {
    if (!std::isfinite(number)) {
        out += "null";
        return;
    }
    // Shortest round-trip digits in scientific form, then laid out as a
    // decimal for exponents a reader would write that way.
    char buf[40];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, number, std::chars_format::scientific);
    (void)ec;
    std::string_view sci(buf, static_cast<std::size_t>(end - buf));
    std::size_t pos = 0;
    if (sci[0] == '-') {
        out.push_back('-');
        pos = 1;
    }
    const std::size_t e = sci.find('e');
    char digits[20];
    int ndigits = 0;
    for (std::size_t i = pos; i < e; ++i)
        if (sci[i] != '.')
            digits[ndigits++] = sci[i];
    int exp10 = 0;
    std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp10);
    // value = 0.d1d2...dn * 10^kk
    const int kk = exp10 + 1;
    const std::string_view d(digits, static_cast<std::size_t>(ndigits));
    if (ndigits <= kk && kk <= 16) {
        out.append(d);
        out.append(static_cast<std::size_t>(kk - ndigits), '0');
        out += ".0";
    } else if (0 < kk && kk <= 16) {
        out.append(d.substr(0, static_cast<std::size_t>(kk)));
        out.push_back('.');
        out.append(d.substr(static_cast<std::size_t>(kk)));
    } else if (-5 < kk && kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out.append(d);
    } else {
        out.push_back(d[0]);
        if (ndigits > 1) {
            out.push_back('.');
            out.append(d.substr(1));
        }
        out.push_back('e');
        char eb[8];
        auto [eend, eec] = std::to_chars(eb, eb + sizeof eb, kk - 1);
        (void)eec;
        out.append(eb, eend);
    }
}

void Writer::newline_indent() {
    out_.push_back('\n');
    out_.append(depth_ * 2, ' ');
}

void Writer::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (depth_ == 0)
        return;
    Frame& f = top();
    if (!f.empty)
        out_.push_back(',');
    f.empty = false;
    if (style_ == Style::Pretty)
        newline_indent();
}

void Writer::close(char bracket) {
    const bool empty = top().empty;
    if (depth_ > kInlineDepth)
        deep_.pop_back();
    --depth_;
    if (style_ == Style::Pretty && !empty)
        newline_indent();
    out_.push_back(bracket);
}

void Writer::push(Frame f) {
    if (depth_ < kInlineDepth)
        inline_[depth_] = f;
    else
        deep_.push_back(f);
    ++depth_;
}

void Writer::begin_object() {
    before_value();
    out_.push_back('{');
    push({true, true});
}
void Writer::end_object() {
    close('}');
}
void Writer::begin_array() {
    before_value();
    out_.push_back('[');
    push({false, true});
}
void Writer::end_array() {
    close(']');
}

void Writer::key(std::string_view name) {
    before_value();
    append_quoted(out_, name);
    out_ += style_ == Style::Pretty ? ": " : ":";
    after_key_ = true;
}

void Writer::string(std::string_view text) {
    before_value();
    append_quoted(out_, text);
}
void Writer::int64(std::int64_t number) {
    before_value();
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, number);
    (void)ec;
    out_.append(buf, end);
}
void Writer::uint64(std::uint64_t number) {
    before_value();
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, number);
    (void)ec;
    out_.append(buf, end);
}
void Writer::float64(double number) {
    before_value();
    append_double(out_, number);
}
void Writer::boolean(bool flag) {
    before_value();
    out_ += flag ? "true" : "false";
}
void Writer::null() {
    before_value();
    out_ += "null";
}
void Writer::raw(std::string_view json_text) {
    before_value();
    out_.append(json_text);
}

const char* string_end(const char* quote, const char* end) {
    // Left to right: a backslash takes the byte after it along, the first
    // other quote closes the string.
    const char* p = quote + 1;
    for (;;) {
#if defined(__SSE2__)
        const __m128i q = _mm_set1_epi8('"');
        const __m128i b = _mm_set1_epi8('\\');
        while (end - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const auto m = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, q), _mm_cmpeq_epi8(v, b))));
            if (m != 0) {
                p += __builtin_ctz(m);
                goto found;
            }
            p += 16;
        }
#endif
        while (p < end && *p != '"' && *p != '\\')
            ++p;
        if (p >= end)
            return end;
#if defined(__SSE2__)
    found:
#endif
        if (*p == '"')
            return p + 1;
        if (end - p <= 2)
            return end;
        p += 2;
    }
}

void Writer::compact_text(std::string_view json_text) {
    before_value();
    if (style_ == Style::Compact) {
        out_.append(json_text);
        return;
    }
    // Only the structure is re-laid: strings are copied whole, and a bracket
    // that closes at once stays "{}" or "[]" as an empty container does.
    std::size_t depth = depth_;
    const char* p = json_text.data();
    const char* const end = p + json_text.size();
    auto indent = [&] {
        out_.push_back('\n');
        out_.append(depth * 2, ' ');
    };
    while (p < end) {
        const char* run = p;
        while (p < end && !kStructural[static_cast<unsigned char>(*p)])
            ++p;
        out_.append(run, static_cast<std::size_t>(p - run));
        if (p == end)
            break;
        switch (*p) {
            case '"': {
                const char* q = string_end(p, end);
                out_.append(p, static_cast<std::size_t>(q - p));
                p = q;
                continue;
            }
            case '{':
            case '[':
                out_.push_back(*p);
                if (p + 1 < end && (p[1] == '}' || p[1] == ']')) {
                    out_.push_back(p[1]);
                    p += 2;
                    continue;
                }
                ++depth;
                indent();
                break;
            case '}':
            case ']':
                --depth;
                indent();
                out_.push_back(*p);
                break;
            case ',':
                out_.push_back(',');
                indent();
                break;
            default:  // ':'
                out_ += ": ";
                break;
        }
        ++p;
    }
}

void Writer::value(const boost::json::value& v) {
    switch (v.kind()) {
        case boost::json::kind::null:
            null();
            return;
        case boost::json::kind::bool_:
            boolean(v.get_bool());
            return;
        case boost::json::kind::int64:
            int64(v.get_int64());
            return;
        case boost::json::kind::uint64:
            uint64(v.get_uint64());
            return;
        case boost::json::kind::double_:
            float64(v.get_double());
            return;
        case boost::json::kind::string:
            string(v.get_string());
            return;
        case boost::json::kind::array:
            begin_array();
            for (const auto& item : v.get_array())
                value(item);
            end_array();
            return;
        case boost::json::kind::object: {
            const auto& obj = v.get_object();
            begin_object();
            // Small objects are the rule (log lines); sort pointers, not members.
            constexpr std::size_t kInline = 32;
            const boost::json::key_value_pair* inline_buf[kInline]{};
            std::vector<const boost::json::key_value_pair*> heap;
            const boost::json::key_value_pair** members = inline_buf;
            if (obj.size() > kInline) {
                heap.resize(obj.size());
                members = heap.data();
            }
            std::size_t n = 0;
            for (const auto& kv : obj)
                members[n++] = &kv;
            std::sort(members, members + n,
                      [](const auto* a, const auto* b) { return a->key() < b->key(); });
            for (std::size_t i = 0; i < n; ++i) {
                key(members[i]->key());
                value(members[i]->value());
            }
            end_object();
            return;
        }
    }
}

std::string to_text(const boost::json::value& v, Style style) {
    std::string out;
    Writer w(out, style);
    w.value(v);
    return out;
}

}  // namespace tarnwick::json
