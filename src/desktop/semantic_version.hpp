#pragma once
// Semantic versions ("1.0.3", "2.0.0-rc.1+build.5"), compared by their
// precedence: the release numbers, then a pre-release below its release.
// Build metadata takes no part in the comparison.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace tarnwick::desktop {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    /// The dot-separated identifiers after "-"; empty for a release.
    std::vector<std::string> pre_release;

    std::strong_ordering operator<=>(const SemanticVersion& other) const;
    bool operator==(const SemanticVersion& other) const {
        return (*this <=> other) == std::strong_ordering::equal;
    }
};

/// Reads a version; a leading "v" is allowed. Fails with "invalid version
/// text '{text}'".
Result<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace tarnwick::desktop
