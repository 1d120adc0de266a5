/*
 * Builds the full error text by putting a prefix chosen by kind before the carried text; a value
 * outside the enumerators yields the bare text.
 */
#include "log_parser/parser_error.hpp"

namespace tarnwick::log_parser {

std::string ParserError::message() const {
    switch (kind_) {
        case Kind::InvalidMultilineRule:
            return "invalid multiline rule: " + text_;
        case Kind::GrokCompilation:
            return "grok pattern compilation failed: " + text_;
        case Kind::StoredPatternNotFound:
            return "stored pattern not found: " + text_;
    }
    return text_;
}

}  // namespace tarnwick::log_parser
