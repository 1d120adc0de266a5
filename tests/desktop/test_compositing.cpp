/*
 * Checks the two steps of the compositing decision: gpu_present looks for a render node in a
 * directory, and draw_without_compositing combines that answer with the forced mode. Both take
 * their input as arguments, so the tests need no real GPU or environment.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "desktop/compositing.hpp"
#include "support/scoped_temp_dir.hpp"

namespace tarnwick::desktop {
namespace {

TEST(Compositing, AGpuIsARenderNode) {
    testing::ScopedTempDir dir;
    const auto dri = dir / "dri";
    EXPECT_FALSE(gpu_present(dri));  // no such directory
    std::filesystem::create_directory(dri);
    std::ofstream(dri / "card0").put('\n');
    EXPECT_FALSE(gpu_present(dri));  // a display without a render node
    std::ofstream(dri / "renderD128").put('\n');
    EXPECT_TRUE(gpu_present(dri));
}

TEST(Compositing, WithoutAGpuTheViewDrawsWithoutCompositingUnlessWebKitIsAskedFor) {
    struct Case {
        bool gpu;
        const char* forced;  // WEBKIT_FORCE_COMPOSITING_MODE, null when unset
        bool without;
    };
    // Without a GPU, an unset, empty or "0" value turns compositing off, and "1" keeps it on.
    const Case cases[] = {
        {true, nullptr, false}, {true, "0", false}, {false, nullptr, true},
        {false, "", true},      {false, "0", true}, {false, "1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.gpu ? "gpu, " : "no gpu, ") + (c.forced ? c.forced : "unset"));
        EXPECT_EQ(draw_without_compositing(c.gpu, c.forced), c.without);
    }
}

}  // namespace
}  // namespace tarnwick::desktop
