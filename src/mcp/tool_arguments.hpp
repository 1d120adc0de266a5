#pragma once
// The arguments of the agent tools as records of the typed-record reader.
// Agents are forgiving peers: an argument of another type than its schema
// says reads as absent (a numeric "tabId" falls through to "tabName", a
// "limit" of -1 or 2.5 means no limit), and arguments that are not an object
// read as none at all.

#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "query_engine/log_filter.hpp"
#include "util/record.hpp"

namespace tarnwick::mcp::tools {

/// A value when it has T's type; anything else reads as absent.
template <class T>
struct Lenient : std::optional<T> {
    using std::optional<T>::optional;
    Lenient() = default;
    explicit Lenient(std::optional<T> value) : std::optional<T>(std::move(value)) {}
};

/// The tab an agent names by "tabId", "tabName" or "tabIndex".
struct TabSelector {
    Lenient<std::string> tab_id;
    Lenient<std::string> tab_name;
    Lenient<std::uint64_t> tab_index;
};

struct NoArguments {};

struct LogPageArguments {
    TabSelector tab;
    Lenient<std::string> from_id;
    Lenient<std::string> to_id;
    Lenient<std::uint64_t> limit;
};

/// One element of "filters": a field and its accepted values. Elements of
/// another shape are skipped, and so are the values that are not text.
struct FieldFilterArgument {
    std::string field;
    std::vector<Lenient<std::string>> values;
};

using FieldFilterArguments = Lenient<std::vector<Lenient<FieldFilterArgument>>>;

struct LogQueryArguments {
    TabSelector tab;
    Lenient<std::string> query;
    FieldFilterArguments filters;
    Lenient<std::uint64_t> limit;
};

struct PinArguments {
    Lenient<std::string> log_id;
};

struct MarkerArguments {
    TabSelector tab;
    Lenient<std::string> log_id;
    Lenient<std::string> position;
    Lenient<std::string> label;
    Lenient<std::string> color;
};

/// The field filter map of the read filters: for each element, the texts
/// among its values (a later element for the same field wins, empty sets are
/// dropped). Nothing when no entry remains.
std::optional<query_engine::FieldFilterMap> field_filters_of(const FieldFilterArguments& filters);

}  // namespace tarnwick::mcp::tools

namespace tarnwick::json {

template <class T>
struct Codec<mcp::tools::Lenient<T>> {
    static ReadResult<mcp::tools::Lenient<T>> read(const Node& n) {
        auto value = Codec<T>::read(n);
        if (!value)
            return mcp::tools::Lenient<T>{};
        return mcp::tools::Lenient<T>(std::move(*value));
    }
    static void write(Writer& w, const mcp::tools::Lenient<T>& v) {
        Codec<std::optional<T>>::write(w, v);
    }
};

#define TARNWICK_TOOL_ARGUMENTS(Type, ...)                           \
    template <>                                                      \
    struct Record<mcp::tools::Type> {                                \
        using T = mcp::tools::Type;                                  \
        static constexpr std::string_view name = #Type;              \
        static constexpr bool array_form = false;                    \
        static constexpr auto fields = std::make_tuple(__VA_ARGS__); \
    }

TARNWICK_TOOL_ARGUMENTS(TabSelector, field_or_default("tabId", &T::tab_id),
                        field_or_default("tabName", &T::tab_name),
                        field_or_default("tabIndex", &T::tab_index));
TARNWICK_TOOL_ARGUMENTS(NoArguments);
TARNWICK_TOOL_ARGUMENTS(LogPageArguments, flatten(&T::tab), field_or_default("fromId", &T::from_id),
                        field_or_default("toId", &T::to_id), field_or_default("limit", &T::limit));
TARNWICK_TOOL_ARGUMENTS(FieldFilterArgument, field("field", &T::field),
                        field("values", &T::values));
TARNWICK_TOOL_ARGUMENTS(LogQueryArguments, flatten(&T::tab), field_or_default("query", &T::query),
                        field_or_default("filters", &T::filters),
                        field_or_default("limit", &T::limit));
TARNWICK_TOOL_ARGUMENTS(PinArguments, field_or_default("logId", &T::log_id));
TARNWICK_TOOL_ARGUMENTS(MarkerArguments, flatten(&T::tab), field_or_default("logId", &T::log_id),
                        field_or_default("position", &T::position),
                        field_or_default("label", &T::label), field_or_default("color", &T::color));

#undef TARNWICK_TOOL_ARGUMENTS

}  // namespace tarnwick::json
