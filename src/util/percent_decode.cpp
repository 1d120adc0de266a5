/*
 * Decodes in one pass, byte by byte; the result is never longer than the input, so one reservation
 * is enough.
 */
#include "util/percent_decode.hpp"

namespace tarnwick::util {

std::string percent_decode(std::string_view text, Plus plus) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+' && plus == Plus::Space) {
            out.push_back(' ');
            continue;
        }
        // Both digits must lie inside the text: "%4" at the end falls through and is copied as it
        // stands.
        if (c == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(c);
    }
    return out;
}

}  // namespace tarnwick::util
