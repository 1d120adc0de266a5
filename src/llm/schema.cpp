/*
 * Converts field data types and line boundaries between JSON nodes and C++ values, and gives the
 * prompts their word for a parser kind. Both readers let `variant_name` turn a name into an index
 * in a table, then check the value that came with it and build the result. The writers use the
 * same tables the other way round, so the table order must match the enum and the variant in the
 * header.
 */
#include "llm/schema.hpp"

#include <array>

namespace tarnwick::llm {

std::string_view parser_word(RequestedParserType type) {
    return type == RequestedParserType::Regex ? "regex" : "grok";
}

}  // namespace tarnwick::llm

namespace tarnwick::json {

namespace {

// Indexed by the enum's value in both directions: "number" is found at 2, which is
// `FieldDataType::Number`.
constexpr std::array<std::string_view, 5> kDataTypes = {"timestamp", "string", "number", "boolean",
                                                        "json"};
// In the order of the alternatives of `BoundaryType`, since `write` takes the name at `v.index()`;
// `kCustomBoundary` must stay the place of "custom".
constexpr std::array<std::string_view, 4> kBoundaries = {"timestamp", "indent", "stacktrace",
                                                         "custom"};
constexpr std::size_t kCustomBoundary = 3;

// The name of a variant written bare, or as the single key of an object:
// its index, and the member's value for the object form.
template <std::size_t N>
ReadResult<std::pair<std::size_t, const Node*>> variant_name(
    const Node& n, const std::array<std::string_view, N>& names, std::string_view type_name) {
    // Points into `n`, so it is valid only as long as that node. It stays null for a bare name,
    // which is how the callers tell "custom" from {"custom": ...}.
    const Node* payload = nullptr;
    std::string_view found;
    Position where = n.position;
    if (n.is_string()) {
        found = n.text;
    } else if (n.is_object() && n.keys.size() == 1) {
        found = n.keys[0];
        where = n.key_positions[0];
        payload = &n.items[0];
    } else {
        return Err{ReadError::invalid_type(n, "enum " + std::string(type_name)).at(n.position)};
    }
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == found)
            return std::pair<std::size_t, const Node*>(i, payload);
    return Err{ReadError::unknown_variant(found, names.data(), N).at(where)};
}

}  // namespace

ReadResult<llm::FieldDataType> Codec<llm::FieldDataType>::read(const Node& n) {
    TARNWICK_TRY_ASSIGN(const auto named, variant_name(n, kDataTypes, "FieldDataType"));
    const auto [index, payload] = named;
    // {"string": null} passes here, {"string": 1} is an error.
    if (payload && !payload->is_null())
        return Err{ReadError::invalid_type(*payload, "unit variant").at(payload->position)};
    return static_cast<llm::FieldDataType>(index);
}

void Codec<llm::FieldDataType>::write(Writer& w, llm::FieldDataType v) {
    w.string(kDataTypes[static_cast<std::size_t>(v)]);
}

ReadResult<llm::BoundaryType> Codec<llm::BoundaryType>::read(const Node& n) {
    TARNWICK_TRY_ASSIGN(const auto named, variant_name(n, kBoundaries, "BoundaryType"));
    const auto [index, payload] = named;
    if (index == kCustomBoundary) {
        // A bare "custom" is a known name but brings no pattern, so it cannot become a `Custom`.
        if (!payload)
            return Err{
                ReadError::invalid_type(n, "struct variant BoundaryType::Custom").at(n.position)};
        auto custom = Codec<llm::boundary::Custom>::read(*payload);
        if (!custom)
            return Err{std::move(custom).error().inside_member("custom")};
        return llm::BoundaryType(std::move(*custom));
    }
    if (payload && !payload->is_null())
        return Err{ReadError::invalid_type(*payload, "unit variant").at(payload->position)};
    // Index 3 has returned above and `variant_name` gives none beyond the table, so `default`
    // stands for 2 alone.
    switch (index) {
        case 0:
            return llm::BoundaryType(llm::boundary::Timestamp{});
        case 1:
            return llm::BoundaryType(llm::boundary::Indent{});
        default:
            return llm::BoundaryType(llm::boundary::Stacktrace{});
    }
}

void Codec<llm::BoundaryType>::write(Writer& w, const llm::BoundaryType& v) {
    if (const auto* custom = std::get_if<llm::boundary::Custom>(&v)) {
        w.begin_object();
        w.key(kBoundaries[kCustomBoundary]);
        Codec<llm::boundary::Custom>::write(w, *custom);
        w.end_object();
        return;
    }
    w.string(kBoundaries[v.index()]);
}

}  // namespace tarnwick::json
