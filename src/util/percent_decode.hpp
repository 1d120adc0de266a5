#pragma once
// The one reading of hexadecimal digits and percent escapes: URLs of the
// window's own pages, the agents' HTTP paths and forms, and ids all use it.

#include <string>
#include <string_view>

namespace tarnwick::util {

/// The value of one hexadecimal digit, either case; -1 for any other byte.
constexpr int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

enum class Plus { Space, AsIs };

/// Decodes percent escapes; in form encoding ("a+b%21" is "a b!") a plus is a
/// space, in a path segment it stays a plus. A malformed escape stays as text.
std::string percent_decode(std::string_view text, Plus plus);

}  // namespace tarnwick::util
