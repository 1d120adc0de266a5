#pragma once
// The start-line test of a multi-line rule: does its pattern match anywhere
// in a line.

#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "log_parser/multiline_rule.hpp"
#include "util/result.hpp"

namespace re2 {
class RE2;
}

namespace tarnwick::log_parser::grok {
class CompiledGrok;
}

namespace tarnwick::log_parser::pipeline {

class MultilineMatcher {
  public:
    /// Compiles a start pattern: a grok pattern against the default library
    /// only, or a regular expression. The error is the engine's message.
    static Result<MultilineMatcher, std::string> compile(std::string_view pattern,
                                                         MultilinePatternType type);

    bool is_start(std::string_view line) const;

  private:
    std::variant<std::shared_ptr<const grok::CompiledGrok>, std::shared_ptr<const re2::RE2>>
        compiled_;
};

}  // namespace tarnwick::log_parser::pipeline
