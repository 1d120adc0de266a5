#pragma once
// Unicode lower-casing for case-insensitive search, and substring tests that
// compare as if both sides were lower-cased without building the lowered text
// when an ASCII needle makes that unnecessary.

#include <string>
#include <string_view>

namespace tarnwick::search {

/// The code point of a well-formed UTF-8 sequence of `len` bytes at `p`.
char32_t decode_code_point(const unsigned char* p, std::size_t len);

/// The lower-case mapping of one code point (U+0130 maps to two code points
/// and is handled by `append_lower`).
char32_t lower_code_point(char32_t c);

/// Appends `text` lower-cased by the full Unicode mapping. Bytes that are no
/// well-formed UTF-8 are copied unchanged.
void append_lower(std::string& out, std::string_view text);
std::string to_lower(std::string_view text);

/// A needle prepared once: its lower-cased text and whether the ASCII fast
/// path applies to it.
class LowerNeedle {
  public:
    LowerNeedle() = default;
    explicit LowerNeedle(std::string_view text);

    const std::string& text() const { return lower_; }
    bool is_ascii() const { return ascii_; }
    bool empty() const { return lower_.empty(); }

  private:
    std::string lower_;
    bool ascii_ = true;
};

/// Whether `to_lower(haystack)` contains the needle. `scratch` is used for
/// the lowered text when the fast path does not apply.
bool contains_lower(std::string_view haystack, const LowerNeedle& needle, std::string& scratch);

/// Whether lower-casing `text` can produce ASCII characters from non-ASCII
/// ones (KELVIN SIGN and LATIN CAPITAL LETTER I WITH DOT ABOVE do).
bool lowers_to_ascii_from_non_ascii(std::string_view text);

/// ASCII-case-insensitive search for a needle that is already lower case.
bool contains_ascii_ci(std::string_view haystack, std::string_view lower_needle);

/// Byte-exact substring test.
bool contains_bytes(std::string_view haystack, std::string_view needle);

}  // namespace tarnwick::search
