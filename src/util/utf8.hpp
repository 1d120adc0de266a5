#pragma once
// UTF-8 validation and the Unicode White_Space property.

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::utf8 {

/// Length of the well-formed UTF-8 sequence starting at `p` (1 to 4), or 0
/// when the bytes there are not one (overlong forms and surrogates included).
std::size_t valid_sequence_length(const unsigned char* p, const unsigned char* end);

bool is_valid(std::string_view text);

/// Whether every byte of `text` is below 0x80.
bool is_ascii(std::string_view text);

/// `text` with each ill-formed byte replaced by U+FFFD.
std::string to_valid_lossy(std::string_view text);

/// Appends the UTF-8 form of a scalar value.
void append_code_point(std::string& out, char32_t code_point);

/// Whether `code_point` has the Unicode White_Space property.
bool is_white_space(char32_t code_point);

/// `text` without leading and trailing White_Space characters.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

}  // namespace tarnwick::utf8
