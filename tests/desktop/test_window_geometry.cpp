/*
 * Stores window positions and states in a file below a temporary directory and loads them back,
 * telling a missing file, which gives an empty set, from a malformed one, which gives an error.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "desktop/window_geometry.hpp"

using namespace tarnwick::desktop;
namespace fs = std::filesystem;

TEST(WindowGeometryFile, RoundTripsEveryWindowAndToleratesAMissingFile) {
    const auto dir =
        fs::temp_directory_path() / ("tarnwick-geometry-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    // The "config" directory does not exist yet, so the first load meets a missing directory too,
    // and storing has to create it.
    const auto file = dir / "config" / window_geometry_file_name;
    auto empty = load_saved_windows(file);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    SavedWindows windows;
    windows["main"] = {-20, 40, 1024, 768, false, true, true, false};
    windows["pipeline-config"] = {10, 10, 1400, 900, true, true, false, true};
    ASSERT_TRUE(store_saved_windows(file, windows));
    auto loaded = load_saved_windows(file);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->size(), 2u);
    EXPECT_EQ(loaded->at("main").x, -20);
    EXPECT_EQ(loaded->at("main").width, 1024u);
    EXPECT_TRUE(loaded->at("pipeline-config").maximized);
    EXPECT_FALSE(loaded->at("pipeline-config").decorated);
    EXPECT_TRUE(loaded->at("pipeline-config").fullscreen);

    // The temporary stream closes at the end of this statement, so the load below reads the
    // complete text. A negative width is reported, not wrapped to a large unsigned number.
    std::ofstream(file) << R"({"main":{"x":1,"y":2,"width":-5,"height":3,"maximized":false}})";
    auto bad = load_saved_windows(file);
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("invalid value: integer `-5`"), std::string::npos) << bad.error();
    fs::remove_all(dir);
}
