#pragma once
// File helpers of the store tests; their directory is the shared per-test one.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "support/scoped_temp_dir.hpp"
#include "util/atomic_file.hpp"

namespace tarnwick::testing {

using TempDirectory = ScopedTempDir;

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

/// Clears the file-operation fault hook when a test ends, however it ends.
struct FaultInjectionGuard {
    ~FaultInjectionGuard() { util::fault_injection::clear(); }
};

}  // namespace tarnwick::testing
