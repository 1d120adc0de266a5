/*
 * Checks the process memory reader twice: on the running process, where just plausible bounds can
 * be tested, and on small files with known content, where the result is exact. Unreadable input
 * must give an error, since zeros would look like a real measurement.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "commands/memory_stats.hpp"

namespace tarnwick::commands {
namespace {

TEST(ProcessMemoryStats, ResidentAndVirtualAreNonZero) {
    const auto memory = read_process_memory();
    ASSERT_TRUE(memory);
    EXPECT_GT(memory->physical_mem, 0u);
    EXPECT_GE(memory->virtual_mem, memory->physical_mem);
    EXPECT_EQ(json::write_text(ProcessMemory{1, 2}), R"({"physical_mem":1,"virtual_mem":2})");
}

TEST(ProcessMemoryStats, AFigureThatCannotBeReadIsAnErrorNotZeros) {
    // The process id in the name keeps test runs going on at the same time apart.
    const auto dir =
        std::filesystem::temp_directory_path() / ("tarnwick-statm-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const long page = ::sysconf(_SC_PAGESIZE);
    // The first figure is the virtual size and the second the resident size, both in pages. With
    // 4096-byte pages, "10 3 ..." gives 40960 virtual and 12288 physical bytes.
    const struct {
        const char* label;
        const char* content;  // none: no file
        std::optional<ProcessMemory> expected;
    } cases[] = {
        {"no file", nullptr, std::nullopt},
        {"empty", "", std::nullopt},
        {"one figure", "10\n", std::nullopt},
        {"not numbers", "a b c\n", std::nullopt},
        {"two figures", "10 3 2 1 0 5 0\n",
         ProcessMemory{3 * static_cast<std::uint64_t>(page),
                       10 * static_cast<std::uint64_t>(page)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto path = dir / "statm";
        // Clears the previous case's file, so that "no file" holds whatever the order of the
        // table.
        std::filesystem::remove(path);
        if (c.content)
            std::ofstream(path) << c.content;
        const auto memory = read_process_memory(path.c_str());
        if (!c.expected) {
            ASSERT_FALSE(memory);
            EXPECT_EQ(memory.error(), "Failed to get process memory stats");
        } else {
            ASSERT_TRUE(memory);
            EXPECT_EQ(memory->physical_mem, c.expected->physical_mem);
            EXPECT_EQ(memory->virtual_mem, c.expected->virtual_mem);
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarnwick::commands
