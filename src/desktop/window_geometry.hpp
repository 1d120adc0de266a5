#pragma once
// The window-geometry service's file: the last known state of every window,
// by label, kept in ".window-state.json" in the configuration directory.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "util/result.hpp"

namespace tarnwick::desktop {

struct SavedWindow {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;
};

using SavedWindows = std::map<std::string, SavedWindow>;

inline constexpr std::string_view window_geometry_file_name = ".window-state.json";

/// A missing file holds nothing; an unreadable or malformed one is an error.
Result<SavedWindows, std::string> load_saved_windows(const std::filesystem::path& file);
Result<void, std::string> store_saved_windows(const std::filesystem::path& file,
                                              const SavedWindows& windows);

}  // namespace tarnwick::desktop
