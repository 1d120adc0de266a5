#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tarnwick::commands
