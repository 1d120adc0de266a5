#pragma once
// The typed-record reader and writer: every record of the system is read from
// JSON (text or an already parsed value) and written back through the codecs
// here, so that all reading errors share one vocabulary:
//
//   missing field `id`                      duplicate field `name`
//   unknown variant `Grok`, expected one of `json`, `grok`, `regex`, `logfmt`
//   invalid type: string "x", expected u64  invalid value: integer `-5`, expected u64
//   invalid length 1, expected struct NamedPattern with 2 elements
//
// with " at line L column C" appended when read from text.
//
// A record describes itself once:
//
//   template <> struct Record<NamedPattern> {
//       static constexpr std::string_view name = "NamedPattern";
//       static constexpr auto fields = std::make_tuple(
//           field("name", &NamedPattern::name), field("pattern", &NamedPattern::pattern));
//   };
//
// Reading is lenient: keys in any order, unknown keys ignored, a key given
// twice refused, `field_or_default` keys left at the struct's default when
// absent, null accepted only for std::optional members. Records are also read
// from an array of their values in declared order unless `array_form` is false.

#include <array>
#include <boost/json/value.hpp>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "util/json_answer.hpp"
#include "util/json_node.hpp"
#include "util/json_writer.hpp"
#include "util/result.hpp"
#include "util/timestamp.hpp"
#include "util/uuid.hpp"
#include "util/value_reader.hpp"

namespace tarnwick::json {

class ReadError {
  public:
    ReadError() = default;
    explicit ReadError(std::string message, Position where = {})
        : message_(std::move(message)), position_(where) {}

    static ReadError missing_field(std::string_view key);
    static ReadError duplicate_field(std::string_view key);
    static ReadError unknown_variant(std::string_view found, const std::string_view* expected,
                                     std::size_t count);
    static ReadError unknown_field(std::string_view found, const std::string_view* expected,
                                   std::size_t count);
    static ReadError invalid_type(const Node& found, std::string_view expected);
    static ReadError invalid_value(const Node& found, std::string_view expected);
    static ReadError invalid_length(std::size_t length, std::string_view expected);

    /// Sets the position unless a more precise one is already known.
    ReadError& at(Position where) {
        if (!position_.known())
            position_ = where;
        return *this;
    }

    /// Records that the failure lies inside member `key` (or element `index`)
    /// of the value being read; the innermost member is added first.
    ReadError& inside_member(std::string_view key);
    ReadError& inside_element(std::size_t index);

    /// The message without its position.
    const std::string& message() const { return message_; }
    Position position() const { return position_; }
    /// The path to the member at fault ("params.items[2]"); empty for the value itself.
    const std::string& path() const { return path_; }
    /// The message, with " at line L column C" when the position is known.
    std::string text() const;
    /// text(), preceded by the path and ": " when the fault lies inside a member.
    std::string text_with_path() const;

  private:
    std::string message_;
    Position position_;
    std::string path_;
};

template <class T>
using ReadResult = Result<T, ReadError>;

// ---------------------------------------------------------------------------
// Record and variant descriptions.

enum class Presence : std::uint8_t {
    Required,   // must be present and not null
    Optional,   // std::optional member: absent or null reads as nothing
    Defaulted,  // absent keeps the struct's default; null is refused
};

enum class WhenAbsent : std::uint8_t { WriteNull, Skip };

template <class C, class M>
struct Field {
    std::string_view key;
    M C::*member;
    Presence presence;
    WhenAbsent when_absent = WhenAbsent::WriteNull;
};

/// A member whose keys stand in the enclosing object (a tagged variant).
template <class C, class M>
struct Flatten {
    M C::*member;
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class C, class M>
constexpr Field<C, M> field(std::string_view key, M C::*member) {
    return {key, member, is_optional<M>::value ? Presence::Optional : Presence::Required};
}
/// A member that keeps its default when absent; an optional one also reads
/// null as nothing, and either may be left out at the end of the array form.
template <class C, class M>
constexpr Field<C, M> field_or_default(std::string_view key, M C::*member) {
    return {key, member, Presence::Defaulted};
}
/// An optional member that is left out, rather than written as null, when empty.
template <class C, class M>
constexpr Field<C, M> field_skip_absent(std::string_view key, M C::*member) {
    static_assert(is_optional<M>::value);
    return {key, member, Presence::Optional, WhenAbsent::Skip};
}
template <class C, class M>
constexpr Flatten<C, M> flatten(M C::*member) {
    return {member};
}

/// Specialise for each record type: `name` and `fields`; optionally
/// `static constexpr bool array_form = false;`, and
/// `static constexpr bool is_variant = true;` for the payload of a tagged
/// variant (errors then name it "struct variant NAME").
template <class T>
struct Record;

/// Specialise for a std::variant tagged inside its own object:
/// `name`, `tag` (the key) and `names` (one per alternative, in order).
template <class V>
struct InternallyTagged;

/// Specialise for a std::variant written as {"Name": payload}: `name` and `names`.
template <class V>
struct ExternallyTagged;

template <class T, class = void>
struct Codec;

template <class T, class = void>
struct is_record : std::false_type {};
template <class T>
struct is_record<T, std::void_t<decltype(Record<T>::fields)>> : std::true_type {};

template <class T, class = void>
struct is_internally_tagged : std::false_type {};
template <class T>
struct is_internally_tagged<T, std::void_t<decltype(InternallyTagged<T>::tag)>> : std::true_type {};

template <class T, class = void>
struct is_externally_tagged : std::false_type {};
template <class T>
struct is_externally_tagged<T, std::void_t<decltype(ExternallyTagged<T>::names)>> : std::true_type {
};

// ---------------------------------------------------------------------------
// Entry points.

template <class T>
ReadResult<T> read(const Node& node) {
    return Codec<T>::read(node);
}

/// Reads `T` from JSON text; syntax errors read as the record errors do.
template <class T>
ReadResult<T> read_text(std::string_view text) {
    auto node = parse_node(text);
    if (!node)
        return Err{ReadError(std::move(node.error().message), node.error().position)};
    return Codec<T>::read(*node);
}

template <class T>
ReadResult<T> read_value(const boost::json::value& value) {
    return Codec<T>::read(Node::from_value(value));
}

template <class T>
void write(Writer& w, const T& value) {
    Codec<T>::write(w, value);
}

template <class T>
std::string write_text(const T& value, Style style = Style::Compact) {
    std::string out;
    Writer w(out, style);
    Codec<T>::write(w, value);
    return out;
}

/// The record as a generic value (for callers that assemble JSON values).
template <class T>
boost::json::value to_value(const T& value);

/// The record as an answer to the front end, its keys in declared order.
template <class T>
Answer to_answer(const T& value) {
    return Answer::written(write_text(value));
}

// ---------------------------------------------------------------------------
// Primitive codecs.

template <>
struct Codec<std::string> {
    static constexpr std::string_view expecting = "a string";
    static ReadResult<std::string> read(const Node& n) {
        if (!n.is_string())
            return Err{ReadError::invalid_type(n, expecting).at(n.position)};
        return n.text;
    }
    static void write(Writer& w, const std::string& v) { w.string(v); }
};

template <>
struct Codec<bool> {
    static constexpr std::string_view expecting = "a boolean";
    static ReadResult<bool> read(const Node& n) {
        if (n.kind != Node::Kind::Bool)
            return Err{ReadError::invalid_type(n, expecting).at(n.position)};
        return n.boolean;
    }
    static void write(Writer& w, bool v) { w.boolean(v); }
};

template <class I>
constexpr std::string_view integer_name() {
    if constexpr (std::is_same_v<I, std::uint8_t>)
        return "u8";
    else if constexpr (std::is_same_v<I, std::uint16_t>)
        return "u16";
    else if constexpr (std::is_same_v<I, std::uint32_t>)
        return "u32";
    else if constexpr (std::is_same_v<I, std::uint64_t>)
        return "u64";
    else if constexpr (std::is_same_v<I, std::int8_t>)
        return "i8";
    else if constexpr (std::is_same_v<I, std::int16_t>)
        return "i16";
    else if constexpr (std::is_same_v<I, std::int32_t>)
        return "i32";
    else
        return "i64";
}

template <class I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
    static constexpr std::string_view expecting = integer_name<I>();
    static ReadResult<I> read(const Node& n) {
        if (n.kind == Node::Kind::Int64) {
            if (n.int64 < static_cast<std::int64_t>(std::numeric_limits<I>::min()) ||
                (n.int64 > 0 && static_cast<std::uint64_t>(n.int64) >
                                    static_cast<std::uint64_t>(std::numeric_limits<I>::max())))
                return Err{ReadError::invalid_value(n, expecting).at(n.position)};
            return static_cast<I>(n.int64);
        }
        if (n.kind == Node::Kind::Uint64) {
            if (n.uint64 > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
                return Err{ReadError::invalid_value(n, expecting).at(n.position)};
            return static_cast<I>(n.uint64);
        }
        return Err{ReadError::invalid_type(n, expecting).at(n.position)};
    }
    static void write(Writer& w, I v) {
        if constexpr (std::is_signed_v<I>)
            w.int64(v);
        else
            w.uint64(v);
    }
};

template <>
struct Codec<double> {
    static constexpr std::string_view expecting = "f64";
    static ReadResult<double> read(const Node& n) {
        switch (n.kind) {
            case Node::Kind::Double:
                return n.float64;
            case Node::Kind::Int64:
                return static_cast<double>(n.int64);
            case Node::Kind::Uint64:
                return static_cast<double>(n.uint64);
            default:
                return Err{ReadError::invalid_type(n, expecting).at(n.position)};
        }
    }
    static void write(Writer& w, double v) { w.float64(v); }
};

/// Written as the double nearest the 32-bit value (0.9f becomes 0.8999999761581421).
template <>
struct Codec<float> {
    static constexpr std::string_view expecting = "f32";
    static ReadResult<float> read(const Node& n) {
        auto v = Codec<double>::read(n);
        if (!v)
            return Err{ReadError::invalid_type(n, expecting).at(n.position)};
        return static_cast<float>(*v);
    }
    static void write(Writer& w, float v) { w.float64(static_cast<double>(v)); }
};

template <>
struct Codec<boost::json::value> {
    static ReadResult<boost::json::value> read(const Node& n) { return n.to_value(); }
    static void write(Writer& w, const boost::json::value& v) { w.value(v); }
};

template <>
struct Codec<Timestamp> {
    static constexpr std::string_view expecting = "an RFC 3339 formatted date and time string";
    static ReadResult<Timestamp> read(const Node& n) {
        if (!n.is_string())
            return Err{ReadError::invalid_type(n, expecting).at(n.position)};
        auto t = parse_rfc3339(n.text);
        if (!t)
            return Err{ReadError::invalid_value(n, expecting).at(n.position)};
        return *t;
    }
    static void write(Writer& w, Timestamp t) { w.string(format_rfc3339(t)); }
};

template <>
struct Codec<Uuid> {
    static constexpr std::string_view expecting = "a UUID string";
    static ReadResult<Uuid> read(const Node& n) {
        if (!n.is_string())
            return Err{ReadError::invalid_type(n, expecting).at(n.position)};
        auto u = Uuid::parse(n.text);
        if (!u)
            return Err{ReadError::invalid_value(n, expecting).at(n.position)};
        return *u;
    }
    static void write(Writer& w, const Uuid& u) { w.string(u.to_string()); }
};

template <class T>
struct Codec<std::optional<T>> {
    static ReadResult<std::optional<T>> read(const Node& n) {
        if (n.is_null())
            return std::optional<T>{};
        auto v = Codec<T>::read(n);
        if (!v)
            return Err{std::move(v).error()};
        return std::optional<T>(std::move(*v));
    }
    static void write(Writer& w, const std::optional<T>& v) {
        if (v)
            Codec<T>::write(w, *v);
        else
            w.null();
    }
};

template <class T>
struct Codec<std::vector<T>> {
    static constexpr std::string_view expecting = "a sequence";
    static ReadResult<std::vector<T>> read(const Node& n) {
        if (!n.is_array())
            return Err{ReadError::invalid_type(n, expecting).at(n.position)};
        std::vector<T> out;
        out.reserve(n.items.size());
        for (const Node& item : n.items) {
            auto v = Codec<T>::read(item);
            if (!v)
                return Err{std::move(v).error().at(item.position).inside_element(out.size())};
            out.push_back(std::move(*v));
        }
        return out;
    }
    static void write(Writer& w, const std::vector<T>& v) {
        w.begin_array();
        for (const auto& item : v)
            Codec<T>::write(w, item);
        w.end_array();
    }
};

/// A map from text keys, written in key order.
template <class T>
struct Codec<std::map<std::string, T>> {
    static constexpr std::string_view expecting = "a map";
    static ReadResult<std::map<std::string, T>> read(const Node& n) {
        if (!n.is_object())
            return Err{ReadError::invalid_type(n, expecting).at(n.position)};
        std::map<std::string, T> out;
        for (std::size_t i = 0; i < n.items.size(); ++i) {
            auto v = Codec<T>::read(n.items[i]);
            if (!v)
                return Err{std::move(v).error().at(n.items[i].position).inside_member(n.keys[i])};
            out.insert_or_assign(n.keys[i], std::move(*v));
        }
        return out;
    }
    static void write(Writer& w, const std::map<std::string, T>& v) {
        w.begin_object();
        for (const auto& [k, item] : v) {
            w.key(k);
            Codec<T>::write(w, item);
        }
        w.end_object();
    }
};

/// A pair, read from and written as a JSON array of exactly two items.
template <class A, class B>
struct Codec<std::pair<A, B>> {
    static constexpr std::string_view expecting = "a tuple of size 2";
    static ReadResult<std::pair<A, B>> read(const Node& n) {
        if (!n.is_array())
            return Err{ReadError::invalid_type(n, expecting).at(n.position)};
        if (n.items.size() != 2)
            return Err{ReadError::invalid_length(n.items.size(), expecting).at(n.position)};
        auto first = Codec<A>::read(n.items[0]);
        if (!first)
            return Err{std::move(first).error().at(n.items[0].position)};
        auto second = Codec<B>::read(n.items[1]);
        if (!second)
            return Err{std::move(second).error().at(n.items[1].position)};
        return std::pair<A, B>(std::move(*first), std::move(*second));
    }
    static void write(Writer& w, const std::pair<A, B>& v) {
        w.begin_array();
        Codec<A>::write(w, v.first);
        Codec<B>::write(w, v.second);
        w.end_array();
    }
};

// ---------------------------------------------------------------------------
// Records.

namespace detail {

template <class T>
struct is_field : std::false_type {};
template <class C, class M>
struct is_field<Field<C, M>> : std::true_type {};
template <class T>
struct is_flatten : std::false_type {};
template <class C, class M>
struct is_flatten<Flatten<C, M>> : std::true_type {};

template <class Tuple, class F>
constexpr void for_each(const Tuple& t, F&& f) {
    std::apply([&](const auto&... item) { (f(item), ...); }, t);
}

template <class T>
constexpr std::size_t field_count() {
    std::size_t n = 0;
    for_each(Record<T>::fields, [&](const auto& d) {
        if constexpr (is_field<std::decay_t<decltype(d)>>::value)
            ++n;
    });
    return n;
}

template <class T>
constexpr bool has_flatten() {
    bool any = false;
    for_each(Record<T>::fields, [&](const auto& d) {
        if constexpr (is_flatten<std::decay_t<decltype(d)>>::value)
            any = true;
    });
    return any;
}

template <class T, class = void>
struct array_form : std::true_type {};
template <class T>
struct array_form<T, std::void_t<decltype(Record<T>::array_form)>>
    : std::bool_constant<Record<T>::array_form> {};

template <class T, class = void>
struct is_variant_payload : std::false_type {};
template <class T>
struct is_variant_payload<T, std::void_t<decltype(Record<T>::is_variant)>>
    : std::bool_constant<Record<T>::is_variant> {};

template <class T>
std::string struct_expectation() {
    return (is_variant_payload<T>::value ? "struct variant " : "struct ") +
           std::string(Record<T>::name);
}

template <class T, class = void>
struct tagged_array_form : std::true_type {};
template <class T>
struct tagged_array_form<T, std::void_t<decltype(InternallyTagged<T>::array_form)>>
    : std::bool_constant<InternallyTagged<T>::array_form> {};

}  // namespace detail

template <class T>
struct Codec<T, std::enable_if_t<is_record<T>::value>> {
    static constexpr std::size_t kFields = detail::field_count<T>();

    static ReadResult<T> read(const Node& n) {
        if (n.is_array() && detail::array_form<T>::value)
            return read_array(n);
        if (!n.is_object())
            return Err{ReadError::invalid_type(n, detail::struct_expectation<T>()).at(n.position)};
        T out{};
        std::array<bool, kFields + 1> seen{};
        Node rest;
        rest.kind = Node::Kind::Object;
        rest.position = n.position;
        for (std::size_t m = 0; m < n.keys.size(); ++m) {
            const std::string& key = n.keys[m];
            const Node& value = n.items[m];
            bool taken = false;
            std::optional<ReadError> error;
            std::size_t index = 0;
            detail::for_each(Record<T>::fields, [&](const auto& d) {
                using D = std::decay_t<decltype(d)>;
                if constexpr (detail::is_field<D>::value) {
                    const std::size_t i = index++;
                    if (taken || d.key != key)
                        return;
                    taken = true;
                    if (seen[i]) {
                        error = ReadError::duplicate_field(key).at(n.key_positions[m]);
                        return;
                    }
                    seen[i] = true;
                    using M = std::remove_cvref_t<decltype(out.*(d.member))>;
                    auto v = Codec<M>::read(value);
                    if (!v)
                        error = std::move(v).error().at(value.position).inside_member(key);
                    else
                        out.*(d.member) = std::move(*v);
                }
            });
            if (error)
                return Err{std::move(*error)};
            if (!taken && detail::has_flatten<T>()) {
                rest.keys.push_back(key);
                rest.key_positions.push_back(n.key_positions[m]);
                rest.items.push_back(value);
            }
        }
        std::optional<ReadError> error;
        std::size_t index = 0;
        detail::for_each(Record<T>::fields, [&](const auto& d) {
            using D = std::decay_t<decltype(d)>;
            if constexpr (detail::is_field<D>::value) {
                const std::size_t i = index++;
                if (!error && !seen[i] && d.presence == Presence::Required)
                    error = ReadError::missing_field(d.key).at(n.position);
            }
        });
        if (error)
            return Err{std::move(*error)};
        detail::for_each(Record<T>::fields, [&](const auto& d) {
            using D = std::decay_t<decltype(d)>;
            if constexpr (detail::is_flatten<D>::value) {
                if (error)
                    return;
                using M = std::remove_cvref_t<decltype(out.*(d.member))>;
                auto v = Codec<M>::read(rest);
                if (!v)
                    error = std::move(v).error().at(n.position);
                else
                    out.*(d.member) = std::move(*v);
            }
        });
        if (error)
            return Err{std::move(*error)};
        return out;
    }

    static ReadResult<T> read_array(const Node& n) {
        T out{};
        std::optional<ReadError> error;
        std::size_t index = 0;
        const std::string expectation = detail::struct_expectation<T>() + " with " +
                                        std::to_string(kFields) +
                                        (kFields == 1 ? " element" : " elements");
        detail::for_each(Record<T>::fields, [&](const auto& d) {
            using D = std::decay_t<decltype(d)>;
            if constexpr (detail::is_field<D>::value) {
                const std::size_t i = index++;
                if (error)
                    return;
                if (i >= n.items.size()) {
                    if (d.presence != Presence::Defaulted)
                        error =
                            ReadError::invalid_length(n.items.size(), expectation).at(n.position);
                    return;
                }
                using M = std::remove_cvref_t<decltype(out.*(d.member))>;
                auto v = Codec<M>::read(n.items[i]);
                if (!v)
                    error = std::move(v).error().at(n.items[i].position).inside_element(i);
                else
                    out.*(d.member) = std::move(*v);
            }
        });
        if (error)
            return Err{std::move(*error)};
        if (n.items.size() > kFields)
            return Err{ReadError::invalid_length(n.items.size(), "fewer elements in array")
                           .at(n.position)};
        return out;
    }

    static void write_members(Writer& w, const T& v) {
        detail::for_each(Record<T>::fields, [&](const auto& d) {
            using D = std::decay_t<decltype(d)>;
            if constexpr (detail::is_field<D>::value) {
                const auto& member = v.*(d.member);
                using M = std::remove_cvref_t<decltype(member)>;
                if constexpr (is_optional<M>::value) {
                    if (!member && d.when_absent == WhenAbsent::Skip)
                        return;
                }
                w.key(d.key);
                Codec<M>::write(w, member);
            } else {
                using M = std::remove_cvref_t<decltype(v.*(d.member))>;
                Codec<M>::write_members(w, v.*(d.member));
            }
        });
    }

    static void write(Writer& w, const T& v) {
        w.begin_object();
        write_members(w, v);
        w.end_object();
    }
};

// ---------------------------------------------------------------------------
// Tagged variants.

namespace detail {

/// The alternative named by a tag value: its text, or its index as an integer.
template <std::size_t N>
ReadResult<std::size_t> variant_index(const Node& tag,
                                      const std::array<std::string_view, N>& names) {
    if (tag.is_string()) {
        for (std::size_t i = 0; i < N; ++i)
            if (names[i] == tag.text)
                return i;
        return Err{ReadError::unknown_variant(tag.text, names.data(), N).at(tag.position)};
    }
    if (tag.is_integer()) {
        const bool in_range = tag.kind == Node::Kind::Int64
                                  ? tag.int64 >= 0 && static_cast<std::uint64_t>(tag.int64) < N
                                  : tag.uint64 < N;
        if (in_range)
            return static_cast<std::size_t>(tag.kind == Node::Kind::Int64 ? tag.int64 : tag.uint64);
        return Err{ReadError::invalid_value(tag, "variant index 0 <= i < " + std::to_string(N))
                       .at(tag.position)};
    }
    return Err{ReadError::invalid_type(tag, "variant identifier").at(tag.position)};
}

}  // namespace detail

/// A variant without payload: exactly one of `names`, or a one-key object
/// {"name": null} naming one. Its index, or the reader's error; any value of
/// another shape fails with `otherwise(node)`.
ReadResult<std::size_t> read_unit_variant(const Node& n, const std::string_view* names,
                                          std::size_t count,
                                          ReadError (*otherwise)(const Node& found));

namespace detail {

template <class V, std::size_t I = 0>
ReadResult<V> read_alternative(std::size_t index, const Node& payload) {
    if constexpr (I < std::variant_size_v<V>) {
        if (index == I) {
            using A = std::variant_alternative_t<I, V>;
            auto v = Codec<A>::read(payload);
            if (!v)
                return Err{std::move(v).error()};
            return V(std::in_place_index<I>, std::move(*v));
        }
        return read_alternative<V, I + 1>(index, payload);
    } else {
        return Err{ReadError("variant index out of range")};
    }
}

}  // namespace detail

template <class V>
struct Codec<V, std::enable_if_t<is_internally_tagged<V>::value>> {
    using Tags = InternallyTagged<V>;

    static ReadResult<V> read(const Node& n) {
        if (n.is_array() && detail::tagged_array_form<V>::value)
            return read_array(n);
        if (!n.is_object())
            return Err{
                ReadError::invalid_type(n, "internally tagged enum " + std::string(Tags::name))
                    .at(n.position)};
        const Node* tag = nullptr;
        for (std::size_t i = 0; i < n.keys.size(); ++i) {
            if (n.keys[i] != Tags::tag)
                continue;
            if (tag)
                return Err{ReadError::duplicate_field(Tags::tag).at(n.key_positions[i])};
            tag = &n.items[i];
        }
        if (!tag)
            return Err{ReadError::missing_field(Tags::tag).at(n.position)};
        auto index = detail::variant_index(*tag, Tags::names);
        if (!index)
            return Err{std::move(index).error()};
        return detail::read_alternative<V>(*index, n);
    }

    /// The positional form: the tag first, then the alternative's values.
    static ReadResult<V> read_array(const Node& n) {
        if (n.items.empty())
            return Err{ReadError::missing_field(Tags::tag).at(n.position)};
        auto index = detail::variant_index(n.items[0], Tags::names);
        if (!index)
            return Err{std::move(index).error()};
        Node rest;
        rest.kind = Node::Kind::Array;
        rest.position = n.position;
        rest.items.assign(n.items.begin() + 1, n.items.end());
        return detail::read_alternative<V>(*index, rest);
    }

    static void write_members(Writer& w, const V& v) {
        w.key(Tags::tag);
        w.string(Tags::names[v.index()]);
        std::visit(
            [&](const auto& alt) {
                using A = std::decay_t<decltype(alt)>;
                Codec<A>::write_members(w, alt);
            },
            v);
    }

    static void write(Writer& w, const V& v) {
        w.begin_object();
        write_members(w, v);
        w.end_object();
    }
};

template <class V>
struct Codec<V, std::enable_if_t<is_externally_tagged<V>::value>> {
    using Tags = ExternallyTagged<V>;

    static ReadResult<V> read(const Node& n) {
        if (n.is_string()) {
            // A bare name is a variant without payload; ours all carry one.
            auto index = detail::variant_index(n, Tags::names);
            if (!index)
                return Err{std::move(index).error()};
            return Err{
                ReadError::invalid_type(n, "enum " + std::string(Tags::name)).at(n.position)};
        }
        if (!n.is_object() || n.keys.size() != 1)
            return Err{
                ReadError::invalid_type(n, "enum " + std::string(Tags::name)).at(n.position)};
        Node tag;
        tag.kind = Node::Kind::String;
        tag.text = n.keys[0];
        tag.position = n.key_positions[0];
        auto index = detail::variant_index(tag, Tags::names);
        if (!index)
            return Err{std::move(index).error()};
        return detail::read_alternative<V>(*index, n.items[0]);
    }

    static void write(Writer& w, const V& v) {
        w.begin_object();
        w.key(Tags::names[v.index()]);
        std::visit(
            [&](const auto& alt) {
                using A = std::decay_t<decltype(alt)>;
                Codec<A>::write(w, alt);
            },
            v);
        w.end_object();
    }
};

/// A one-member struct read and written as its member alone.
template <class T, auto Member>
struct NewtypeCodec {
    using M = std::remove_cvref_t<decltype(std::declval<T>().*Member)>;
    static ReadResult<T> read(const Node& n) {
        auto v = Codec<M>::read(n);
        if (!v)
            return Err{std::move(v).error()};
        T out{};
        out.*Member = std::move(*v);
        return out;
    }
    static void write(Writer& w, const T& v) { Codec<M>::write(w, v.*Member); }
};

template <class T>
boost::json::value to_value(const T& value) {
    if constexpr (std::is_same_v<T, boost::json::value>) {
        return value;
    } else {
        // A record can hold a value nested as deep as the readers accept.
        boost::system::error_code ec;
        boost::json::value out = parse_value(write_text(value), ec, {}, kEnvelopeDepth);
        if (ec)
            throw std::length_error("value nested too deeply");
        return out;
    }
}

}  // namespace tarnwick::json
