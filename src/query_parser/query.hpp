#pragma once
// The syntax tree of a query text: what the parser builds and the evaluator
// reads. A tree owns its children and is never changed after parsing.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarnwick::query_parser {

enum class QueryOperator : std::uint8_t {
    Eq = 0,
    NotEq = 1,
    Gt = 2,
    Gte = 3,
    Lt = 4,
    Lte = 5,
    Contains = 6,
    RegexMatch = 7,
};

/// The operator as written ("=", "!=", ">", ">=", "<", "<=", ":", "=~").
std::string_view operator_text(QueryOperator op);

struct PathSegment {
    enum class Kind : std::uint8_t { Key, Index, Wildcard };
    Kind kind = Kind::Key;
    std::string key;          // Key
    std::uint64_t index = 0;  // Index

    static PathSegment make_key(std::string name) { return {Kind::Key, std::move(name), 0}; }
    static PathSegment make_index(std::uint64_t n) { return {Kind::Index, {}, n}; }
    static PathSegment make_wildcard() { return {Kind::Wildcard, {}, 0}; }
};

struct QueryValue;

namespace value {
struct String {
    std::string text;
};
struct Number {
    double number = 0;
};
struct Boolean {
    bool flag = false;
};
/// A bare word; "*" and "?" in it are wildcards.
struct Wildcard {
    std::string text;
};
struct Regex {
    std::string pattern;
};
/// Bounds are always a Number or a String.
struct Range {
    std::unique_ptr<QueryValue> low;
    std::unique_ptr<QueryValue> high;
};
}  // namespace value

struct QueryValue {
    std::variant<value::String, value::Number, value::Boolean, value::Wildcard, value::Regex,
                 value::Range>
        v;
};

struct Query;

namespace node {
struct And {
    std::vector<Query> children;
};
struct Or {
    std::vector<Query> children;
};
struct Not {
    std::unique_ptr<Query> child;
};
/// The path always starts with a Key segment.
struct Field {
    std::vector<PathSegment> path;
    QueryOperator op = QueryOperator::Eq;
    QueryValue value;
};
struct Text {
    std::string text;
};
}  // namespace node

struct Query {
    std::variant<node::And, node::Or, node::Not, node::Field, node::Text> v;
};

/// A one-line description of the tree, for tests and logs, such as
/// `And(Text("a"), Field(level = Wildcard("error")))`.
std::string to_debug_string(const Query& query);
std::string to_debug_string(const QueryValue& value);

}  // namespace tarnwick::query_parser
