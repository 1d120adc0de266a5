#pragma once
// UTC instants with nanosecond precision and their RFC 3339 text.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

using Timestamp = std::chrono::sys_time<std::chrono::nanoseconds>;

/// The current UTC time.
Timestamp now_utc();

/// "2024-01-15T10:00:00Z", with 0, 3, 6 or 9 fraction digits: as many groups
/// of three as the nanoseconds need.
std::string format_rfc3339(Timestamp t);
void append_rfc3339(std::string& out, Timestamp t);

/// Any RFC 3339 date-time ("T", "t" or " " between date and time, "Z" or an
/// offset), converted to UTC; nothing when the text is not one.
std::optional<Timestamp> parse_rfc3339(std::string_view text);

}  // namespace tarnwick
