#pragma once
// One named grok definition: the element of every list of grok definitions.

#include <string>
#include <vector>

#include "util/record.hpp"

namespace tarnwick::log_parser {

struct NamedPattern {
    std::string name;
    std::string pattern;

    friend bool operator==(const NamedPattern&, const NamedPattern&) = default;
};

}  // namespace tarnwick::log_parser

template <>
struct tarnwick::json::Record<tarnwick::log_parser::NamedPattern> {
    using T = tarnwick::log_parser::NamedPattern;
    static constexpr std::string_view name = "NamedPattern";
    static constexpr auto fields =
        std::make_tuple(field("name", &T::name), field("pattern", &T::pattern));
};
