#pragma once
// The error of the parsing engine: a kind and the text it carries.

#include <cstdint>
#include <string>

#include "util/result.hpp"

namespace tarnwick::log_parser {

class ParserError {
  public:
    enum class Kind : std::uint8_t {
        InvalidMultilineRule,
        GrokCompilation,
        StoredPatternNotFound,
    };

    ParserError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    static ParserError invalid_multiline_rule(std::string text) {
        return {Kind::InvalidMultilineRule, std::move(text)};
    }
    static ParserError grok_compilation(std::string text) {
        return {Kind::GrokCompilation, std::move(text)};
    }
    static ParserError stored_pattern_not_found(std::string text) {
        return {Kind::StoredPatternNotFound, std::move(text)};
    }

    Kind kind() const { return kind_; }
    /// The carried text, without the kind's prefix.
    const std::string& detail() const { return text_; }
    /// What the user sees: the kind's prefix followed by the carried text.
    std::string message() const;

    friend bool operator==(const ParserError&, const ParserError&) = default;

  private:
    Kind kind_;
    std::string text_;
};

template <class T>
using ParseResult = Result<T, ParserError>;

}  // namespace tarnwick::log_parser
