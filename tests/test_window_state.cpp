/*
 * Checks how a window's position and size are stored and how a centred window is worked out. The
 * storage functions take a Result holding a directory, so a failed directory lookup can be fed in
 * as easily as a real path. Each storage test works in its own temporary directory and looks at
 * the outcome and, where it matters, at the files. A load ends in an error, an empty optional or a
 * state; a restore passes a state to a callback and reports whether there was one. The geometry
 * test touches no files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/scoped_temp_dir.hpp"
#include "util/whole_file.hpp"
#include "window_state.hpp"

namespace tarnwick::window_state {
namespace {

using testing::ScopedTempDir;

TEST(WindowStateFile, LoadBeforeAnySaveIsNothingAndCreatesTheDirectory) {
    ScopedTempDir dir;
    // Neither "x" nor "data" exists yet, so the load has to create two levels.
    const Result<std::filesystem::path> data = dir.path() / "x" / "data";
    const auto loaded = load_window_state(data);
    ASSERT_TRUE(loaded);
    // Two layers are checked: the Result succeeded, and the optional inside it is empty.
    EXPECT_FALSE(*loaded);
    EXPECT_TRUE(std::filesystem::is_directory(*data));
    bool applied = false;
    const auto restored = restore_window_state(data, [&](const WindowState&) -> Result<void> {
        applied = true;
        return ok;
    });
    ASSERT_TRUE(restored);
    EXPECT_FALSE(*restored);
    EXPECT_FALSE(applied);
}

TEST(WindowStateFile, SaveWritesThePrettyFormAndRestoreAppliesIt) {
    ScopedTempDir dir;
    const Result<std::filesystem::path> data = dir.path();
    ASSERT_TRUE(save_window_state(data, WindowState{-20, 30, 1024, 768, true}));
    // The bytes are compared exactly, so key order, two-space indent and the lack of a final
    // newline are all fixed here.
    EXPECT_EQ(util::read_whole_file(dir / "window_state.json").value_or(""),
              "{\n  \"x\": -20,\n  \"y\": 30,\n  \"width\": 1024,\n  \"height\": 768,\n"
              "  \"maximized\": true\n}");
    std::optional<WindowState> applied;
    const auto restored = restore_window_state(data, [&](const WindowState& s) -> Result<void> {
        applied = s;
        return ok;
    });
    ASSERT_TRUE(restored);
    EXPECT_TRUE(*restored);
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->x, -20);
    EXPECT_TRUE(applied->maximized);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(WindowStateFile, ReaderTable) {
    struct Case {
        const char* label;
        const char* text;
        const char* error;  // empty: parses
    };
    // Column 23 in "missing keys" is the closing brace, the last of the text's 23 characters: the
    // missing field is noticed only when the object ends.
    const std::vector<Case> cases{
        {"extra key ignored",
         R"({"x":1,"y":2,"width":3,"height":4,"maximized":false,"label":"main"})", ""},
        {"array form", "[1,2,3,4,true]", ""},
        {"missing keys", R"({"x":1,"y":2,"width":3})",
         "Failed to parse window state: missing field `height` at line 1 column 23"},
        {"negative width", R"({"x":1,"y":2,"width":-3,"height":4,"maximized":false})",
         "Failed to parse window state: invalid value: integer `-3`, expected u32"},
        {"duplicate key", R"({"x":1,"x":2,"y":2,"width":3,"height":4,"maximized":false})",
         "Failed to parse window state: duplicate field `x`"},
        {"not JSON", "nope", "Failed to parse window state: "},
    };
    for (const auto& c : cases) {
        ScopedTempDir dir;
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before the load.
        std::ofstream(dir / "window_state.json") << c.text;
        const auto loaded = load_window_state(Result<std::filesystem::path>(dir.path()));
        if (c.error[0] == '\0') {
            ASSERT_TRUE(loaded) << c.label << ": " << loaded.error();
            EXPECT_TRUE(*loaded) << c.label;
        } else {
            ASSERT_FALSE(loaded) << c.label;
            // rfind from position 0 is a prefix match. Some table entries therefore give only the
            // start of the message and leave its tail open.
            EXPECT_EQ(loaded.error().rfind(c.error, 0), 0u) << c.label << ": " << loaded.error();
        }
    }
}

TEST(WindowStateFile, Errors) {
    ScopedTempDir dir;
    const Result<std::filesystem::path> none = Err{std::string("no home directory found")};
    EXPECT_EQ(load_window_state(none).error(),
              "Failed to get app data dir: no home directory found");
    std::ofstream(dir / "file") << "x";
    // "file" is a regular file, so no directory can be created below it.
    const Result<std::filesystem::path> blocked = dir / "file" / "data";
    EXPECT_EQ(save_window_state(blocked, {}).error().rfind("Failed to create app data dir: ", 0),
              0u);
    // Root ignores permission bits and could read a file of mode 0, so this part runs only for
    // other users.
    if (::geteuid() != 0) {
        std::filesystem::create_directories(dir / "ro");
        std::ofstream(dir / "ro" / "window_state.json") << "{}";
        ::chmod((dir / "ro" / "window_state.json").c_str(), 0);
        const auto loaded = load_window_state(Result<std::filesystem::path>(dir / "ro"));
        EXPECT_EQ(loaded.error(), "Failed to read window state: Permission denied");
    }
}

TEST(CenterWindow, GeometryTable) {
    struct Case {
        const char* label;
        Rect monitor;
        double wr, hr;
        Rect expected;
    };
    // On the second monitor the width is 1280 * 0.5 = 640 and x is 1920 + (1280 - 640) / 2 = 2240.
    // Halves round down even below zero: the capped width gives (100 - 4294967295) / 2 =
    // -2147483597.5, which becomes -2147483598, where plain integer division would give
    // -2147483597.
    const std::vector<Case> cases{
        {"ratios 0.8 and 0.9", {0, 0, 1920, 1080}, 0.8, 0.9, {192, 54, 1536, 972}},
        {"full size", {0, 0, 1920, 1080}, 1.0, 1.0, {0, 0, 1920, 1080}},
        {"second monitor", {1920, 0, 1280, 1024}, 0.5, 0.5, {2240, 256, 640, 512}},
        {"odd remainder rounds down", {0, 0, 101, 101}, 0.5, 0.5, {25, 25, 50, 50}},
        {"negative ratio gives 0", {0, 0, 100, 100}, -1, 0.5, {50, 25, 0, 50}},
        {"not a number gives 0", {0, 0, 100, 100}, std::nan(""), 1, {50, 0, 0, 100}},
        {"larger than the monitor", {0, 0, 100, 100}, 1.5, 1, {-25, 0, 150, 100}},
        {"huge ratio is capped", {0, 0, 100, 100}, 1e300, 1, {-2147483598, 0, 4294967295u, 100}},
    };
    for (const auto& c : cases) {
        const Rect r = centered_geometry(c.monitor, c.wr, c.hr);
        EXPECT_EQ(r.x, c.expected.x) << c.label;
        EXPECT_EQ(r.y, c.expected.y) << c.label;
        EXPECT_EQ(r.width, c.expected.width) << c.label;
        EXPECT_EQ(r.height, c.expected.height) << c.label;
    }
}

}  // namespace
}  // namespace tarnwick::window_state
