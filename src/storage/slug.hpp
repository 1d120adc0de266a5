#pragma once
// File-name stems made from definition names, for export files.

#include <string>
#include <string_view>

namespace tarnwick::storage {

/// ASCII letters (lower-cased) and digits are kept; each run of white space,
/// "-" and "_" becomes one "-"; everything else is dropped; trailing "-" are
/// removed. `fallback` stands in for an empty result.
std::string slugify(std::string_view name, std::string_view fallback);

}  // namespace tarnwick::storage
