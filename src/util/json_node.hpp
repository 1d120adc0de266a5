#pragma once
// A JSON document that remembers where each value ended and keeps repeated
// keys, so that typed records read from text report duplicate fields and the
// line and column of every error. Generic log values use boost::json instead.

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace tarnwick::json {

/// Line and column (both from 1) of the last character of a value; zero when
/// the value did not come from text.
struct Position {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    bool known() const { return line != 0; }
};

class Node {
  public:
    enum class Kind : std::uint8_t { Null, Bool, Int64, Uint64, Double, String, Array, Object };

    Kind kind = Kind::Null;
    Position position;
    bool boolean = false;
    std::int64_t int64 = 0;
    std::uint64_t uint64 = 0;
    double float64 = 0;
    std::string text;
    /// Array elements, or object member values (in input order).
    std::vector<Node> items;
    /// Object member keys, parallel to `items`.
    std::vector<std::string> keys;
    /// Position of each key's closing quote, parallel to `keys`.
    std::vector<Position> key_positions;

    bool is_null() const { return kind == Kind::Null; }
    bool is_object() const { return kind == Kind::Object; }
    bool is_array() const { return kind == Kind::Array; }
    bool is_string() const { return kind == Kind::String; }
    bool is_integer() const { return kind == Kind::Int64 || kind == Kind::Uint64; }
    bool is_number() const { return is_integer() || kind == Kind::Double; }

    /// The member value under `key` (the first when repeated), or null.
    const Node* find(std::string_view key) const;

    static Node from_value(const boost::json::value& v);
    boost::json::value to_value() const;
};

/// An error in JSON text, worded as the record reader words them
/// ("expected value at line 1 column 1").
struct SyntaxError {
    std::string message;
    Position position;
};

enum class TrailingText { Refuse, Ignore };

/// Parses one JSON value; unless told to ignore it, nothing but white space
/// may follow. Nesting deeper than 128 levels is refused.
Result<Node, SyntaxError> parse_node(std::string_view text,
                                     TrailingText trailing = TrailingText::Refuse);

/// How a value is named in an error ("string \"x\"", "integer `5`", "map").
std::string describe(const Node& node);

}  // namespace tarnwick::json
