#pragma once
// Paths handed in from outside are checked before they reach the system,
// which reads a path only up to its first NUL byte: "/tmp/a\0/etc/x" would
// quietly name "/tmp/a".

#include <string_view>

#include "util/result.hpp"

namespace tarnwick::util {

inline constexpr std::string_view kInvalidPath = "Invalid path";

/// Fails with "Invalid path" when `path` holds a NUL byte.
inline Result<void> check_path(std::string_view path) {
    if (path.find('\0') != std::string_view::npos)
        return Err{std::string(kInvalidPath)};
    return ok;
}

}  // namespace tarnwick::util
