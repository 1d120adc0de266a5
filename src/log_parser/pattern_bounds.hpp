#pragma once
// Limits on the shape of a regular expression, checked before an engine sees
// it. No real pattern comes near them (the whole default grok library, fully
// expanded, nests 18 groups deep, holds at most 608 groups and 8.6 kB), but
// without them one pattern can overflow an engine's stack, take gigabytes to
// match, or make every line cost seconds. The check reads the text once, left
// to right, without recursion.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::log_parser {

/// Bytes of a pattern text, and of a grok pattern once its references are
/// expanded.
inline constexpr std::size_t kMaxPatternBytes = std::size_t{256} * 1024;
/// Groups open at once.
inline constexpr std::size_t kMaxNestingDepth = 128;
/// Groups that capture.
inline constexpr std::size_t kMaxCaptureGroups = 256;
/// Elements of the expression once every counted repetition is written out
/// ("(?:a{1000}){1000}" holds a million): what one attempt at one start
/// position may have to step through without ever backtracking.
inline constexpr std::uint64_t kMaxRepeatedSize = 1'000'000;

/// Which engine reads the expression, which decides what captures.
enum class RegexDialect {
    Oniguruma,  // named groups capture; plain groups only when nothing is named
    Re2,        // plain and named groups capture
};

struct PatternShape {
    std::size_t depth = 0;
    std::size_t plain_groups = 0;
    std::size_t named_groups = 0;
    /// Saturates just past `kMaxRepeatedSize`.
    std::uint64_t repeated_size = 0;
};

/// The shape of `expression`; reading stops early once the nesting passes
/// `kMaxNestingDepth` (the depth then reads one more than the limit).
PatternShape measure_pattern(std::string_view expression);

/// The reason `expression` is refused, or nothing when it is within every limit.
std::optional<std::string> pattern_bound_error(std::string_view expression, RegexDialect dialect,
                                               PatternShape* shape = nullptr);

}  // namespace tarnwick::log_parser
