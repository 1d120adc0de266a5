/*
 * Parses version text by cutting it from the right, first the build metadata, then the
 * pre-release, then the three numbers, and orders the results. The strict parsing supports the
 * comparison: since numeric identifiers have no leading zeros, they can be compared by length and
 * then as text.
 */
#include "desktop/semantic_version.hpp"

#include <charconv>

namespace tarnwick::desktop {

namespace {

bool is_digits(std::string_view s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A numeric part: digits, no leading zero unless it is "0", within 64 bits.
bool read_number(std::string_view s, std::uint64_t& out) {
    // The digit check comes first, so an empty part or a sign never reaches from_chars.
    if (!is_digits(s) || (s.size() > 1 && s[0] == '0'))
        return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // A value above 64 bits, such as 18446744073709551616, sets an error code and is refused.
    return ec == std::errc() && end == s.data() + s.size();
}

bool valid_identifier(std::string_view s, bool numeric_needs_no_leading_zero) {
    if (s.empty())
        return false;
    for (char c : s) {
        const bool ok =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!ok)
            return false;
    }
    return !(numeric_needs_no_leading_zero && is_digits(s) && s.size() > 1 && s[0] == '0');
}

// Calls f for each part between dots and stops at the first refusal. "1..2" yields an empty middle
// part and an empty text yields one empty part, so f has to refuse empty parts itself.
template <class F>
bool each_part(std::string_view s, F&& f) {
    for (;;) {
        const auto dot = s.find('.');
        if (!f(s.substr(0, dot)))
            return false;
        if (dot == std::string_view::npos)
            return true;
        s.remove_prefix(dot + 1);
    }
}

std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
    // Numeric identifiers rank below those with letters or hyphens. Between numbers, "2" is below
    // "11" because it is shorter, and no conversion can overflow.
    const bool an = is_digits(a);
    const bool bn = is_digits(b);
    if (an && bn) {
        // No leading zeros: the longer number is the larger one.
        if (a.size() != b.size())
            return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    if (an != bn)
        return an ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion& other) const {
    if (auto c = major <=> other.major; c != 0)
        return c;
    if (auto c = minor <=> other.minor; c != 0)
        return c;
    if (auto c = patch <=> other.patch; c != 0)
        return c;
    // A release ranks above each of its pre-releases.
    if (pre_release.empty() != other.pre_release.empty())
        return pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    const std::size_t n = std::min(pre_release.size(), other.pre_release.size());
    for (std::size_t i = 0; i < n; ++i)
        if (auto c = compare_identifiers(pre_release[i], other.pre_release[i]); c != 0)
            return c;
    // With all shared identifiers equal, the longer list wins: 1.0.0-alpha is below 1.0.0-alpha.1.
    return pre_release.size() <=> other.pre_release.size();
}

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
    auto invalid = [&] { return Err{"invalid version text '" + std::string(text) + "'"}; };
    std::string_view s = text;
    if (s.starts_with('v'))
        s.remove_prefix(1);
    // Build metadata goes first because it may contain a hyphen: in "1.0.0+a-b" the hyphen does
    // not start a pre-release.
    if (const auto plus = s.find('+'); plus != std::string_view::npos) {
        if (!each_part(s.substr(plus + 1),
                       [](std::string_view id) { return valid_identifier(id, false); }))
            return invalid();
        s = s.substr(0, plus);
    }
    SemanticVersion v;
    // Only the first hyphen separates, so "1.0.0-rc-1" has the single identifier "rc-1".
    if (const auto dash = s.find('-'); dash != std::string_view::npos) {
        if (!each_part(s.substr(dash + 1), [&](std::string_view id) {
                v.pre_release.emplace_back(id);
                return valid_identifier(id, true);
            }))
            return invalid();
        s = s.substr(0, dash);
    }
    std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    std::size_t count = 0;
    if (!each_part(
            s, [&](std::string_view n) { return count < 3 && read_number(n, *parts[count++]); }) ||
        count != 3)
        return invalid();
    return v;
}

}  // namespace tarnwick::desktop
