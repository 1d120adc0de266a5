/*
 * Splits a grok text line by line into definitions and the pattern that is left. A line is judged
 * in trimmed form: definitions are collected in order, other lines are joined again as they stood,
 * and blank ones disappear.
 */
#include "log_parser/inline_patterns.hpp"

#include "util/utf8.hpp"

namespace tarnwick::log_parser::grok {

namespace {

bool is_upper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool is_name_tail(char c) {
    return is_upper(c) || (c >= '0' && c <= '9') || c == '_';
}
// The white space of the definition syntax: that of the linear-time engine.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

/// A trimmed line of the form "NAME<white space>expression".
bool read_definition(std::string_view line, NamedPattern& out) {
    if (line.size() < 2 || !is_upper(line[0]))
        return false;
    std::size_t i = 1;
    while (i < line.size() && is_name_tail(line[i]))
        ++i;
    // The name needs at least two characters and white space after it. "NUM [0-9]+" stops here
    // with i = 3, and the expression starts at j = 4; "A b" is no definition.
    if (i < 2 || i >= line.size() || !is_space(line[i]))
        return false;
    std::size_t j = i;
    while (j < line.size() && is_space(line[j]))
        ++j;
    if (j >= line.size())
        return false;
    out.name.assign(line.substr(0, i));
    out.pattern.assign(line.substr(j));
    return true;
}

}  // namespace

InlineSplit extract_inline_patterns(std::string_view text) {
    InlineSplit out;
    bool first = true;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Only a carriage return before a line feed is part of the line ending; on an unterminated
        // last line it stays.
        if (end < text.size() && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const std::string_view trimmed = utf8::trim(line);
        if (!trimmed.empty()) {
            NamedPattern definition;
            if (trimmed.substr(0, 2) != "%{" && read_definition(trimmed, definition)) {
                out.definitions.push_back(std::move(definition));
            } else {
                if (!first)
                    out.pattern.push_back('\n');
                // Appends the untrimmed line, because leading and trailing spaces can matter to
                // the expression.
                out.pattern.append(line);
                first = false;
            }
        }
        if (end == text.size())
            break;
        start = end + 1;
    }
    return out;
}

}  // namespace tarnwick::log_parser::grok
