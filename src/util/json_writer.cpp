#include "util/json_writer.hpp"

#include <algorithm>
#include <array>
#include <boost/json/value.hpp>
#include <charconv>
#include <cmath>
#include <cstring>

#include "util/utf8.hpp"

namespace tarnwick::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Bytes that can be copied as they stand: printable ASCII other than '"' and '\\'.
constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x80; ++c) t[static_cast<std::size_t>(c)] = true;
    t['"'] = false;
    t['\\'] = false;
    return t;
}();

// The bytes where compact JSON text has structure: a string starts, a
// container opens or closes, a member or an element ends, a key ends.
constexpr std::array<bool, 256> kStructural = [] {
    std::array<bool, 256> t{};
    for (char c : {'"', '{', '[', '}', ']', ',', ':'}) t[static_cast<unsigned char>(c)] = true;
    return t;
}();

void append_escape(std::string& out, unsigned char c) {
    switch (c) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        default: {
            const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
            out.append(esc, 6);
        }
    }
}

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
    out.push_back('"');
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const auto* run = p;
        while (p < end && kPlain[*p]) ++p;
        out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
        if (p == end) break;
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
        if (sci[i] != '.') digits[ndigits++] = sci[i];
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
    out_.append(stack_.size() * 2, ' ');
}

void Writer::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (stack_.empty()) return;
    Frame& f = stack_.back();
    if (!f.empty) out_.push_back(',');
    f.empty = false;
    if (style_ == Style::Pretty) newline_indent();
}

void Writer::close(char bracket) {
    const bool empty = stack_.back().empty;
    stack_.pop_back();
    if (style_ == Style::Pretty && !empty) newline_indent();
    out_.push_back(bracket);
}

void Writer::begin_object() {
    before_value();
    out_.push_back('{');
    stack_.push_back({true, true});
}
void Writer::end_object() { close('}'); }
void Writer::begin_array() {
    before_value();
    out_.push_back('[');
    stack_.push_back({false, true});
}
void Writer::end_array() { close(']'); }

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

void Writer::compact_text(std::string_view json_text) {
    before_value();
    if (style_ == Style::Compact) {
        out_.append(json_text);
        return;
    }
    // Only the structure is re-laid: strings are copied whole, and a bracket
    // that closes at once stays "{}" or "[]" as an empty container does.
    std::size_t depth = stack_.size();
    const char* p = json_text.data();
    const char* const end = p + json_text.size();
    auto indent = [&] {
        out_.push_back('\n');
        out_.append(depth * 2, ' ');
    };
    while (p < end) {
        const char* run = p;
        while (p < end && !kStructural[static_cast<unsigned char>(*p)]) ++p;
        out_.append(run, static_cast<std::size_t>(p - run));
        if (p == end) break;
        switch (*p) {
            case '"': {
                // The closing quote is the first one after an even run of backslashes.
                const char* q = p + 1;
                for (;;) {
                    const void* quote = std::memchr(q, '"', static_cast<std::size_t>(end - q));
                    if (!quote) {
                        q = end;
                        break;
                    }
                    const char* at = static_cast<const char*>(quote);
                    const char* b = at;
                    while (b > q && b[-1] == '\\') --b;
                    q = at + 1;
                    if ((at - b) % 2 == 0) break;
                }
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
        case boost::json::kind::null: null(); return;
        case boost::json::kind::bool_: boolean(v.get_bool()); return;
        case boost::json::kind::int64: int64(v.get_int64()); return;
        case boost::json::kind::uint64: uint64(v.get_uint64()); return;
        case boost::json::kind::double_: float64(v.get_double()); return;
        case boost::json::kind::string: string(v.get_string()); return;
        case boost::json::kind::array:
            begin_array();
            for (const auto& item : v.get_array()) value(item);
            end_array();
            return;
        case boost::json::kind::object: {
            const auto& obj = v.get_object();
            begin_object();
            // Small objects are the rule (log lines); sort pointers, not members.
            constexpr std::size_t kInline = 32;
            const boost::json::key_value_pair* inline_buf[kInline];
            std::vector<const boost::json::key_value_pair*> heap;
            const boost::json::key_value_pair** members = inline_buf;
            if (obj.size() > kInline) {
                heap.resize(obj.size());
                members = heap.data();
            }
            std::size_t n = 0;
            for (const auto& kv : obj) members[n++] = &kv;
            std::sort(members, members + n, [](const auto* a, const auto* b) {
                return a->key() < b->key();
            });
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
