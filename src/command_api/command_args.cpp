/*
 * Turns the members of a call's JSON payload into the C++ values a command takes, and words the
 * errors for those that don't fit. A lookup yields a pointer into the caller's payload. A
 * converter then tests the stored kind directly and returns on a match; otherwise the same value
 * goes through the record reader, whose message becomes the cause. The binding text finally wraps
 * that cause with the key and the command name.
 */
#include "command_api/command_args.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>
#include <limits>

#include "util/json_node.hpp"

namespace tarnwick::command_api {

namespace {

// Errors are rare, so they are worded through the record reader's codecs on
// the failing value alone; the success paths read the value in place.
template <class T>
std::string reader_cause(const boost::json::value& v) {
    auto read = json::read_value<T>(v);
    if (read)
        return "unexpected value";  // only reached if a fast path disagrees
    return std::move(read).error().message();
}

std::string type_cause(const boost::json::value& v, std::string_view expected) {
    return json::ReadError::invalid_type(json::Node::from_value(v), expected).message();
}

}  // namespace

// The pointer leads into the payload itself and isn't const, so the record converters can move out
// of it. A member holding JSON null still gives a non-null pointer; absence alone gives nullptr.
boost::json::value* Payload::find(std::string_view key) const {
    if (!json || !json->is_object())
        return nullptr;
    return json->get_object().if_contains(key);
}

std::string binding_error(std::string_view command, std::string_view key, std::string_view cause) {
    std::string out = "invalid args `";
    out.append(key).append("` for command `").append(command).append("`: ").append(cause);
    return out;
}

std::string missing_key_cause(std::string_view command, std::string_view key) {
    std::string out = "command ";
    out.append(command).append(" missing required key ").append(key);
    return out;
}

std::string bytes_payload_cause(std::string_view command, std::string_view key) {
    std::string out = "command ";
    out.append(command)
        .append(" expected a value for key ")
        .append(key)
        .append(" but the IPC call used a bytes payload");
    return out;
}

Result<std::string, std::string> convert_text(boost::json::value& v) {
    if (v.is_string())
        return std::string(v.get_string());
    return Err{reader_cause<std::string>(v)};
}

Result<bool, std::string> convert_flag(const boost::json::value& v) {
    if (v.is_bool())
        return v.get_bool();
    return Err{reader_cause<bool>(v)};
}

// A non-negative number may be stored as signed or unsigned, so both forms are tested. A stored 7
// passes through the signed branch, while -1 matches neither and gets the reader's description.
Result<std::uint64_t, std::string> convert_count(const boost::json::value& v) {
    if (v.is_uint64())
        return v.get_uint64();
    if (v.is_int64() && v.get_int64() >= 0)
        return static_cast<std::uint64_t>(v.get_int64());
    return Err{reader_cause<std::uint64_t>(v)};
}

// The range is tested before the narrowing cast, which would otherwise wrap: 70000 would turn into
// 4464. Values from 0 to 65535 pass.
Result<std::uint16_t, std::string> convert_port(const boost::json::value& v) {
    constexpr auto kMax = std::numeric_limits<std::uint16_t>::max();
    if (v.is_int64() && v.get_int64() >= 0 && v.get_int64() <= kMax)
        return static_cast<std::uint16_t>(v.get_int64());
    if (v.is_uint64() && v.get_uint64() <= kMax)
        return static_cast<std::uint16_t>(v.get_uint64());
    return Err{reader_cause<std::uint16_t>(v)};
}

// Integers are accepted too, so 3 binds as 3.0; beyond 2^53 the cast may round.
Result<double, std::string> convert_number(const boost::json::value& v) {
    if (v.is_double())
        return v.get_double();
    if (v.is_int64())
        return static_cast<double>(v.get_int64());
    if (v.is_uint64())
        return static_cast<double>(v.get_uint64());
    return Err{reader_cause<double>(v)};
}

Result<Uuid, std::string> convert_identifier(const boost::json::value& v) {
    // A string that doesn't parse falls through to the same error path as a value of another type.
    if (v.is_string()) {
        if (auto id = Uuid::parse(v.get_string()))
            return *id;
    }
    return Err{reader_cause<Uuid>(v)};
}

Result<std::vector<std::string>, std::string> convert_text_list(const boost::json::value& v) {
    if (v.is_array()) {
        const auto& items = v.get_array();
        std::vector<std::string> out;
        out.reserve(items.size());
        for (const auto& item : items) {
            // One item of another type fails the whole list, and the reader is given the entire
            // array rather than that item.
            if (!item.is_string())
                return Err{reader_cause<std::vector<std::string>>(v)};
            out.emplace_back(item.get_string());
        }
        return out;
    }
    return Err{reader_cause<std::vector<std::string>>(v)};
}

Result<PendingRecord, std::string> convert_pending_record(boost::json::value& v,
                                                          std::string_view record_name) {
    if (!v.is_object())
        return Err{type_cause(v, "struct " + std::string(record_name))};
    return PendingRecord{std::move(v)};
}

Result<PendingRecordList, std::string> convert_pending_record_list(boost::json::value& v,
                                                                   std::string_view record_name) {
    if (!v.is_array())
        return Err{type_cause(v, "a sequence")};
    // All items are checked before the array is moved out, so a failure leaves the payload's array
    // intact. An empty array binds as an empty list.
    for (const auto& item : v.get_array()) {
        // Records also read from arrays of their values in declared order.
        if (!item.is_object() && !item.is_array())
            return Err{type_cause(item, "struct " + std::string(record_name))};
    }
    return PendingRecordList{std::move(v.get_array())};
}

}  // namespace tarnwick::command_api
