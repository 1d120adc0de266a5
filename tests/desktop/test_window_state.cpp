/*
 * Checks two things about a saved desktop window: how a size and position are worked out from a
 * monitor area and two ratios, and how that state is written to and read back from a JSON file.
 * The geometry test is a table of pure calculations. The file test works in one scratch path in
 * sequence: no file yet, a stored state, then contents written by hand, each replacing the last.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "desktop/window_state.hpp"

using namespace tarnwick::desktop;
namespace fs = std::filesystem;

TEST(WindowState, CenteringFollowsTheMonitorAndItsCorner) {
    struct Case {
        const char* label;
        MonitorArea monitor;
        double width_ratio;
        double height_ratio;
        CenteredGeometry expected;
    };
    // Offsets are half the space left over, added to the monitor's own corner. On the second
    // monitor the width is 1280 * 0.5 = 640, so x is 1920 + (1280 - 640) / 2 = 2240.
    const Case cases[] = {
        {"the worked example", {0, 0, 1920, 1080}, 0.8, 0.9, {1536, 972, 192, 54}},
        {"full size at the corner", {0, 0, 1920, 1080}, 1.0, 1.0, {1920, 1080, 0, 0}},
        {"second monitor", {1920, 0, 1280, 1024}, 0.5, 0.5, {640, 512, 2240, 256}},
        {"odd remainder rounds down", {0, 0, 101, 101}, 0.5, 0.5, {50, 50, 25, 25}},
        {"negative ratio gives zero", {0, 0, 800, 600}, -1.0, 0.5, {0, 300, 400, 150}},
        {"not a number gives zero", {0, 0, 800, 600}, std::nan(""), 0.5, {0, 300, 400, 150}},
        {"larger than the monitor centres with a negative offset",
         {0, 0, 100, 100},
         2.0,
         1.0,
         {200, 100, -50, 0}},
    };
    for (const auto& c : cases) {
        auto got = center_geometry(c.monitor, c.width_ratio, c.height_ratio);
        EXPECT_EQ(got.width, c.expected.width) << c.label;
        EXPECT_EQ(got.height, c.expected.height) << c.label;
        EXPECT_EQ(got.x, c.expected.x) << c.label;
        EXPECT_EQ(got.y, c.expected.y) << c.label;
    }
}

TEST(WindowState, FileIsPrettyJsonAndReadStrictly) {
    // The process id keeps parallel runs apart, and removing the directory first clears what an
    // earlier run with the same id left behind.
    const auto dir = fs::temp_directory_path() / ("tarnwick-state-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const auto path = dir / "window_state.json";

    // A missing file is no error: the outer result succeeds and the optional inside it is empty.
    auto none = load_window_state(path);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);

    ASSERT_TRUE(store_window_state(path, {-8, 30, 1280, 800, true}));
    std::ifstream in(path);
    std::string text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(text,
              "{\n  \"x\": -8,\n  \"y\": 30,\n  \"width\": 1280,\n  \"height\": 800,\n"
              "  \"maximized\": true\n}");
    auto loaded = load_window_state(path);
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ((*loaded)->x, -8);
    EXPECT_TRUE((*loaded)->maximized);

    struct Case {
        const char* label;
        const char* content;
        const char* error;  // nullptr: parses
    };
    const Case cases[] = {
        {"missing keys", R"({"x":1,"y":2,"width":3})",
         "Failed to parse window state: missing field `height`"},
        {"extra key", R"({"x":1,"y":2,"width":3,"height":4,"maximized":false,"label":"main"})",
         nullptr},
        {"array form", "[1,2,3,4,false]", nullptr},
        {"negative width", R"({"x":1,"y":2,"width":-3,"height":4,"maximized":false})",
         "Failed to parse window state: invalid value: integer `-3`, expected u32"},
        {"duplicate key", R"({"x":1,"x":1,"y":2,"width":3,"height":4,"maximized":false})",
         "Failed to parse window state: duplicate field `x`"},
    };
    for (const auto& c : cases) {
        // The temporary stream is closed at the end of this statement, so the content is on file
        // before it is loaded.
        std::ofstream(path) << c.content;
        auto got = load_window_state(path);
        if (c.error == nullptr) {
            EXPECT_TRUE(got) << c.label << ": " << got.error();
        } else {
            ASSERT_FALSE(got) << c.label;
            // Only the start of the message is compared, so text after it may vary.
            EXPECT_TRUE(got.error().starts_with(c.error)) << c.label << ": " << got.error();
        }
    }
    fs::remove_all(dir);
}
