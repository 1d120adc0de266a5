#pragma once
// The three forms a received log record travels in: the typed `LogEntry`
// that listeners and channels carry, its JSON form (what every log store
// keeps), and `SourcedLogEntry`, the item of a tab's input channel.

#include <boost/json/value.hpp>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/record.hpp"
#include "util/timestamp.hpp"

namespace tarnwick::server::log_entry {

/// A line exactly as it was framed, not yet interpreted.
struct Raw {
    std::string text;
    bool operator==(const Raw&) const = default;
};

/// A line that is not JSON, trailing white space removed.
struct Plain {
    std::string text;
    bool operator==(const Plain&) const = default;
};

/// A line that is one JSON value.
struct Json {
    std::string raw;
    boost::json::value value;
    bool operator==(const Json&) const = default;
};

/// A line parsed into named fields by some format.
struct Structured {
    std::string raw;
    std::string format;
    std::map<std::string, boost::json::value> fields;
    std::optional<float> confidence;
    bool operator==(const Structured&) const = default;
};

/// Several physical lines that form one record.
struct Multiline {
    std::vector<std::string> lines;
    std::optional<std::string> format;
    bool operator==(const Multiline&) const = default;
};

/// Where the fallback reading takes "now" from; tests pin it.
using Clock = Timestamp (*)();

struct LogEntry {
    using Variant = std::variant<Raw, Plain, Json, Structured, Multiline>;
    Variant value;

    LogEntry() = default;
    template <class A, class = std::enable_if_t<std::is_constructible_v<Variant, A&&> &&
                                                !std::is_same_v<std::decay_t<A>, LogEntry>>>
    LogEntry(A&& alternative) : value(std::forward<A>(alternative)) {}  // NOLINT

    bool operator==(const LogEntry&) const = default;

    /// Reads one line as JSON or else as plain text; never fails.
    static LogEntry parse(std::string_view line, Clock clock = &now_utc);
    /// The same, with the value's nodes allocated from `storage`.
    static LogEntry parse(std::string_view line, boost::json::storage_ptr storage,
                          Clock clock = &now_utc);

    /// The externally tagged JSON form: {"Raw": "..."}, {"Json": {...}}, ...
    boost::json::object serialize() const;
    /// The same form, moving the entry's texts and value into it.
    boost::json::object into_object() &&;
    /// The same form as compact JSON text, sorted keys.
    std::string to_json_text() const;
    /// The text the entry was read from: the text of Raw and Plain, "raw" of
    /// Json and Structured, the first line of Multiline (empty when none).
    std::string_view raw_text() const;

    template <class A>
    const A* get_if() const {
        return std::get_if<A>(&value);
    }
};

/// What `LogEntry::parse` reads from a line, without copying its text: the
/// line with trailing white space removed (the "raw" of a Json entry, the
/// text of a Plain one) and, for a Json entry, its value.
struct ParsedLine {
    std::string_view text;
    std::optional<boost::json::value> value;  // absent: Plain
};
ParsedLine parse_line(std::string_view line, boost::json::storage_ptr storage,
                      Clock clock = &now_utc);

/// An entry with the source string (such as "tcp:9000") that delivered it;
/// absent for a line pushed into a tab directly.
struct SourcedLogEntry {
    std::optional<std::string> source;
    LogEntry entry;
};

/// RFC 3339 in UTC with the offset written "+00:00" (never "Z"), as the
/// fallback reading stamps objects that carry no time.
std::string format_utc_offset(Timestamp t);
/// The same, appended to `out`.
void append_utc_offset(std::string& out, Timestamp t);

}  // namespace tarnwick::server::log_entry

namespace tarnwick::json {

template <>
struct Codec<server::log_entry::Raw>
    : NewtypeCodec<server::log_entry::Raw, &server::log_entry::Raw::text> {};
template <>
struct Codec<server::log_entry::Plain>
    : NewtypeCodec<server::log_entry::Plain, &server::log_entry::Plain::text> {};

template <>
struct Record<server::log_entry::Json> {
    static constexpr std::string_view name = "Json";
    static constexpr auto fields = std::make_tuple(field("raw", &server::log_entry::Json::raw),
                                                   field("value", &server::log_entry::Json::value));
};

template <>
struct Record<server::log_entry::Structured> {
    using S = server::log_entry::Structured;
    static constexpr std::string_view name = "Structured";
    static constexpr auto fields = std::make_tuple(
        field("raw", &S::raw), field("format", &S::format), field("fields", &S::fields),
        field_skip_absent("confidence", &S::confidence));
};

template <>
struct Record<server::log_entry::Multiline> {
    using M = server::log_entry::Multiline;
    static constexpr std::string_view name = "Multiline";
    static constexpr auto fields =
        std::make_tuple(field("lines", &M::lines), field_skip_absent("format", &M::format));
};

template <>
struct ExternallyTagged<server::log_entry::LogEntry::Variant> {
    static constexpr std::string_view name = "LogEntry";
    static constexpr std::array<std::string_view, 5> names = {"Raw", "Plain", "Json", "Structured",
                                                              "Multiline"};
};

template <>
struct Codec<server::log_entry::LogEntry> {
    using V = server::log_entry::LogEntry::Variant;
    static ReadResult<server::log_entry::LogEntry> read(const Node& n) {
        auto v = Codec<V>::read(n);
        if (!v)
            return Err{std::move(v).error()};
        server::log_entry::LogEntry out;
        out.value = std::move(*v);
        return out;
    }
    static void write(Writer& w, const server::log_entry::LogEntry& e) {
        // Records write in declared order; the JSON form is a generic value
        // with sorted keys, so go through it.
        w.value(boost::json::value(e.serialize()));
    }
};

}  // namespace tarnwick::json
