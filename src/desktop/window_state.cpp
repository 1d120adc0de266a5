/*
 * Computes a centred window rectangle from a monitor and two ratios, and keeps one saved geometry
 * as a JSON file. The Record specialisation serves both directions: the text that is stored is
 * written through it, and the loaded text is parsed through it. A caller takes the path from
 * window_state_path, which also creates the directory, and passes it to the load or store
 * function. Failures come back as text that begins with the step that failed.
 */
#include "desktop/window_state.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "desktop/app_paths.hpp"
#include "util/atomic_file.hpp"
#include "util/record.hpp"

namespace tarnwick::json {
template <>
struct Record<desktop::WindowState> {
    static constexpr std::string_view name = "WindowState";
    // These names are the keys in the stored file, so renaming one changes the file format.
    static constexpr auto fields =
        std::make_tuple(field("x", &desktop::WindowState::x), field("y", &desktop::WindowState::y),
                        field("width", &desktop::WindowState::width),
                        field("height", &desktop::WindowState::height),
                        field("maximized", &desktop::WindowState::maximized));
};
}  // namespace tarnwick::json

namespace tarnwick::desktop {
namespace {

std::uint32_t scaled(std::uint32_t size, double ratio) {
    double product = static_cast<double>(size) * ratio;
    // A comparison with NaN is false, so the negated test catches NaN too; converting it to an
    // integer would be undefined.
    if (!(product > 0))
        return 0;  // negative or not a number
    if (product >= 4294967295.0)
        return 4294967295u;
    return static_cast<std::uint32_t>(product);
}

// Halves rounding down, where plain division rounds toward zero: 5 gives 2, and -5 gives -((5 + 1)
// / 2) = -3.
std::int64_t floor_half(std::int64_t value) {
    return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

}  // namespace

CenteredGeometry center_geometry(const MonitorArea& monitor, double width_ratio,
                                 double height_ratio) {
    CenteredGeometry out;
    out.width = scaled(monitor.width, width_ratio);
    out.height = scaled(monitor.height, height_ratio);
    // The subtraction is done in 64 bits: a monitor 1000 wide at x = 0 with ratio 1.5 gives width
    // 1500 and x = -250.
    out.x = monitor.x + floor_half(static_cast<std::int64_t>(monitor.width) - out.width);
    out.y = monitor.y + floor_half(static_cast<std::int64_t>(monitor.height) - out.height);
    return out;
}

std::string window_state_text(const WindowState& state) {
    return json::write_text(state, json::Style::Pretty);
}

Result<std::filesystem::path, std::string> window_state_path() {
    auto dir = app_data_dir();
    if (!dir)
        return Err("Failed to get app data dir: " + dir.error());
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    if (ec)
        return Err("Failed to create app data dir: " + ec.message());
    return *dir / "window_state.json";
}

Result<std::optional<WindowState>, std::string> load_window_state(
    const std::filesystem::path& path) {
    std::error_code ec;
    // This overload returns false instead of throwing when the lookup fails, so that case gives an
    // empty result too.
    if (!std::filesystem::exists(path, ec))
        return std::optional<WindowState>{};
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Err(std::string("Failed to read window state: ") + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return Err(std::string("Failed to read window state: ") + std::strerror(errno));
    auto state = json::read_text<WindowState>(text.str());
    if (!state)
        return Err("Failed to parse window state: " + state.error().text());
    return std::optional<WindowState>(*state);
}

Result<void, std::string> store_window_state(const std::filesystem::path& path,
                                             const WindowState& state) {
    auto written = util::write_file_atomically(path, window_state_text(state));
    if (!written)
        return Err("Failed to write window state: " + written.error());
    return ok;
}

}  // namespace tarnwick::desktop
