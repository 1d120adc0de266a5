#pragma once
// Binding of a command's JSON arguments: each argument is looked up by its
// key in the call's payload and converted to its kind, and the first one that
// fails ends the binding with the text the front end is promised:
//
//   invalid args `tabId` for command `set_tab_name`: command set_tab_name missing required key
//   tabId
//
// Conversion causes are the record reader's descriptions, so a wrong type
// reads "invalid type: string \"x\", expected u64" wherever it happens.

#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "util/record.hpp"
#include "util/result.hpp"
#include "util/uuid.hpp"

namespace tarnwick::command_api {

/// What a call carries: normally a JSON value (an object of arguments); a
/// transport may also deliver raw bytes, which bind no argument.
struct Payload {
    boost::json::value* json = nullptr;
    bool raw_bytes = false;

    /// The member under `key`, or nothing when absent or not an object.
    boost::json::value* find(std::string_view key) const;
};

/// The argument kinds a command can declare.
enum class ArgKind : std::uint8_t {
    Text,
    Flag,
    Count,
    Port,
    Number,
    Identifier,
    TextList,
    JsonValue,
    Record,
};

enum class Need : std::uint8_t { Required, Optional };

/// A record argument whose reader lives in a subsystem that is not built
/// yet: it accepts any object and hands it over as it stands.
struct PendingRecord {
    boost::json::value value;
};

/// A list argument of such records.
struct PendingRecordList {
    boost::json::array items;
};

/// One declared JSON argument: its key and the C++ type it binds to. The
/// kind follows from the type (std::uint64_t is a count, std::uint16_t a
/// port, std::optional<T> the optional form of T).
template <class T>
struct Arg {
    std::string_view key;
    /// For records: the name the reader's descriptions use.
    std::string_view record_name = {};
};

/// The shape of an argument, for tables and tests.
struct ArgShape {
    std::string_view key;
    ArgKind kind;
    Need need;
};

namespace detail {

template <class T>
struct unwrap_optional {
    using type = T;
    static constexpr bool optional = false;
};
template <class T>
struct unwrap_optional<std::optional<T>> {
    using type = T;
    static constexpr bool optional = true;
};

template <class T>
constexpr ArgKind kind_of() {
    using U = typename unwrap_optional<T>::type;
    if constexpr (std::is_same_v<U, std::string>)
        return ArgKind::Text;
    else if constexpr (std::is_same_v<U, bool>)
        return ArgKind::Flag;
    else if constexpr (std::is_same_v<U, std::uint64_t>)
        return ArgKind::Count;
    else if constexpr (std::is_same_v<U, std::uint16_t>)
        return ArgKind::Port;
    else if constexpr (std::is_same_v<U, double>)
        return ArgKind::Number;
    else if constexpr (std::is_same_v<U, Uuid>)
        return ArgKind::Identifier;
    else if constexpr (std::is_same_v<U, std::vector<std::string>>)
        return ArgKind::TextList;
    else if constexpr (std::is_same_v<U, boost::json::value>)
        return ArgKind::JsonValue;
    else
        return ArgKind::Record;
}

}  // namespace detail

template <class T>
constexpr ArgShape shape_of(const Arg<T>& arg) {
    return {arg.key, detail::kind_of<T>(),
            detail::unwrap_optional<T>::optional ? Need::Optional : Need::Required};
}

/// "invalid args `{key}` for command `{command}`: {cause}"
std::string binding_error(std::string_view command, std::string_view key, std::string_view cause);
/// "command {command} missing required key {key}"
std::string missing_key_cause(std::string_view command, std::string_view key);
/// "command {command} expected a value for key {key} but the IPC call used a bytes payload"
std::string bytes_payload_cause(std::string_view command, std::string_view key);

/// Converts one present, non-null value to `T`; the error is the cause.
Result<std::string, std::string> convert_text(boost::json::value& v);
Result<bool, std::string> convert_flag(const boost::json::value& v);
Result<std::uint64_t, std::string> convert_count(const boost::json::value& v);
Result<std::uint16_t, std::string> convert_port(const boost::json::value& v);
Result<double, std::string> convert_number(const boost::json::value& v);
Result<Uuid, std::string> convert_identifier(const boost::json::value& v);
Result<std::vector<std::string>, std::string> convert_text_list(const boost::json::value& v);
Result<PendingRecord, std::string> convert_pending_record(boost::json::value& v,
                                                          std::string_view record_name);
Result<PendingRecordList, std::string> convert_pending_record_list(boost::json::value& v,
                                                                   std::string_view record_name);

template <class T>
Result<T, std::string> convert(boost::json::value& v, std::string_view record_name) {
    if constexpr (std::is_same_v<T, std::string>)
        return convert_text(v);
    else if constexpr (std::is_same_v<T, bool>)
        return convert_flag(v);
    else if constexpr (std::is_same_v<T, std::uint64_t>)
        return convert_count(v);
    else if constexpr (std::is_same_v<T, std::uint16_t>)
        return convert_port(v);
    else if constexpr (std::is_same_v<T, double>)
        return convert_number(v);
    else if constexpr (std::is_same_v<T, Uuid>)
        return convert_identifier(v);
    else if constexpr (std::is_same_v<T, std::vector<std::string>>)
        return convert_text_list(v);
    else if constexpr (std::is_same_v<T, boost::json::value>)
        return std::move(v);
    else if constexpr (std::is_same_v<T, PendingRecord>)
        return convert_pending_record(v, record_name);
    else if constexpr (std::is_same_v<T, PendingRecordList>)
        return convert_pending_record_list(v, record_name);
    else {
        // A record with a codec of the shared record reader.
        auto read = json::read_value<T>(v);
        if (!read)
            return Err{std::move(read).error().message()};
        return std::move(*read);
    }
}

/// Binds one argument from the payload. A JSON value argument is always
/// optional: null and absence both bind as none.
template <class T>
Result<T, std::string> bind_arg(const Payload& payload, std::string_view command,
                                const Arg<T>& arg) {
    using Inner = typename detail::unwrap_optional<T>::type;
    constexpr bool optional = detail::unwrap_optional<T>::optional;
    static_assert(optional || !std::is_same_v<Inner, boost::json::value>,
                  "JSON value arguments are optional");
    if (payload.raw_bytes)
        return Err{binding_error(command, arg.key, bytes_payload_cause(command, arg.key))};
    boost::json::value* v = payload.find(arg.key);
    if (!v) {
        if constexpr (optional)
            return T{};
        else
            return Err{binding_error(command, arg.key, missing_key_cause(command, arg.key))};
    }
    if constexpr (optional) {
        if (v->is_null())
            return T{};
    }
    auto converted = convert<Inner>(*v, arg.record_name);
    if (!converted)
        return Err{binding_error(command, arg.key, converted.error())};
    if constexpr (optional)
        return T(std::move(*converted));
    else
        return std::move(*converted);
}

}  // namespace tarnwick::command_api
