/*
 * Writes a syntax tree, or a single value of it, as one line of text that shows its structure.
 * Both public functions start with an empty string and pass it down by reference, and the
 * recursive writers append to it in tree order. A field node hands its right-hand side to
 * write_value, which is where the two writers meet. The output names the node kinds and is not
 * meant to be parsed as a query again.
 */
#include "query_parser/query.hpp"

#include "util/json_writer.hpp"
#include "util/overloaded.hpp"

namespace tarnwick::query_parser {

std::string_view operator_text(QueryOperator op) {
    switch (op) {
        case QueryOperator::Eq:
            return "=";
        case QueryOperator::NotEq:
            return "!=";
        case QueryOperator::Gt:
            return ">";
        case QueryOperator::Gte:
            return ">=";
        case QueryOperator::Lt:
            return "<";
        case QueryOperator::Lte:
            return "<=";
        case QueryOperator::Contains:
            return ":";
        case QueryOperator::RegexMatch:
            return "=~";
    }
    // Reached only by a value outside the enumerators, such as one cast from a number.
    return "?";
}

namespace {

void write_value(std::string& out, const QueryValue& v) {
    // There is no catch-all lambda, so a new alternative in the variant does not compile until it
    // gets a case here.
    std::visit(
        util::Overloaded{
            [&](const value::String& s) {
                out += "String(";
                json::append_quoted(out, s.text);
                out += ')';
            },
            [&](const value::Number& n) {
                out += "Number(";
                json::append_double(out, n.number);
                out += ')';
            },
            [&](const value::Boolean& b) { out += b.flag ? "Boolean(true)" : "Boolean(false)"; },
            [&](const value::Wildcard& w) {
                out += "Wildcard(";
                json::append_quoted(out, w.text);
                out += ')';
            },
            [&](const value::Regex& r) {
                out += "Regex(";
                json::append_quoted(out, r.pattern);
                out += ')';
            },
            [&](const value::Range& r) {
                out += "Range(";
                // Both bounds are dereferenced untested, so a Range must have them set. The
                // recursion ends after one level, as a bound is a Number or a String.
                write_value(out, *r.low);
                out += ", ";
                write_value(out, *r.high);
                out += ')';
            },
        },
        v.v);
}

void write_query(std::string& out, const Query& q) {
    // Shared by And and Or, which differ only in name. The separator goes before every child but
    // the first, and an empty list would give "And()".
    auto list = [&](const char* name, const std::vector<Query>& children) {
        out += name;
        out += '(';
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (i)
                out += ", ";
            write_query(out, children[i]);
        }
        out += ')';
    };
    std::visit(util::Overloaded{
                   [&](const node::And& a) { list("And", a.children); },
                   [&](const node::Or& o) { list("Or", o.children); },
                   [&](const node::Not& n) {
                       out += "Not(";
                       // The child must be set, as the parser does for each Not it builds.
                       write_query(out, *n.child);
                       out += ')';
                   },
                   [&](const node::Field& f) {
                       out += "Field(";
                       // Segments are joined as they are typed in a query: a dot stands before a
                       // key unless it comes first, and brackets need none. The query `a[0].b =
                       // true` gives `Field(a[0].b = Boolean(true))`.
                       for (std::size_t i = 0; i < f.path.size(); ++i) {
                           const PathSegment& s = f.path[i];
                           switch (s.kind) {
                               case PathSegment::Kind::Key:
                                   if (i)
                                       out += '.';
                                   out += s.key;
                                   break;
                               case PathSegment::Kind::Index:
                                   out += '[' + std::to_string(s.index) + ']';
                                   break;
                               case PathSegment::Kind::Wildcard:
                                   out += "[*]";
                                   break;
                           }
                       }
                       out += ' ';
                       out += operator_text(f.op);
                       out += ' ';
                       write_value(out, f.value);
                       out += ')';
                   },
                   [&](const node::Text& t) {
                       out += "Text(";
                       json::append_quoted(out, t.text);
                       out += ')';
                   },
               },
               q.v);
}

}  // namespace

std::string to_debug_string(const Query& query) {
    std::string out;
    write_query(out, query);
    return out;
}

std::string to_debug_string(const QueryValue& value) {
    std::string out;
    write_value(out, value);
    return out;
}

}  // namespace tarnwick::query_parser
