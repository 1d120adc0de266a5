/*
 * Keeps one window geometry as JSON text in the data directory and works out centred placements.
 * Loading and saving both get their path from `get_state_path`, so even a load creates the
 * directory. Restoring is a load followed by the caller's callback. The centring arithmetic
 * touches no file.
 */
#include "window_state.hpp"

#include <cmath>
#include <limits>
#include <system_error>

#include "util/atomic_file.hpp"
#include "util/whole_file.hpp"

namespace tarnwick::window_state {
namespace {

std::uint32_t scaled_size(std::uint32_t monitor, double ratio) {
    const double product = static_cast<double>(monitor) * ratio;
    // Written as a negation because every comparison with NaN is false, so NaN ends here too.
    if (!(product > 0))
        return 0;  // negative or not a number
    // Converting a double outside the integer's range is undefined, so large products are capped
    // first. In range the fraction is dropped: 1081 at 0.5 gives 540.
    if (product >= 4294967295.0)
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(product);
}

// Plain division rounds towards zero, which would turn -3 into -1. This rounds down: -((3 + 1) /
// 2) is -2.
std::int64_t floor_half(std::int64_t value) {
    return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

}  // namespace

Result<std::filesystem::path> get_state_path(const Result<std::filesystem::path>& app_data_dir) {
    if (!app_data_dir)
        return Err{"Failed to get app data dir: " + app_data_dir.error()};
    std::error_code ec;
    std::filesystem::create_directories(*app_data_dir, ec);
    // The error code decides, since the call returns false without an error when the directory
    // already exists.
    if (ec)
        return Err{"Failed to create app data dir: " + ec.message()};
    return *app_data_dir / kStateFileName;
}

Result<std::optional<WindowState>> load_window_state(
    const Result<std::filesystem::path>& app_data_dir) {
    TARNWICK_TRY_ASSIGN(const auto path, get_state_path(app_data_dir));
    std::error_code ec;
    // A lookup that fails counts as nothing saved, just like a missing file.
    if (!std::filesystem::exists(path, ec) || ec)
        return std::optional<WindowState>{};
    auto text = util::read_whole_file(path);
    if (!text)
        return Err{"Failed to read window state: " + text.error().message()};
    auto state = json::read_text<WindowState>(*text);
    if (!state)
        return Err{"Failed to parse window state: " + state.error().text()};
    return std::optional<WindowState>(*state);
}

std::string to_file_text(const WindowState& state) {
    return json::write_text(state, json::Style::Pretty);
}

Result<void> save_window_state(const Result<std::filesystem::path>& app_data_dir,
                               const WindowState& state) {
    TARNWICK_TRY_ASSIGN(const auto path, get_state_path(app_data_dir));
    // Written beside and renamed over, so a crash never leaves half a file.
    if (auto written = util::write_file_atomically(path, to_file_text(state)); !written)
        return Err{"Failed to write window state: " + written.error().text()};
    return ok;
}

Result<bool> restore_window_state(const Result<std::filesystem::path>& app_data_dir,
                                  const std::function<Result<void>(const WindowState&)>& apply) {
    TARNWICK_TRY_ASSIGN(const auto state, load_window_state(app_data_dir));
    if (!state)
        return false;
    // An error from `apply` goes to the caller unchanged, so true means the geometry was applied.
    TARNWICK_TRY(apply(*state));
    return true;
}

Rect centered_geometry(const Rect& monitor, double width_ratio, double height_ratio) {
    Rect out;
    out.width = scaled_size(monitor.width, width_ratio);
    out.height = scaled_size(monitor.height, height_ratio);
    // Widened to signed 64 bits, because an unsigned difference would wrap for a window larger
    // than its monitor. A 1920 wide monitor at x 1920 with ratio 0.8 gives width 1536 and x 1920 +
    // 192 = 2112; ratio 1.5 gives width 2880 and an offset of -480.
    out.x = monitor.x + floor_half(static_cast<std::int64_t>(monitor.width) - out.width);
    out.y = monitor.y + floor_half(static_cast<std::int64_t>(monitor.height) - out.height);
    return out;
}

}  // namespace tarnwick::window_state
