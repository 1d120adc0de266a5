/*
 * Runs a table of store names through checked_store_name and compares the outcome with a flag.
 * Relative names pass, nested or not; empty, absolute and dot-component names fail, and the error
 * must repeat the name as given.
 */
#include <gtest/gtest.h>

#include "desktop/app_paths.hpp"

using namespace tarnwick::desktop;

TEST(StoreName, PagesNameOnlyFilesInsideTheDataDirectory) {
    struct Case {
        const char* name;
        bool accepted;
    };
    const Case cases[] = {
        {"settings.json", true}, {"profiles/work.json", true}, {"", false},
        {"/etc/passwd", false},  {"../settings.json", false},  {"a/../../b", false},
        {"./x", false},
    };
    for (const auto& c : cases) {
        auto checked = checked_store_name(c.name);
        EXPECT_EQ(checked.has_value(), c.accepted) << c.name;
        if (!c.accepted) {
            EXPECT_EQ(checked.error(), "Invalid store path: " + std::string(c.name));
        }
    }
}
