#pragma once
// The default window icon: the pixels of icons/32x32.png as 8-bit RGBA, row
// by row, made at build time (tools/window_icon_gen.cpp).

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarnwick::shell {

inline constexpr int kWindowIconSize = 32;
inline constexpr std::size_t kWindowIconBytes = std::size_t{4} * kWindowIconSize * kWindowIconSize;

extern const std::array<std::uint8_t, kWindowIconBytes> kWindowIconRgba;

}  // namespace tarnwick::shell
