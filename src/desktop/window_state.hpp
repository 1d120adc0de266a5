#pragma once
// One window geometry that the front end can save and restore on its own,
// in "window_state.json" in the data directory (separate from the
// window-geometry service's file). Positions and sizes are physical pixels.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "util/result.hpp"

namespace tarnwick::desktop {

struct WindowState {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool maximized = false;
};

struct MonitorArea {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct CenteredGeometry {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int64_t x = 0;
    std::int64_t y = 0;
};

/// The monitor's size times the ratios (truncated, limited to 32 bits, NaN
/// and negative giving 0), centred on the monitor. A window larger than its
/// monitor gets a negative offset rather than a wrapped one.
CenteredGeometry center_geometry(const MonitorArea& monitor, double width_ratio,
                                 double height_ratio);

/// The pretty JSON text of the file, without a final newline.
std::string window_state_text(const WindowState& state);

/// Resolves (and creates) the data directory and names the file in it.
Result<std::filesystem::path, std::string> window_state_path();
/// Nothing when the file does not exist.
Result<std::optional<WindowState>, std::string> load_window_state(
    const std::filesystem::path& path);
Result<void, std::string> store_window_state(const std::filesystem::path& path,
                                             const WindowState& state);

}  // namespace tarnwick::desktop
