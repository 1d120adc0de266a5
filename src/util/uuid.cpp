/*
 * Makes random UUIDs, parses their text forms and writes the hyphenated one. Parsing strips any
 * prefix or braces, then reads hex digits into 16 bytes; the plain parser calls the explaining one
 * and drops the reason, so both accept the same texts.
 */
#include "util/uuid.hpp"

#include <sys/random.h>

#include <random>

#include "util/percent_decode.hpp"

namespace tarnwick {

Uuid Uuid::random_v4() {
    std::array<std::uint8_t, 16> b{};
    std::size_t got = 0;
    while (got < b.size()) {
        // The kernel may hand over fewer bytes than asked, so the loop continues from where it
        // stopped.
        const ssize_t n = getrandom(b.data() + got, b.size() - got, 0);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got < b.size()) {
        // getrandom only fails on kernels older than 3.17.
        std::random_device rd;
        for (auto& byte : b)
            byte = static_cast<std::uint8_t>(rd());
    }
    // Sets the version, 4, in the high half of byte 6, and the variant, binary 10, in the top two
    // bits of byte 8: FF becomes 4F and BF.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    return Uuid(b);
}

namespace {

/// A byte of the text as a message shows it: itself when printable ASCII.
std::string shown(char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F)
        return std::string(1, c);
    // Keeps control and non-ASCII bytes out of messages: a newline shows as \x0a.
    return std::string{'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
}

}  // namespace

std::optional<Uuid> Uuid::parse(std::string_view s) {
    auto parsed = parse_explained(s);
    if (!parsed)
        return std::nullopt;
    return *parsed;
}

Result<Uuid, std::string> Uuid::parse_explained(std::string_view text) {
    std::string_view s = text;
    // The prefix is matched in lower case only.
    if (s.size() == 45 && (s.substr(0, 9) == "urn:uuid:"))
        s.remove_prefix(9);
    if (s.size() == 38 && s.front() == '{' && s.back() == '}')
        s = s.substr(1, 36);
    const bool hyphenated = s.size() == 36;
    if (!hyphenated && s.size() != 32)
        return Err{
            "invalid length: expected 36 characters (or 32 without hyphens, 38 in braces, "
            "45 after \"urn:uuid:\"), found " +
            std::to_string(text.size())};
    // Character positions are counted from 1 in the text as given.
    const std::size_t offset = static_cast<std::size_t>(s.data() - text.data()) + 1;
    // `n` counts hex digits while `i` counts characters, so hyphens do not shift the bytes. In
    // braces `offset` is 2, so the first digit is reported as character 2.
    std::array<std::uint8_t, 16> b{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
            if (s[i] != '-')
                return Err{"invalid group separator: expected `-` at character " +
                           std::to_string(offset + i) + ", found `" + shown(s[i]) + "`"};
            continue;
        }
        const int digit = util::hex_value(s[i]);
        if (digit < 0)
            return Err{"invalid character: expected a hexadecimal digit at character " +
                       std::to_string(offset + i) + ", found `" + shown(s[i]) + "`"};
        // An even digit sets the high half and clears the low, which the next one fills: "a5" goes
        // through A0 to A5.
        b[n / 2] = static_cast<std::uint8_t>(n % 2 == 0 ? digit << 4 : b[n / 2] | digit);
        ++n;
    }
    return Uuid(b);
}

void Uuid::append_to(std::string& out) const {
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < 16; ++i) {
        // Hyphens before these bytes fall at text positions 8, 13, 18 and 23, where the parser
        // expects them.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out.push_back('-');
        out.push_back(kHex[bytes_[i] >> 4]);
        out.push_back(kHex[bytes_[i] & 0xF]);
    }
}

std::string Uuid::to_string() const {
    std::string out;
    out.reserve(36);
    append_to(out);
    return out;
}

}  // namespace tarnwick
