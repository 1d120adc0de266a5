/*
 * Converts the first two page counts of a statm file to bytes.
 */
#include "commands/memory_stats.hpp"

#include <unistd.h>

#include <cstdio>

namespace tarnwick::commands {

Result<ProcessMemory> read_process_memory() {
    return read_process_memory("/proc/self/statm");
}

Result<ProcessMemory> read_process_memory(const char* statm_path) {
    // statm: total program size and resident set, in pages.
    std::FILE* file = std::fopen(statm_path, "re");
    if (!file)
        return Err{std::string("Failed to get process memory stats")};
    unsigned long long size = 0;
    unsigned long long resident = 0;
    // Anything short of two numbers, such as an empty file, is an error.
    const int read = std::fscanf(file, "%llu %llu", &size, &resident);
    std::fclose(file);
    if (read != 2)
        return Err{std::string("Failed to get process memory stats")};
    const long page = ::sysconf(_SC_PAGESIZE);
    const auto page_size = static_cast<std::uint64_t>(page > 0 ? page : 4096);
    // The file gives total size first, the struct takes resident first. With 4096-byte pages, 250
    // resident pages give 1,024,000.
    return ProcessMemory{resident * page_size, size * page_size};
}

}  // namespace tarnwick::commands
