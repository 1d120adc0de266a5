#pragma once
// One saved window geometry in "window_state.json" in the application data
// directory, for the front end's save, load, restore and centre commands. The
// window side (reading and moving a real window) belongs to the shell, which
// calls these with what it read from the window.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "util/record.hpp"
#include "util/result.hpp"

namespace tarnwick::window_state {

inline constexpr const char* kStateFileName = "window_state.json";

/// Physical pixels of the window's outer frame.
struct WindowState {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool maximized = false;
};

/// Creates the data directory when missing and returns the file's path.
Result<std::filesystem::path> get_state_path(const Result<std::filesystem::path>& app_data_dir);

/// Nothing when no file exists; an unreadable or malformed file is an error.
Result<std::optional<WindowState>> load_window_state(
    const Result<std::filesystem::path>& app_data_dir);

/// Writes the geometry that the caller captured from its window (capture
/// first: its errors come before the path's).
Result<void> save_window_state(const Result<std::filesystem::path>& app_data_dir,
                               const WindowState& state);

/// Applies the saved geometry through `apply` and answers true, or answers
/// false without calling it when nothing is saved.
Result<bool> restore_window_state(const Result<std::filesystem::path>& app_data_dir,
                                  const std::function<Result<void>(const WindowState&)>& apply);

/// The file's text: the pretty form, keys in declared order, no final newline.
std::string to_file_text(const WindowState& state);

struct Rect {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

/// The window's new size and place on `monitor` for the given ratios. A
/// window larger than its monitor is centred with a negative offset.
Rect centered_geometry(const Rect& monitor, double width_ratio, double height_ratio);

}  // namespace tarnwick::window_state

namespace tarnwick::json {

template <>
struct Record<window_state::WindowState> {
    using W = window_state::WindowState;
    static constexpr std::string_view name = "WindowState";
    static constexpr auto fields =
        std::make_tuple(field("x", &W::x), field("y", &W::y), field("width", &W::width),
                        field("height", &W::height), field("maximized", &W::maximized));
};

}  // namespace tarnwick::json
