#pragma once
// The process's resident and virtual memory, read from /proc.

#include <cstdint>

#include "util/record.hpp"
#include "util/result.hpp"

namespace tarnwick::commands {

struct ProcessMemory {
    std::uint64_t physical_mem = 0;
    std::uint64_t virtual_mem = 0;
};

/// Bytes; "Failed to get process memory stats" when /proc/self/statm
/// cannot be read.
Result<ProcessMemory> read_process_memory();
/// The same from a file in the form of /proc/self/statm.
Result<ProcessMemory> read_process_memory(const char* statm_path);

}  // namespace tarnwick::commands

namespace tarnwick::json {

template <>
struct Record<commands::ProcessMemory> {
    using M = commands::ProcessMemory;
    static constexpr std::string_view name = "ProcessMemory";
    static constexpr auto fields = std::make_tuple(field("physical_mem", &M::physical_mem),
                                                   field("virtual_mem", &M::virtual_mem));
};

}  // namespace tarnwick::json
