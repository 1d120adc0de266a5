#pragma once
// Envelopes that container runtimes and syslog daemons put around a message,
// with the built-in processor that unwraps each.

#include <string>
#include <vector>

#include "util/record.hpp"
#include "util/uuid.hpp"

namespace tarnwick::log_parser {

struct WrapperPreset {
    std::string id;
    std::string name;
    std::string description;
    Uuid processor_id;
    std::string content_field;
    std::vector<std::string> envelope_fields;

    static std::vector<WrapperPreset> built_in_presets();

    friend bool operator==(const WrapperPreset&, const WrapperPreset&) = default;
};

}  // namespace tarnwick::log_parser

template <>
struct tarnwick::json::Record<tarnwick::log_parser::WrapperPreset> {
    using T = tarnwick::log_parser::WrapperPreset;
    static constexpr std::string_view name = "WrapperPreset";
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("name", &T::name), field("description", &T::description),
        field("processorId", &T::processor_id), field("contentField", &T::content_field),
        field("envelopeFields", &T::envelope_fields));
};
