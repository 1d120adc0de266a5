/*
 * Checks that reloading a store replaces its in-memory image with the file's content, and that a
 * failed reload leaves the image as it was.
 */
#include <gtest/gtest.h>

#include <boost/json/value.hpp>
#include <fstream>

#include "lib/key_value_store.hpp"
#include "support/scoped_temp_dir.hpp"

using namespace tarnwick;

TEST(KeyValueStoreReload, ReplacesTheImageWithTheFileAndKeepsItOnAnError) {
    tarnwick::testing::ScopedTempDir dir;
    lib::KeyValueStoreService service(dir.path());
    auto store = *service.open("settings.json");
    store->set("a", json::Node::from_value(boost::json::value(1)));
    ASSERT_TRUE(store->save());

    std::ofstream(dir.path() / "settings.json") << R"({"theme":"dark"})";
    ASSERT_TRUE(store->reload());
    // The saved key "a" is gone, so reload replaces and does not merge.
    EXPECT_EQ(store->keys(), std::vector<std::string>{"theme"});
    EXPECT_FALSE(store->dirty());

    std::ofstream(dir.path() / "settings.json") << "not json";
    EXPECT_FALSE(store->reload());
    EXPECT_EQ(store->keys(), std::vector<std::string>{"theme"});

    // A missing file counts as an empty store, unlike one that cannot be parsed.
    std::filesystem::remove(dir.path() / "settings.json");
    ASSERT_TRUE(store->reload());
    EXPECT_TRUE(store->keys().empty());
}
