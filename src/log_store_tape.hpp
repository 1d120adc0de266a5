#pragma once
// The compact form of a stored JSON value: a tape of tagged nodes that
// queries walk in place and the writer turns back into the exact text the
// JSON writer would make of the value. A string that stands unescaped in the
// text the value was read from (the raw line) is kept as a place in that
// text rather than copied.
//
// Nodes, each a tag byte and what follows it (counts, sizes and places as
// LEB128 varints):
//   null, false, true             nothing
//   int64                         zigzag varint
//   uint64 (above INT64_MAX)      varint
//   double                        eight bytes, little-endian
//   string in the raw text        offset, length
//   the same, written escaped     offset, length (bytes that JSON text
//                                 escapes: quotes in an access line, say)
//   string of its own             length, the bytes
//   string the store shares       its number in the store's shared strings
//   array                         element count, body size, the elements
//   object                        member count, body size, key and value
//                                 of each member in the order read (keys
//                                 are strings, each once; the writer sorts)

#include <boost/json/fwd.hpp>
#include <boost/json/kind.hpp>
#include <boost/json/storage_ptr.hpp>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tarnwick::json {
class Writer;
}

namespace tarnwick::log_store {
class SharedStrings;
class SharedStringsCache;
}  // namespace tarnwick::log_store

namespace tarnwick::log_store::tape {

enum class Tag : std::uint8_t {
    Null,
    False,
    True,
    Int64,
    Uint64,
    Double,
    RawString,
    String,
    Array,
    Object,
    SharedString,
    EscapedRawString,
};

namespace detail {

inline std::uint64_t read_varint(const std::uint8_t*& p) {
    std::uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        const std::uint8_t b = *p++;
        v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0)
            return v;
    }
}

inline void skip_varint(const std::uint8_t*& p) {
    while ((*p++ & 0x80) != 0) {
    }
}

}  // namespace detail

/// A view onto one node of a tape, with the raw text its strings may lie in
/// and the shared strings of its store. Cheap to copy; valid while they are.
class Value {
  public:
    Value() = default;
    Value(const std::uint8_t* node, std::string_view raw, const SharedStrings* shared = nullptr)
        : node_(node), raw_(raw), shared_(shared) {}

    bool valid() const { return node_ != nullptr; }
    Tag tag() const { return static_cast<Tag>(*node_); }
    boost::json::kind kind() const;

    bool is_null() const { return tag() == Tag::Null; }
    bool is_bool() const { return tag() == Tag::False || tag() == Tag::True; }
    bool is_string() const {
        return tag() == Tag::RawString || tag() == Tag::String || tag() == Tag::SharedString ||
               tag() == Tag::EscapedRawString;
    }
    bool is_number() const {
        return tag() == Tag::Int64 || tag() == Tag::Uint64 || tag() == Tag::Double;
    }
    bool is_object() const { return tag() == Tag::Object; }
    bool is_array() const { return tag() == Tag::Array; }

    bool get_bool() const { return tag() == Tag::True; }
    std::int64_t get_int64() const;
    std::uint64_t get_uint64() const;
    double get_double() const;
    /// Any number as a double (integers converted).
    double as_double() const;
    std::string_view get_string() const;

    /// Members of an object, elements of an array.
    std::size_t size() const;

    /// Past this node. Inline: every walk over members or elements takes it
    /// once per node.
    const std::uint8_t* end() const {
        const std::uint8_t* p = node_ + 1;
        switch (tag()) {
            case Tag::Null:
            case Tag::False:
            case Tag::True:
                return p;
            case Tag::Int64:
            case Tag::Uint64:
            case Tag::SharedString:
                detail::skip_varint(p);
                return p;
            case Tag::Double:
                return p + sizeof(double);
            case Tag::RawString:
            case Tag::EscapedRawString:
                detail::skip_varint(p);
                detail::skip_varint(p);
                return p;
            case Tag::String: {
                const std::uint64_t length = detail::read_varint(p);
                return p + length;
            }
            case Tag::Array:
            case Tag::Object: {
                detail::skip_varint(p);
                const std::uint64_t body = detail::read_varint(p);
                return p + body;
            }
        }
        return p;
    }

    /// The member `key` of an object; an invalid view when there is none or
    /// this is no object.
    Value find(std::string_view key) const;
    /// Element `i` of an array, or an invalid view.
    Value at(std::size_t i) const;

    /// Calls `visit(key, value)` for each member in the order read, until it
    /// returns false. Only for objects.
    template <class Visit>
    void for_each_member(Visit&& visit) const {
        const std::uint8_t* p = node_ + 1;
        std::uint64_t n = detail::read_varint(p);
        detail::skip_varint(p);
        while (n-- > 0) {
            const Value key(p, raw_, shared_);
            const std::string_view k = key.get_string();
            p = key.end();
            const Value v(p, raw_, shared_);
            p = v.end();
            if (!visit(k, v))
                return;
        }
    }
    /// Calls `visit(element)` for each element until it returns false.
    template <class Visit>
    void for_each_element(Visit&& visit) const {
        const std::uint8_t* p = node_ + 1;
        std::uint64_t n = detail::read_varint(p);
        detail::skip_varint(p);
        while (n-- > 0) {
            const Value v(p, raw_, shared_);
            p = v.end();
            if (!visit(v))
                return;
        }
    }

    const std::uint8_t* node() const { return node_; }
    std::string_view raw() const { return raw_; }
    const SharedStrings* shared() const { return shared_; }

  private:
    const std::uint8_t* node_ = nullptr;
    std::string_view raw_;
    const SharedStrings* shared_ = nullptr;
};

/// Encodes values into a tape, strings that stand in `raw` as places in it.
class Encoder {
  public:
    /// Starts a new tape after clearing `out`; member names that do not
    /// stand in `raw` are shared through `shared` when given.
    Encoder(std::string& out, std::string_view raw, SharedStringsCache* shared = nullptr)
        : out_(out), raw_(raw), shared_(shared) {
        out_.clear();
    }

    /// Appends the node of `v` (and of everything inside it).
    void value(const boost::json::value& v);

    /// Nodes written one at a time.
    void null() { out_.push_back(static_cast<char>(Tag::Null)); }
    void boolean(bool b) { out_.push_back(static_cast<char>(b ? Tag::True : Tag::False)); }
    void int64(std::int64_t i);
    void uint64(std::uint64_t u);
    void float64(double d);
    /// A string that owns its bytes.
    void string(std::string_view s);
    /// A string found in the raw text, at `offset`, that stands unescaped in
    /// JSON text.
    void raw_string(std::size_t offset, std::size_t length);
    /// A string looked for in the raw text, kept there when it is found.
    void text(std::string_view s);
    /// A member name: looked for in the raw text, else shared.
    void key(std::string_view s);
    /// Where a container's elements begin; `end_container` writes its head
    /// in front of them once they are written.
    std::size_t begin_container() const { return out_.size(); }
    void end_container(Tag tag, std::size_t count, std::size_t body_from);

    /// Whether every string that owns its bytes is ASCII (the rest lie in
    /// the raw text).
    bool ascii() const { return ascii_; }
    std::string& out() { return out_; }

  private:
    void varint(std::uint64_t v);
    /// Where `s` stands in the raw text, or npos.
    std::size_t place_of(std::string_view s);
    /// The node of `s`, found at `at` in the raw text.
    void placed_string(std::size_t at, std::string_view s);
    /// A node of `tag` that holds a place in the raw text.
    void node_with_place(Tag tag, std::size_t offset, std::size_t length);

    std::string& out_;
    std::string_view raw_;
    SharedStringsCache* shared_;
    std::size_t cursor_ = 0;  // where the next string of `raw` is looked for
    bool ascii_ = true;
};

/// Strings this short are kept whole rather than as a place in the raw text:
/// they cost no more.
inline constexpr std::size_t kShortestPlace = 4;

/// Writes the value as the JSON writer writes a generic value: objects with
/// their keys sorted.
void write(json::Writer& w, Value v);
/// The same into `out` (compact).
void append_text(std::string& out, Value v);
/// The bytes `append_text` writes for `v`, counted without writing them.
std::size_t text_size(Value v);
/// Whether every string of `v` that does not lie in the raw text is ASCII.
bool own_strings_ascii(Value v);
/// Writes an object with the member "id" set to `id` (in its sorted place,
/// in place of any "id" the object has): a stored object as windows show it.
void write_object_with_id(json::Writer& w, Value object, std::string_view id);

/// The value as a generic JSON value in `storage`.
boost::json::value to_json(Value v, const boost::json::storage_ptr& storage = {});

}  // namespace tarnwick::log_store::tape
