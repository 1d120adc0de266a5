/*
 * Trims query text and replaces curly quotes with their ASCII forms, so pasted and typed queries
 * read alike.
 */
#include "tabs/query_state.hpp"

#include "util/utf8.hpp"

namespace tarnwick::tabs {

std::string normalize_query_text(std::string_view query) {
    const std::string_view trimmed = utf8::trim(query);
    std::string out;
    out.reserve(trimmed.size());
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        // U+2018, U+2019, U+201C and U+201D are E2 80 98/99/9C/9D in UTF-8.
        if (i + 2 < trimmed.size() && static_cast<unsigned char>(trimmed[i]) == 0xE2 &&
            static_cast<unsigned char>(trimmed[i + 1]) == 0x80) {
            const auto third = static_cast<unsigned char>(trimmed[i + 2]);
            if (third == 0x98 || third == 0x99) {
                out.push_back('\'');
                // The loop's own step passes the third byte: a quote at index 4 resumes at 7.
                i += 2;
                continue;
            }
            if (third == 0x9C || third == 0x9D) {
                out.push_back('"');
                i += 2;
                continue;
            }
        }
        // Bytes of other characters are copied one by one, which leaves their UTF-8 intact.
        out.push_back(trimmed[i]);
    }
    return out;
}

}  // namespace tarnwick::tabs
