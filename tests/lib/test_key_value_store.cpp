/*
 * Checks that a key-value store service hands out one shared in-memory image per file, that
 * changes stay in memory until they are saved, and how missing directories and unparsable files
 * are treated. A last test covers the process memory figures and their JSON form.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "lib/key_value_store.hpp"
#include "lib/memory_stats.hpp"
#include "support/scoped_temp_dir.hpp"
#include "util/atomic_file.hpp"

namespace tarnwick::lib {
namespace {

using testing::ScopedTempDir;

TEST(KeyValueStore, TwoOpensShareOneImage) {
    ScopedTempDir dir;
    KeyValueStoreService service{Result<std::filesystem::path>(dir.path())};
    auto a = service.open("settings.json");
    // The relative name is resolved against the service's directory, so it meets the absolute path
    // in the same store object.
    auto b = service.open(dir / "settings.json");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->get(), b->get());
    (*a)->set("k", *json::parse_node("[1]"));
    EXPECT_TRUE((*b)->get("k"));
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.json"));
}

TEST(KeyValueStore, SaveWritesPrettyObjectAndReloads) {
    ScopedTempDir dir;
    {
        // Nothing here creates "sub", so save has to make the directory.
        KeyValueStoreService service{Result<std::filesystem::path>(dir / "sub")};
        auto store = service.open("s.json");
        ASSERT_TRUE(store);
        (*store)->set("b", *json::parse_node(R"({"z":1,"a":null})"));
        (*store)->set("a", *json::parse_node("true"));
        ASSERT_TRUE((*store)->save());
    }
    // The keys were set in the order b, a and z, a, and come out sorted at both levels.
    EXPECT_EQ(util::read_whole_file(dir / "sub" / "s.json").value_or(""),
              "{\n  \"a\": true,\n  \"b\": {\n    \"a\": null,\n    \"z\": 1\n  }\n}");
    // A new service has no image in memory yet, so the keys must come from the file.
    KeyValueStoreService again{Result<std::filesystem::path>(dir / "sub")};
    auto store = again.open("s.json");
    ASSERT_TRUE(store);
    EXPECT_EQ((*store)->keys(), (std::vector<std::string>{"a", "b"}));
}

TEST(KeyValueStore, UnreadableFilesOpenEmptyAndAreNotReplacedAtExit) {
    ScopedTempDir dir;
    std::ofstream(dir / "bad.json") << "{not json";
    KeyValueStoreService service{Result<std::filesystem::path>(dir.path())};
    auto store = service.open("bad.json");
    ASSERT_TRUE(store);
    EXPECT_TRUE((*store)->keys().empty());
    // The store opened empty but was never changed, so saving everything must leave the file's
    // bytes alone.
    service.save_all();
    EXPECT_EQ(util::read_whole_file(dir / "bad.json").value_or(""), "{not json");
}

TEST(KeyValueStore, RelativePathWithoutDataDirectoryFails) {
    // The missing data directory is reported only when a relative path needs it; an absolute path
    // still opens.
    KeyValueStoreService service{Result<std::filesystem::path>(Err{std::string("no home")})};
    EXPECT_EQ(service.open("settings.json").error(), "no home");
    EXPECT_TRUE(service.open("/tmp/tarnwick-absolute-never-written.json"));
}

TEST(ProcessMemoryStats, ResidentAndVirtualAreNonZero) {
    const auto memory = read_process_memory();
    ASSERT_TRUE(memory);
    EXPECT_GT(memory->physical_mem, 0u);
    EXPECT_GE(memory->virtual_mem, memory->physical_mem);
    EXPECT_EQ(json::write_text(ProcessMemory{1, 2}), R"({"physical_mem":1,"virtual_mem":2})");
}

}  // namespace
}  // namespace tarnwick::lib
