/*
 * Converts between the text of a pattern file and a pack's name, description and definitions.
 * Reading goes line by line: comment lines may carry headers, other lines become definitions or
 * are dropped, and the file name supplies a name when no header does. Writing upper-cases the
 * pattern names through ICU and puts each definition on its own line. No state is kept between
 * calls.
 */
#include "storage/grok_file.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "storage/slug.hpp"
#include "util/utf8.hpp"

namespace tarnwick::storage::grok_library_store {

namespace {

bool is_name_start(char c) {
    return c >= 'A' && c <= 'Z';
}
bool is_name_char(char c) {
    return is_name_start(c) || (c >= '0' && c <= '9') || c == '_';
}

/// A definition line "NAME  pattern": an upper-case letter and at least one
/// more of [A-Z0-9_], white space, then the rest of the (trimmed) line.
std::optional<log_parser::NamedPattern> definition(std::string_view line) {
    if (line.empty() || !is_name_start(line[0]))
        return std::nullopt;
    // For "IP  \d+" the scan stops at 2, leaving "  \d+" to be trimmed to the pattern. For "I \d+"
    // it stays at 1, and the line is refused.
    std::size_t end = 1;
    while (end < line.size() && is_name_char(line[end]))
        ++end;
    if (end < 2)
        return std::nullopt;
    const std::string_view rest = line.substr(end);
    const std::string_view pattern = utf8::trim_start(rest);
    // An unchanged length means that something other than white space follows the name, as in "ABc
    // x", where the scan stops before "c".
    if (pattern.size() == rest.size() || pattern.empty())
        return std::nullopt;  // no separator
    return log_parser::NamedPattern{std::string(line.substr(0, end)), std::string(pattern)};
}

std::string name_from_file(std::string_view file_name) {
    constexpr std::string_view kExtension = ".grok";
    // The suffix is removed as often as it occurs: "my-web.grok.grok" becomes "my-web" and then
    // "my web".
    while (file_name.ends_with(kExtension))
        file_name.remove_suffix(kExtension.size());
    std::string name(file_name);
    for (char& c : name)
        if (c == '-' || c == '_')
            c = ' ';
    return name;
}

/// Full Unicode upper-casing (so "ß" becomes "SS").
std::string to_upper(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length16 = 0;
    // This call only measures. Without a buffer ICU reports the needed length together with an
    // overflow error, so the status is reset before the next call, which would otherwise do
    // nothing.
    u_strFromUTF8(nullptr, 0, &length16, text.data(), static_cast<int32_t>(text.size()), &status);
    status = U_ZERO_ERROR;
    std::u16string source(static_cast<std::size_t>(length16), u'\0');
    u_strFromUTF8(source.data(), length16, nullptr, text.data(), static_cast<int32_t>(text.size()),
                  &status);
    if (U_FAILURE(status))
        return text;
    // Upper-casing can lengthen the text, so there is room for three units per source unit, plus
    // one.
    std::u16string upper(source.size() * 3 + 1, u'\0');
    status = U_ZERO_ERROR;
    const int32_t upper_length = u_strToUpper(upper.data(), static_cast<int32_t>(upper.size()),
                                              source.data(), length16, "", &status);
    if (U_FAILURE(status))
        return text;
    // One UTF-16 unit needs at most three bytes in UTF-8; a surrogate pair needs four for its two
    // units.
    std::string out(static_cast<std::size_t>(upper_length) * 3 + 1, '\0');
    int32_t out_length = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_length, upper.data(),
                upper_length, &status);
    if (U_FAILURE(status))
        return text;
    out.resize(static_cast<std::size_t>(out_length));
    return out;
}

}  // namespace

ParsedGrokFile parse_grok_file(std::string_view text, std::string_view file_name) {
    ParsedGrokFile parsed;
    std::optional<std::string> name;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        // A last line without a line break has already been taken whole, so the text is emptied to
        // end the loop.
        text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
        line = utf8::trim(line);
        if (line.empty())
            continue;
        if (line[0] == '#') {
            // Any number of leading "#" is accepted, so "## Pack: web" reads like "# Pack: web".
            while (!line.empty() && line[0] == '#')
                line.remove_prefix(1);
            line = utf8::trim(line);
            // Both words are five characters long, so one offset serves them. A later header
            // replaces an earlier one.
            if (line.starts_with("Pack:") || line.starts_with("Name:"))
                name = std::string(utf8::trim(line.substr(5)));
            else if (line.starts_with("Description:"))
                parsed.description = std::string(utf8::trim(line.substr(12)));
            continue;
        }
        if (auto d = definition(line))
            parsed.patterns.push_back(std::move(*d));
    }
    parsed.name = name ? std::move(*name) : name_from_file(file_name);
    return parsed;
}

std::string format_grok_file(const log_parser::GrokPatternPack& pack) {
    std::string out = "# " + pack.name + "\n";
    if (pack.description)
        out += "# " + *pack.description + "\n";
    out += "# Exported from Tarnwick\n";
    for (const auto& p : pack.patterns) {
        // Brings the name closer to what the reader accepts: "http status" is written as
        // "HTTP_STATUS".
        std::string name = to_upper(p.name);
        for (char& c : name)
            if (c == ' ')
                c = '_';
        // The break goes before each definition, which leaves a blank line after the comments and
        // none at the end.
        out += '\n';
        out += name;
        out += ' ';
        out += p.pattern;
    }
    return out;
}

std::string slugify(std::string_view name) {
    return storage::slugify(name, "patterns");
}

}  // namespace tarnwick::storage::grok_library_store
