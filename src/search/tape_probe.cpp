#include "search/tape_probe.hpp"

#include <charconv>
#include <string>

#include "search/byte_scan.hpp"
#include "util/json_writer.hpp"

namespace tarnwick::search {

TapeProbe::TapeProbe(const LowerNeedle& needle) {
    const std::string& n = needle.text();
    integers_ = n.find_first_not_of("-0123456789") == std::string::npos;
    literals_ = std::string_view("true").find(n) != std::string_view::npos ||
                std::string_view("false").find(n) != std::string_view::npos ||
                std::string_view("null").find(n) != std::string_view::npos;
    fractions_ = n.find_first_not_of("-+.0123456789e") == std::string::npos || literals_;
}

bool TapeProbe::may_hold(log_store::tape::Value v, const LowerNeedle& needle) const {
    using log_store::tape::Tag;
    if (needle.empty())
        return true;
    thread_local std::string scratch;
    // Every string kept as a place in the raw text is a piece of it, and a
    // raw string is written as it stands there unless that piece holds a
    // control character (which its written text escapes).
    const std::string_view raw = v.raw();
    if (contains_lower(raw, needle, scratch) ||
        has_control_byte(reinterpret_cast<const unsigned char*>(raw.data()), raw.size()))
        return true;
    thread_local std::string text;
    // The nodes lie one after another, a container's elements right after
    // its head: one pass over them, without recursion, each node's size
    // read here rather than asked of it.
    using log_store::tape::detail::read_varint;
    using log_store::tape::detail::skip_varint;
    const std::uint8_t* p = v.node();
    const std::uint8_t* const end = v.end();
    while (p < end) {
        const log_store::tape::Value node(p, v.raw(), v.shared());
        const Tag tag = node.tag();
        ++p;
        switch (tag) {
            case Tag::Array:
            case Tag::Object:     // into the body: its count and size
            case Tag::RawString:  // its place in the raw text
                skip_varint(p);
                skip_varint(p);
                break;
            case Tag::EscapedRawString: {
                // Its bytes were looked at in the raw text; its escapes not.
                text.clear();
                json::append_quoted(text, node.get_string());
                if (contains_lower(text, needle, scratch))
                    return true;
                skip_varint(p);
                skip_varint(p);
                break;
            }
            case Tag::String:
            case Tag::SharedString: {
                const std::string_view s = node.get_string();
                if (contains_lower(s, needle, scratch))
                    return true;
                // Written other than it stands: with escapes (or with
                // invalid bytes replaced).
                if (json::quoted_size(s) != s.size() + 2) {
                    text.clear();
                    json::append_quoted(text, s);
                    if (contains_lower(text, needle, scratch))
                        return true;
                }
                if (tag == Tag::SharedString) {
                    skip_varint(p);
                } else {
                    const std::uint64_t length = read_varint(p);
                    p += length;
                }
                break;
            }
            case Tag::Double:
                if (fractions_) {
                    text.clear();
                    json::append_double(text, node.get_double());
                    if (contains_ascii_ci(text, needle.text()))
                        return true;
                }
                p += sizeof(double);
                break;
            case Tag::Int64:
            case Tag::Uint64:
                if (integers_) {
                    char buf[24];
                    const auto r = tag == Tag::Int64
                                       ? std::to_chars(buf, buf + sizeof buf, node.get_int64())
                                       : std::to_chars(buf, buf + sizeof buf, node.get_uint64());
                    if (std::string_view(buf, static_cast<std::size_t>(r.ptr - buf))
                            .find(needle.text()) != std::string_view::npos)
                        return true;
                }
                skip_varint(p);
                break;
            case Tag::Null:
            case Tag::False:
            case Tag::True:
                if (literals_)
                    return true;
                break;
        }
    }
    return false;
}

}  // namespace tarnwick::search
