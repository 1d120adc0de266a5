/*
 * Builds the fixed list of known log envelopes, each paired with the id of its processor, the
 * field that holds the inner message and the fields that belong to the envelope.
 */
#include "log_parser/wrapper_preset.hpp"

namespace tarnwick::log_parser {

namespace {

/// The fixed ids of the built-in wrapper processors: 00000000-0000-0000-0001-00000000000N.
Uuid wrapper_processor(std::uint8_t n) {
    // Byte 9 ends the fourth group of the written UUID and byte 15 is its last two digits, in
    // hexadecimal: 3 ends in 03, 10 would end in 0a.
    std::array<std::uint8_t, 16> bytes{};
    bytes[9] = 0x01;
    bytes[15] = n;
    return Uuid(bytes);
}

}  // namespace

// Returns a new list on each call. Entries are filled by position, so they depend on the member
// order of WrapperPreset, and each needs its own processor number.
std::vector<WrapperPreset> WrapperPreset::built_in_presets() {
    return {
        {"k8s-cri",
         "Kubernetes CRI",
         "Container Runtime Interface format: timestamp stream flag content",
         wrapper_processor(1),
         "content",
         {"_timestamp", "_stream", "_flag"}},
        {"docker-json",
         "Docker JSON",
         R"(Docker JSON log driver: {"log": "...", "stream": "...", "time": "..."})",
         wrapper_processor(2),
         "log",
         {"stream", "time"}},
        {"syslog",
         "Syslog",
         "BSD syslog format: <priority>timestamp host program[pid]: message",
         wrapper_processor(3),
         "content",
         {"_priority", "_timestamp", "_host", "_program", "_pid"}},
        {"rfc5424",
         "RFC 5424 Syslog",
         "Structured syslog: <pri>version timestamp hostname app procid msgid structured-data msg",
         wrapper_processor(4),
         "content",
         {"_priority", "_version", "_timestamp", "_hostname", "_app", "_procid", "_msgid"}},
        {"timestamp-prefix",
         "Timestamp Prefix",
         "Generic ISO timestamp prefix: 2024-01-15T10:30:00Z message",
         wrapper_processor(5),
         "content",
         {"_timestamp"}},
    };
}

}  // namespace tarnwick::log_parser
