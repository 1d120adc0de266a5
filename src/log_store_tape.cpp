/*
 * Encodes JSON values as a compact byte tape and reads, measures and writes them back. A node is a
 * tag byte followed by its payload; a string holds its bytes in the tape, a place in the line's
 * raw text, or a number in the shared table, so a tape is readable only together with the raw text
 * and table it was made with. The encoder writes a container's body first and its header
 * afterwards. Readers walk nodes in stored order, while the text and JSON outputs sort an object's
 * members by key first.
 */
#include "log_store_tape.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <boost/json/value.hpp>
#include <charconv>
#include <cstring>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "log_store_strings.hpp"
#include "util/json_writer.hpp"
#include "util/utf8.hpp"

namespace tarnwick::log_store::tape {

using detail::read_varint;
using detail::skip_varint;

// The four string forms give one kind, so a caller need not know where the bytes lie.
boost::json::kind Value::kind() const {
    switch (tag()) {
        case Tag::Null:
            return boost::json::kind::null;
        case Tag::False:
        case Tag::True:
            return boost::json::kind::bool_;
        case Tag::Int64:
            return boost::json::kind::int64;
        case Tag::Uint64:
            return boost::json::kind::uint64;
        case Tag::Double:
            return boost::json::kind::double_;
        case Tag::RawString:
        case Tag::EscapedRawString:
        case Tag::String:
        case Tag::SharedString:
            return boost::json::kind::string;
        case Tag::Array:
            return boost::json::kind::array;
        case Tag::Object:
            break;
    }
    return boost::json::kind::object;
}

// Undoes the zigzag form: the low bit is the sign, the rest the magnitude. A stored 5 gives 2 ^
// -1, which is -3.
std::int64_t Value::get_int64() const {
    const std::uint8_t* p = node_ + 1;
    const std::uint64_t z = read_varint(p);
    return static_cast<std::int64_t>(z >> 1) ^ -static_cast<std::int64_t>(z & 1);
}

std::uint64_t Value::get_uint64() const {
    const std::uint8_t* p = node_ + 1;
    return read_varint(p);
}

// The eight bytes follow the tag at any alignment, so they are copied out; a cast pointer could be
// misaligned.
double Value::get_double() const {
    double d;
    std::memcpy(&d, node_ + 1, sizeof d);
    return d;
}

// The value must be a number: any tag other than the two integer ones is read as a stored double.
// Integers beyond 2^53 may be rounded.
double Value::as_double() const {
    switch (tag()) {
        case Tag::Int64:
            return static_cast<double>(get_int64());
        case Tag::Uint64:
            return static_cast<double>(get_uint64());
        default:
            return get_double();
    }
}

// The view points into the shared table, the raw text or the tape itself, depending on the tag,
// and is valid only as long as that owner is. The value must be a string.
std::string_view Value::get_string() const {
    const std::uint8_t* p = node_ + 1;
    if (tag() == Tag::SharedString)
        return shared_->get(static_cast<std::uint32_t>(read_varint(p)));
    if (tag() == Tag::RawString || tag() == Tag::EscapedRawString) {
        const std::uint64_t offset = read_varint(p);
        const std::uint64_t length = read_varint(p);
        return raw_.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    }
    const std::uint64_t length = read_varint(p);
    return {reinterpret_cast<const char*>(p), static_cast<std::size_t>(length)};
}

// Only for arrays and objects, whose first number after the tag is the count of elements or
// members; the second is the body's length in bytes.
std::size_t Value::size() const {
    const std::uint8_t* p = node_ + 1;
    return static_cast<std::size_t>(read_varint(p));
}

// Scans the members in stored order and stops at the first equal name, so the cost grows with the
// members before it. A missing name, or a value that is not an object, gives a default Value.
Value Value::find(std::string_view key) const {
    if (!is_object())
        return {};
    Value found;
    for_each_member([&](std::string_view k, Value v) {
        if (k.size() != key.size() || std::memcmp(k.data(), key.data(), key.size()) != 0)
            return true;
        found = v;
        return false;
    });
    return found;
}

// Elements differ in length, so reaching index i means walking the ones before it; a loop over
// at() is quadratic, and for_each_element is the way to visit them all.
Value Value::at(std::size_t i) const {
    if (!is_array() || i >= size())
        return {};
    Value found;
    std::size_t n = 0;
    for_each_element([&](Value v) {
        if (n++ != i)
            return true;
        found = v;
        return false;
    });
    return found;
}

// ---------------------------------------------------------------------------
// Encoding

namespace {

// Places are looked for from the start of a raw text again only when it is
// this short: a huge line with many strings must not be searched once per
// string.
constexpr std::size_t kSearchWholeUpTo = std::size_t{64} * 1024;

// Writes seven bits per byte, lowest first, with the top bit set on all but the last byte: 300
// becomes 0xAC 0x02. Returns the position after the last byte. The caller provides room for up to
// ten bytes, which a full 64-bit number takes.
char* put_varint(char* d, std::uint64_t v) {
    while (v >= 0x80) {
        *d++ = static_cast<char>((v & 0x7F) | 0x80);
        v >>= 7;
    }
    *d++ = static_cast<char>(v);
    return d;
}

}  // namespace

void Encoder::varint(std::uint64_t v) {
    char buf[10];
    out_.append(buf, static_cast<std::size_t>(put_varint(buf, v) - buf));
}

// Stores the bytes in the tape itself. Once ascii_ turns false it stays so here, and strings
// placed in the raw text do not touch it. The head has room for the tag and a ten-byte length.
void Encoder::string(std::string_view s) {
    ascii_ = ascii_ && utf8::is_ascii(s);
    char head[11];
    head[0] = static_cast<char>(Tag::String);
    out_.append(head, static_cast<std::size_t>(put_varint(head + 1, s.size()) - head));
    out_.append(s);
}

// Finds where the raw text holds exactly these bytes, or gives npos. With {"user":"bob"}, asking
// for user finds the quote at 1, gives place 2 (if four bytes reach kShortestPlace) and leaves the
// cursor at 7, so the next call meets bob's quote at 8. Each call steps over one quoted string
// whether it matched or not, which keeps the cursor in step with values read in order.
std::size_t Encoder::place_of(std::string_view s) {
    const char* const base = raw_.data();
    const std::size_t n = raw_.size();
    // The raw text's next string, when the value was read from it in
    // order; else anywhere in it. Only equal bytes are referred to, so a
    // guess that misses costs a copy, never a wrong text.
    std::size_t at = std::string_view::npos;
    if (cursor_ < n) {
        const auto* quote = static_cast<const char*>(std::memchr(base + cursor_, '"', n - cursor_));
        if (quote == nullptr) {
            // No quote is left, so later calls skip this search.
            cursor_ = n;
        } else {
            const char* end = json::string_end(quote, base + n);
            const auto from = static_cast<std::size_t>(quote + 1 - base);
            cursor_ = static_cast<std::size_t>(end - base);
            // The test on end[-1] rejects a string that is never closed, and end > quote + 1 keeps
            // a lone opening quote from passing as its own closing one. A string escaped in the
            // raw text differs in bytes from its decoded form and does not match here.
            if (s.size() >= kShortestPlace && end > quote + 1 && end[-1] == '"' &&
                static_cast<std::size_t>(end - 1 - (quote + 1)) == s.size() &&
                std::memcmp(base + from, s.data(), s.size()) == 0)
                at = from;
        }
    }
    // This comes after the cursor has moved: returning earlier for short strings would leave the
    // cursor behind for the strings that follow.
    if (s.size() < kShortestPlace)
        return std::string_view::npos;
    // The first occurrence will do, even inside another string or outside quotes, because a place
    // stands only for its bytes.
    if (at == std::string_view::npos && n <= kSearchWholeUpTo)
        at = raw_.find(s);
    return at;
}

// The tag records whether the bytes can be copied to JSON unchanged. For the three bytes a"b the
// quoted size is 6, not 5, so they get the escaped tag.
void Encoder::placed_string(std::size_t at, std::string_view s) {
    // Most strings stand in JSON text as they are; one with bytes that it
    // escapes (a quoted field of an access line) is written escaped.
    if (json::quoted_size(s) == s.size() + 2)
        raw_string(at, s.size());
    else
        node_with_place(Tag::EscapedRawString, at, s.size());
}

void Encoder::text(std::string_view s) {
    const std::size_t at = place_of(s);
    if (at == std::string_view::npos)
        string(s);
    else
        placed_string(at, s);
}

// Tries the cheapest form first: a place in the raw text, then a number in the shared table, then
// a copy. Only names are offered to the table, since they repeat between entries while values
// mostly do not and would fill it. When the table refuses a name, the copy still keeps it.
void Encoder::key(std::string_view s) {
    const std::size_t at = place_of(s);
    if (at != std::string_view::npos) {
        placed_string(at, s);
        return;
    }
    if (shared_ != nullptr && !s.empty()) {
        if (const auto id = shared_->intern(s)) {
            ascii_ = ascii_ && utf8::is_ascii(s);
            out_.push_back(static_cast<char>(Tag::SharedString));
            varint(*id);
            return;
        }
    }
    string(s);
}

// A raw string's place holds bytes that are written as they stand, in
// quotes: the text's size and writing count on it (`placed_string` and the
// line reader place nothing else there).
void Encoder::raw_string(std::size_t offset, std::size_t length) {
    node_with_place(Tag::RawString, offset, length);
}

// Room for the tag and two numbers of up to ten bytes each.
void Encoder::node_with_place(Tag tag, std::size_t offset, std::size_t length) {
    // Most strings of a line are placed: one append for the node.
    char node[21];
    node[0] = static_cast<char>(tag);
    char* end = put_varint(put_varint(node + 1, offset), length);
    out_.append(node, static_cast<std::size_t>(end - node));
}

// Zigzag form, so that small negative numbers stay short: -3 becomes 5 and takes one byte, where
// its plain 64-bit pattern would take ten. get_int64 reverses it.
void Encoder::int64(std::int64_t i) {
    out_.push_back(static_cast<char>(Tag::Int64));
    varint((static_cast<std::uint64_t>(i) << 1) ^ static_cast<std::uint64_t>(i >> 63));
}

void Encoder::uint64(std::uint64_t u) {
    out_.push_back(static_cast<char>(Tag::Uint64));
    varint(u);
}

void Encoder::float64(double d) {
    out_.push_back(static_cast<char>(Tag::Double));
    char bytes[sizeof d];
    std::memcpy(bytes, &d, sizeof d);
    out_.append(bytes, sizeof d);
}

// Puts the header in front of a body that is already written, because its count and byte length
// are known only now. For [1,2] the body is two nodes of two bytes, so the header is the tag, 2
// and 4. The insertion shifts the body, which is harmless as its nodes hold no tape positions.
// Inner containers must be closed before outer ones, and body_from must be where this body began.
void Encoder::end_container(Tag tag, std::size_t count, std::size_t body_from) {
    char head[21];
    head[0] = static_cast<char>(tag);
    char* d = put_varint(head + 1, count);
    d = put_varint(d, out_.size() - body_from);
    out_.insert(body_from, head, static_cast<std::size_t>(d - head));
}

void Encoder::value(const boost::json::value& v) {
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
            text(v.get_string());
            return;
        case boost::json::kind::array: {
            const auto& a = v.get_array();
            const std::size_t from = begin_container();
            for (const auto& e : a)
                value(e);
            end_container(Tag::Array, a.size(), from);
            return;
        }
        case boost::json::kind::object: {
            const auto& o = v.get_object();
            const std::size_t from = begin_container();
            // Each name goes before its value, in the object's own order; both advance the place
            // search, so another order would miss places in the raw text.
            for (const auto& kv : o) {
                key(kv.key());
                value(kv.value());
            }
            end_container(Tag::Object, o.size(), from);
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Writing

namespace {

// Trivial, so that the room for an object's members costs nothing to make.
struct Member {
    // A pointer and a size, because a string_view member has a non-trivial default constructor and
    // would fail the assertion below.
    const char* key_data;
    std::size_t key_size;
    const std::uint8_t* node;  // the value's
    std::uint64_t head;        // the key's first bytes, see `key_head`
    bool key_stands;           // the key lies in the raw text: it needs no escapes

    std::string_view key() const { return {key_data, key_size}; }
    // A node alone cannot resolve its strings, so the raw text and the table are taken from the
    // object it belongs to.
    Value value(Value object) const { return {node, object.raw(), object.shared()}; }
};
static_assert(std::is_trivially_default_constructible_v<Member>);

// The first eight bytes of a key as a number, zeros past its end, so that
// comparing numbers orders keys as comparing their bytes does; only keys
// that start alike are compared further. Read in one load when the key has
// the bytes (bytes copied in pieces into a buffer and read back whole would
// stall the read), else byte by byte.
std::uint64_t key_head(std::string_view key) {
    std::uint64_t head = 0;
    if (key.size() >= 8) {
        std::memcpy(&head, key.data(), 8);
        // The first character must be the most significant byte for numbers to order like text,
        // hence the swap after a little-endian load.
        if constexpr (std::endian::native == std::endian::little)
            head = __builtin_bswap64(head);
        return head;
    }
    // The key "ab" gives 0x6162000000000000. Here i is at most 6, so the shift stays positive.
    for (std::size_t i = 0; i < key.size(); ++i)
        head |= std::uint64_t{static_cast<unsigned char>(key[i])} << (56 - 8 * i);
    return head;
}

// Equal heads do not mean equal keys: they may differ after eight bytes, or by trailing zero
// bytes, so the full keys decide.
bool key_before(const Member& a, const Member& b) {
    return a.head != b.head ? a.head < b.head : a.key() < b.key();
}

// The members of an object in the writer's order (sorted keys), in `inline`
// when they fit, else in `heap`. Objects of a log line have some members, so
// an insertion sort mostly.
template <std::size_t N>
std::span<Member> sorted_members(Value object, std::array<Member, N>& inline_buf,
                                 std::vector<Member>& heap) {
    const std::size_t n = object.size();
    Member* members = inline_buf.data();
    // The returned span points into one of the two buffers, so the caller has to keep both alive
    // and unchanged while using it.
    if (n > N) {
        heap.resize(n);
        members = heap.data();
    }
    // Steps over the member count and the body length to the first key's node; from there keys and
    // values alternate.
    const std::uint8_t* p = object.node() + 1;
    skip_varint(p);
    skip_varint(p);
    for (std::size_t i = 0; i < n; ++i) {
        const Value key(p, object.raw(), object.shared());
        const Value value(key.end(), object.raw(), object.shared());
        const std::string_view name = key.get_string();
        // Only the plain raw tag counts as standing: an escaped raw string also lies in the raw
        // text but cannot be copied as it is.
        members[i] = {name.data(), name.size(), value.node(), key_head(name),
                      key.tag() == Tag::RawString};
        p = value.end();
    }
    if (n > 24) {
        std::sort(members, members + n, key_before);
        return {members, n};
    }
    // Moves larger members one slot right until m fits. Members that arrive sorted cost one
    // comparison each, and equal keys keep their stored order, which std::sort does not promise.
    for (std::size_t i = 1; i < n; ++i) {
        const Member m = members[i];
        std::size_t j = i;
        for (; j > 0 && key_before(m, members[j - 1]); --j)
            members[j] = members[j - 1];
        members[j] = m;
    }
    return {members, n};
}

// A string of the tape as the writer quotes it: one in the raw text stands
// as it is.
void append_string(std::string& out, Value v) {
    const std::string_view s = v.get_string();
    if (v.tag() == Tag::RawString) {
        out.push_back('"');
        out.append(s);
        out.push_back('"');
        return;
    }
    json::append_quoted(out, s);
}

}  // namespace

// Sends the value to the writer node by node, calling itself for nested values. Object members go
// out sorted by key, whatever order the tape has.
void write(json::Writer& w, Value v) {
    switch (v.tag()) {
        case Tag::Null:
            w.null();
            return;
        case Tag::False:
            w.boolean(false);
            return;
        case Tag::True:
            w.boolean(true);
            return;
        case Tag::Int64:
            w.int64(v.get_int64());
            return;
        case Tag::Uint64:
            w.uint64(v.get_uint64());
            return;
        case Tag::Double:
            w.float64(v.get_double());
            return;
        case Tag::RawString:
        case Tag::EscapedRawString:
        case Tag::String:
        case Tag::SharedString:
            w.string(v.get_string());
            return;
        case Tag::Array:
            w.begin_array();
            v.for_each_element([&](Value e) {
                write(w, e);
                return true;
            });
            w.end_array();
            return;
        case Tag::Object: {
            // Each nested object being written holds such a buffer on the stack, so its size
            // counts once per level of nesting.
            std::array<Member, 32> inline_buf;
            std::vector<Member> heap;
            w.begin_object();
            for (const Member& m : sorted_members(v, inline_buf, heap)) {
                w.key(m.key());
                write(w, m.value(v));
            }
            w.end_object();
            return;
        }
    }
}

// Counts the bytes append_text would produce without building them, so the two must change
// together. Members are not sorted, as their order does not affect the length. For {"a":1} it adds
// 2 for the braces, 3 for the name, 1 for the colon and 1 for the number, giving 7.
std::size_t text_size(Value v) {
    char digits[24];
    switch (v.tag()) {
        case Tag::Null:
        case Tag::True:
            return 4;
        case Tag::False:
            return 5;
        case Tag::Int64:
            return static_cast<std::size_t>(
                std::to_chars(digits, digits + sizeof digits, v.get_int64()).ptr - digits);
        case Tag::Uint64:
            return static_cast<std::size_t>(
                std::to_chars(digits, digits + sizeof digits, v.get_uint64()).ptr - digits);
        case Tag::Double:
            return json::double_size(v.get_double());
        case Tag::RawString: {
            const std::uint8_t* p = v.node() + 1;
            // Skips the offset; the stored length plus two quotes is the answer, with no look at
            // the raw text.
            skip_varint(p);
            return static_cast<std::size_t>(read_varint(p)) + 2;
        }
        case Tag::EscapedRawString:
        case Tag::String:
        case Tag::SharedString:
            return json::quoted_size(v.get_string());
        case Tag::Array: {
            std::size_t size = 2;
            std::size_t n = 0;
            v.for_each_element([&](Value e) {
                size += text_size(e) + (n++ > 0 ? 1 : 0);
                return true;
            });
            return size;
        }
        case Tag::Object: {
            std::size_t size = 2;
            const std::uint8_t* p = v.node() + 1;
            const std::size_t n = static_cast<std::size_t>(read_varint(p));
            skip_varint(p);
            // Walks the nodes by hand because the key's tag is needed: a name in the raw text can
            // then be measured from its length alone.
            for (std::size_t i = 0; i < n; ++i) {
                const Value key(p, v.raw(), v.shared());
                const Value value(key.end(), v.raw(), v.shared());
                size += text_size(key) + 1 + text_size(value) + (i > 0 ? 1 : 0);
                p = value.end();
            }
            return size;
        }
    }
    return 0;
}

// Tells whether the strings kept outside the raw text are ASCII. String values placed in the raw
// text pass unread, while member names are tested wherever their bytes lie.
bool own_strings_ascii(Value v) {
    switch (v.tag()) {
        case Tag::String:
        case Tag::SharedString:
            return utf8::is_ascii(v.get_string());
        case Tag::Array: {
            bool ascii = true;
            // The assignment is also the callback's answer: false ends the walk at the first
            // non-ASCII element.
            v.for_each_element([&](Value e) { return ascii = own_strings_ascii(e); });
            return ascii;
        }
        case Tag::Object: {
            bool ascii = true;
            v.for_each_member([&](std::string_view k, Value e) {
                // The name's node comes first; its text is checked as read.
                return ascii = utf8::is_ascii(k) && own_strings_ascii(e);
            });
            return ascii;
        }
        default:
            return true;
    }
}

namespace {

// What every node of one value shares, set down once: walking the nodes
// then copies no freshly written views, which a load of the whole view
// would have to wait for.
struct Nodes {
    std::string_view raw;
    const SharedStrings* shared;
};

// The recursive part of append_text. It has to agree with write on member order, number format and
// escaping, and with text_size on length.
void append_node(std::string& out, const std::uint8_t* node, const Nodes& nodes) {
    const Value v(node, nodes.raw, nodes.shared);
    switch (v.tag()) {
        case Tag::Null:
            out += "null";
            return;
        case Tag::False:
            out += "false";
            return;
        case Tag::True:
            out += "true";
            return;
        case Tag::Int64:
        case Tag::Uint64: {
            // The longest 64-bit integer takes 20 characters, so to_chars cannot run out of room
            // and its error code is not read.
            char digits[24];
            char* const last = digits + sizeof digits;
            char* end = v.tag() == Tag::Int64 ? std::to_chars(digits, last, v.get_int64()).ptr
                                              : std::to_chars(digits, last, v.get_uint64()).ptr;
            out.append(digits, end);
            return;
        }
        case Tag::Double:
            json::append_double(out, v.get_double());
            return;
        case Tag::RawString:
        case Tag::EscapedRawString:
        case Tag::String:
        case Tag::SharedString:
            append_string(out, v);
            return;
        case Tag::Array: {
            out.push_back('[');
            bool first = true;
            v.for_each_element([&](Value e) {
                // exchange gives the old flag and clears it, so a comma precedes each element but
                // the first.
                if (!std::exchange(first, false))
                    out.push_back(',');
                append_node(out, e.node(), nodes);
                return true;
            });
            out.push_back(']');
            return;
        }
        case Tag::Object: {
            std::array<Member, 32> inline_buf;
            std::vector<Member> heap;
            out.push_back('{');
            bool first = true;
            for (const Member& m : sorted_members(v, inline_buf, heap)) {
                if (!std::exchange(first, false))
                    out.push_back(',');
                if (m.key_stands) {
                    out.push_back('"');
                    out.append(m.key());
                    out.push_back('"');
                } else {
                    json::append_quoted(out, m.key());
                }
                out.push_back(':');
                append_node(out, m.node, nodes);
            }
            out.push_back('}');
            return;
        }
    }
}

}  // namespace

// Appends and leaves what out already holds. out must not be the string that the raw text or tape
// lies in, since growing it could move the bytes being read.
void append_text(std::string& out, Value v) {
    // Compact text needs none of the writer's state: written here directly,
    // byte for byte what `write` makes of it.
    const Nodes nodes{v.raw(), v.shared()};
    append_node(out, v.node(), nodes);
}

// Writes the object with the given id in its sorted position, replacing a member already named
// "id". With members host and msg the order is host, id, msg.
void write_object_with_id(json::Writer& w, Value object, std::string_view id) {
    std::array<Member, 32> inline_buf;
    std::vector<Member> heap;
    w.begin_object();
    bool written = false;
    for (const Member& m : sorted_members(object, inline_buf, heap)) {
        // The first name not before "id" marks the spot. If that name is "id" itself, its old
        // value is skipped.
        if (!written && m.key() >= std::string_view("id")) {
            w.key("id");
            w.string(id);
            written = true;
            if (m.key() == "id")
                continue;
        }
        w.key(m.key());
        write(w, m.value(object));
    }
    // Reached when the object is empty or every name sorts before "id".
    if (!written) {
        w.key("id");
        w.string(id);
    }
    w.end_object();
}

// Builds an independent value: strings are copied, so it may outlive the tape, the raw text and
// the table. Every level gets the same storage, which lets finished children be moved into their
// parents.
boost::json::value to_json(Value v, const boost::json::storage_ptr& storage) {
    switch (v.tag()) {
        case Tag::Null:
            return boost::json::value(nullptr, storage);
        case Tag::False:
            return boost::json::value(false, storage);
        case Tag::True:
            return boost::json::value(true, storage);
        case Tag::Int64:
            return boost::json::value(v.get_int64(), storage);
        case Tag::Uint64:
            return boost::json::value(v.get_uint64(), storage);
        case Tag::Double:
            return boost::json::value(v.get_double(), storage);
        case Tag::RawString:
        case Tag::EscapedRawString:
        case Tag::String:
        case Tag::SharedString:
            return boost::json::value(boost::json::string_view(v.get_string()), storage);
        case Tag::Array: {
            boost::json::array a(storage);
            a.reserve(v.size());
            v.for_each_element([&](Value e) {
                a.push_back(to_json(e, storage));
                return true;
            });
            return boost::json::value(std::move(a));
        }
        case Tag::Object: {
            // In the writer's order, as a value read back from its text has them.
            std::array<Member, 32> inline_buf;
            std::vector<Member> heap;
            boost::json::object o(storage);
            o.reserve(v.size());
            // emplace does not replace an existing name, so of members with equal names the first
            // in sorted order stays.
            for (const Member& m : sorted_members(v, inline_buf, heap))
                o.emplace(m.key(), to_json(m.value(v), storage));
            return boost::json::value(std::move(o));
        }
    }
    return nullptr;
}

}  // namespace tarnwick::log_store::tape
