#pragma once
// File-name stems made from definition names, for export files.

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::storage {

/// The longest stem made: with an extension and a temporary file's suffix the
/// file name stays well within the 255 bytes file systems allow.
inline constexpr std::size_t kMaxSlugBytes = 200;

/// ASCII letters (lower-cased) and digits are kept; each run of white space,
/// "-" and "_" becomes one "-"; everything else is dropped; the stem ends
/// after `kMaxSlugBytes`; trailing "-" are removed. `fallback` stands in for
/// an empty result.
std::string slugify(std::string_view name, std::string_view fallback);

}  // namespace tarnwick::storage
