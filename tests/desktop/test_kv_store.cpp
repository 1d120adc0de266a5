/*
 * Checks the JSON key-value stores behind the settings files. A registry hands out one shared
 * in-memory image per file; changes stay in memory until save or save_all writes them, and reload
 * replaces the image with the file's contents. Each test works in a directory of its own.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "desktop/app_paths.hpp"
#include "desktop/kv_store.hpp"

using namespace tarnwick::desktop;
namespace fs = std::filesystem;

namespace {

class KvStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and test name keep parallel runs apart; remove_all clears what an earlier
        // run with the same id may have left.
        dir_ = fs::temp_directory_path() /
               ("tarnwick-kv-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string read(const fs::path& path) {
        std::ifstream in(path);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path dir_;
};

}  // namespace

TEST_F(KvStoreTest, TwoOpensShareOneImage) {
    KvStoreRegistry registry;
    auto first = registry.open(dir_ / "settings.json");
    // Another spelling of the same path must lead to the same image, or two writers would
    // overwrite each other's changes.
    auto second = registry.open(dir_ / "./settings.json");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->get(), second->get());
    (*first)->set("uiState", boost::json::parse(R"({"fontSize":13})"));
    EXPECT_EQ((*second)->get("uiState"), boost::json::parse(R"({"fontSize":13})"));
}

TEST_F(KvStoreTest, NothingIsWrittenUntilSavedAndASaveReloads) {
    const auto path = dir_ / "nested" / "settings.json";
    KvStoreRegistry registry;
    auto store = *registry.open(path);
    // A missing file opens as an empty store, and opening alone creates nothing.
    EXPECT_EQ(store->length(), 0u);
    EXPECT_FALSE(fs::exists(path));
    store->set("b", 2);
    store->set("a", boost::json::parse(R"([1,"x",null])"));
    store->set("n", nullptr);
    ASSERT_TRUE(store->save());
    // Saving also creates the missing "nested" directory. Keys are written in sorted order, not in
    // the order they were set.
    EXPECT_EQ(read(path),
              "{\n  \"a\": [\n    1,\n    \"x\",\n    null\n  ],\n  \"b\": 2,\n  \"n\": null\n}");

    // A new registry has to read the file, whereas the first one would hand back the image it
    // already holds.
    KvStoreRegistry fresh;
    auto again = *fresh.open(path);
    EXPECT_EQ(again->length(), 3u);
    EXPECT_TRUE(again->has("n"));
    // A stored null is a value; only a missing key yields nothing.
    EXPECT_EQ(again->get("n"), boost::json::value(nullptr));
    EXPECT_FALSE(again->get("missing"));
    EXPECT_TRUE(again->remove("b"));
    EXPECT_FALSE(again->remove("b"));
    EXPECT_EQ(again->keys(), (std::vector<std::string>{"a", "n"}));

    // Another writer changed the file: reload replaces the image.
    std::ofstream(path) << R"({"only":true})";
    // The temporary stream above closes at the end of its statement, so the new text is on disk
    // before this reads it.
    ASSERT_TRUE(again->reload());
    EXPECT_EQ(again->entries(), boost::json::parse(R"({"only":true})").as_object());
}

TEST_F(KvStoreTest, SaveAllFlushesEveryOpenStore) {
    KvStoreRegistry registry;
    auto one = *registry.open(dir_ / "one.json");
    auto two = *registry.open(dir_ / "two.json");
    one->set("k", 1);
    two->set("k", 2);
    ASSERT_TRUE(registry.save_all());
    EXPECT_EQ(boost::json::parse(read(dir_ / "one.json")), boost::json::parse(R"({"k":1})"));
    EXPECT_EQ(boost::json::parse(read(dir_ / "two.json")), boost::json::parse(R"({"k":2})"));
}

TEST_F(KvStoreTest, AFileThatIsNoJsonObjectIsAnErrorAndIsLeftAlone) {
    for (const char* content : {"not json", "[1,2]", "{\"a\":"}) {
        std::ofstream(dir_ / "bad.json") << content;
        // A registry for each round, so that no result of an earlier open can carry over.
        KvStoreRegistry registry;
        auto store = registry.open(dir_ / "bad.json");
        EXPECT_FALSE(store) << content;
        // A failed open must not replace the file with an empty store, as the user's data may
        // still be recoverable.
        EXPECT_EQ(read(dir_ / "bad.json"), content);
    }
}

TEST_F(KvStoreTest, StorePathsStayInTheDataDirectory) {
    ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    // The variable set above redirects the data directory into the test's own, so the full path
    // can be predicted.
    auto path = resolve_store_path("settings.json");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, dir_ / "co.quillmere.tarnwick" / "settings.json");
    for (const char* bad : {"", "/etc/passwd", "../settings.json", "a/../../b", "./x"})
        EXPECT_FALSE(resolve_store_path(bad)) << bad;
    EXPECT_TRUE(resolve_store_path("profiles/work.json"));
    ::unsetenv("XDG_DATA_HOME");
}
