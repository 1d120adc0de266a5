#pragma once
// Definitions written inside a grok pattern text: a line "NAME expression".

#include <string>
#include <string_view>
#include <vector>

#include "log_parser/named_pattern.hpp"

namespace tarnwick::log_parser::grok {

struct InlineSplit {
    std::vector<NamedPattern> definitions;  // in order of appearance
    std::string pattern;                    // the other lines, joined with line feeds
};

InlineSplit extract_inline_patterns(std::string_view text);

}  // namespace tarnwick::log_parser::grok
