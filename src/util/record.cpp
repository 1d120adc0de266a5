/*
 * Words the reading errors that the codecs return, and reads variants that carry no payload. An
 * error starts as a message, gains a position through `at`, and collects its path step by step as
 * it passes outwards through the enclosing values. The text functions join these pieces only when
 * asked.
 */
#include "util/record.hpp"

namespace tarnwick::json {

namespace {

std::string one_of(const std::string_view* expected, std::size_t count) {
    if (count == 0)
        return "there are no variants";
    std::string out = "expected one of ";
    for (std::size_t i = 0; i < count; ++i) {
        if (i)
            out += ", ";
        out += '`';
        out += expected[i];
        out += '`';
    }
    return out;
}

}  // namespace

ReadError ReadError::missing_field(std::string_view key) {
    return ReadError("missing field `" + std::string(key) + "`");
}

ReadError ReadError::duplicate_field(std::string_view key) {
    return ReadError("duplicate field `" + std::string(key) + "`");
}

ReadError ReadError::unknown_variant(std::string_view found, const std::string_view* expected,
                                     std::size_t count) {
    return ReadError("unknown variant `" + std::string(found) + "`, " + one_of(expected, count));
}

ReadError ReadError::unknown_field(std::string_view found, const std::string_view* expected,
                                   std::size_t count) {
    return ReadError("unknown field `" + std::string(found) + "`, " + one_of(expected, count));
}

ReadError ReadError::invalid_type(const Node& found, std::string_view expected) {
    return ReadError("invalid type: " + describe(found) + ", expected " + std::string(expected));
}

ReadError ReadError::invalid_value(const Node& found, std::string_view expected) {
    return ReadError("invalid value: " + describe(found) + ", expected " + std::string(expected));
}

ReadError ReadError::invalid_length(std::size_t length, std::string_view expected) {
    return ReadError("invalid length " + std::to_string(length) + ", expected " +
                     std::string(expected));
}

// Settles on a name and its position first, then looks it up: "a" and {"a": null} both give the
// index of `a` in `names`.
ReadResult<std::size_t> read_unit_variant(const Node& n, const std::string_view* names,
                                          std::size_t count,
                                          ReadError (*otherwise)(const Node& found)) {
    std::string_view text;
    Position where = n.position;
    if (n.is_string()) {
        text = n.text;
    } else if (n.is_object() && n.keys.size() == 1 && n.items[0].is_null()) {
        // An unknown name is then reported at the key, not at the object's opening.
        text = n.keys[0];
        where = n.key_positions[0];
    } else if (n.is_object() && n.keys.size() == 1) {
        // A payload other than null is refused before the name is looked at, so even an unknown
        // name gives the type error here.
        return Err{ReadError::invalid_type(n.items[0], "unit variant").at(n.items[0].position)};
    } else {
        // `at` only fills a gap: a position that `otherwise` has set itself stays.
        return Err{otherwise(n).at(n.position)};
    }
    for (std::size_t i = 0; i < count; ++i)
        if (text == names[i])
            return i;
    return Err{ReadError::unknown_variant(text, names, count).at(where)};
}

// Steps are put in front, so calls must run from the innermost value outwards: "[2]", then
// `items`, then `params` gives "params.items[2]". No dot goes before a bracket.
ReadError& ReadError::inside_member(std::string_view key) {
    path_ = path_.empty() ? std::string(key)
                          : std::string(key) + (path_.front() == '[' ? "" : ".") + path_;
    return *this;
}

// Index 2 before "name" gives "[2].name", before "[1]" it gives "[2][1]".
ReadError& ReadError::inside_element(std::size_t index) {
    const std::string step = "[" + std::to_string(index) + "]";
    path_ = path_.empty() ? step : step + (path_.front() == '[' ? "" : ".") + path_;
    return *this;
}

std::string ReadError::text_with_path() const {
    return path_.empty() ? text() : path_ + ": " + text();
}

std::string ReadError::text() const {
    if (!position_.known())
        return message_;
    return message_ + " at line " + std::to_string(position_.line) + " column " +
           std::to_string(position_.column);
}

}  // namespace tarnwick::json
