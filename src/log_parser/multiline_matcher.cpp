/*
 * Compiles a rule's start pattern with one of two engines and keeps the compiled object in a
 * variant, whose held type later decides how a line is tested.
 */
#include "log_parser/multiline_matcher.hpp"

#include <re2/re2.h>

#include "log_parser/grok_compiler.hpp"
#include "log_parser/regex.hpp"

namespace tarnwick::log_parser::pipeline {

Result<MultilineMatcher, std::string> MultilineMatcher::compile(std::string_view pattern,
                                                                MultilinePatternType type) {
    MultilineMatcher m;
    if (type == MultilinePatternType::Regex) {
        TARNWICK_TRY_ASSIGN(m.compiled_, regex::compile(pattern));
    } else {
        TARNWICK_TRY_ASSIGN(m.compiled_, grok::compile(pattern, {}));
    }
    return m;
}

bool MultilineMatcher::is_start(std::string_view line) const {
    if (const auto* g = std::get_if<std::shared_ptr<const grok::CompiledGrok>>(&compiled_))
        return (*g)->matches(line);
    const auto& re = std::get<std::shared_ptr<const re2::RE2>>(compiled_);
    // No captures are requested, and any result other than Match makes the line a non-start.
    return regex::bounded_match(*re, line, nullptr, 0) == regex::Search::Match;
}

}  // namespace tarnwick::log_parser::pipeline
