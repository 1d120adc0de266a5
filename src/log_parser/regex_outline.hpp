#pragma once
// A conservative reading of an Oniguruma expression's structure, enough to
// know (1) literal texts that every match must contain, and in which order,
// so that a search that cannot succeed is skipped, and (2) where each named
// group stands among the alternations, so that a name repeated in one branch
// is told from the same name in two exclusive branches.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::log_parser {

struct RegexOutline {
    /// One step of a group's position: which group (by order of opening,
    /// 0 for the whole expression) and which of its branches.
    struct Step {
        std::uint32_t group;
        std::uint32_t branch;
    };
    struct NamedGroup {
        std::string name;
        std::vector<Step> path;
    };

    /// Texts that every match contains, in this order and without
    /// overlapping; empty when nothing is known.
    std::vector<std::string> required_literals;
    /// The named groups in order of their opening parenthesis.
    std::vector<NamedGroup> named_groups;
};

RegexOutline outline_regex(std::string_view expression);

/// Whether two named groups can both take part in one match (neither lies in
/// a branch that excludes the other's).
bool can_coexist(const RegexOutline::NamedGroup& a, const RegexOutline::NamedGroup& b);

}  // namespace tarnwick::log_parser
