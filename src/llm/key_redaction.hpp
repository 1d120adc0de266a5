#pragma once
// A provider may echo the API key back: in an error body that lists the
// request's headers, in a JSON string with its optional escapes, in a URL,
// or wrapped across lines. Every such form is replaced before the text goes
// anywhere else.

#include <string>
#include <string_view>

namespace tarnwick::llm {

inline constexpr std::string_view kRedacted = "[redacted]";

/// Shorter keys are no real keys; replacing them would garble every text.
inline constexpr std::size_t kMinRedactedKey = 6;

/// `text` with every occurrence of `key` replaced by "[redacted]": written
/// literally, each character possibly JSON-escaped ("\/", "\u002f", with any
/// run of backslashes, as a JSON string inside a JSON string has) or
/// percent-encoded ("%2F"), and possibly split by line breaks (CR, LF, or
/// their JSON escapes), each followed by blanks. A key shorter than
/// `kMinRedactedKey` is left alone.
std::string redact_key(std::string_view text, std::string_view key);

}  // namespace tarnwick::llm
