/*
 * Loads and stores the saved window states as JSON text. Both directions go through the one field
 * table below, so a file written by the store function uses the names the load function reads, and
 * failures come back as text naming the path.
 */
#include "desktop/window_geometry.hpp"

#include <fstream>
#include <sstream>

#include "util/atomic_file.hpp"
#include "util/record.hpp"

namespace tarnwick::json {
template <>
struct Record<desktop::SavedWindow> {
    static constexpr std::string_view name = "SavedWindow";
    // These strings are the keys in the file: renaming one cuts the link to states already saved
    // under the old key.
    static constexpr auto fields =
        std::make_tuple(field("x", &desktop::SavedWindow::x), field("y", &desktop::SavedWindow::y),
                        field("width", &desktop::SavedWindow::width),
                        field("height", &desktop::SavedWindow::height),
                        field("maximized", &desktop::SavedWindow::maximized),
                        field_or_default("visible", &desktop::SavedWindow::visible),
                        field_or_default("decorated", &desktop::SavedWindow::decorated),
                        field_or_default("fullscreen", &desktop::SavedWindow::fullscreen));
};
}  // namespace tarnwick::json

namespace tarnwick::desktop {

Result<SavedWindows, std::string> load_saved_windows(const std::filesystem::path& file) {
    std::error_code ec;
    // Before the first store there is no file, and an empty map is the normal answer.
    if (!std::filesystem::exists(file, ec))
        return SavedWindows{};
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return Err{"Failed to read " + file.string()};
    std::ostringstream text;
    text << in.rdbuf();
    auto windows = json::read_text<SavedWindows>(text.str());
    if (!windows)
        return Err{"Failed to parse " + file.string() + ": " + windows.error().text()};
    return std::move(*windows);
}

Result<void, std::string> store_saved_windows(const std::filesystem::path& file,
                                              const SavedWindows& windows) {
    std::error_code ec;
    // A directory that already exists makes this return false without an error, so ec is tested
    // rather than the result.
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec)
        return Err{"Failed to create " + file.parent_path().string() + ": " + ec.message()};
    auto written =
        util::write_file_atomically(file, json::write_text(windows, json::Style::Pretty));
    if (!written)
        return Err{"Failed to write " + file.string() + ": " + written.error().text()};
    return ok;
}

}  // namespace tarnwick::desktop
