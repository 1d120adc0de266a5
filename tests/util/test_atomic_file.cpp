#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/scoped_temp_dir.hpp"
#include "util/atomic_file.hpp"

namespace tarnwick::testing {
namespace {

using util::BoundedReadError;

std::string outcome(const Result<std::string, BoundedReadError>& read) {
    if (read)
        return "read " + std::to_string(read->size());
    switch (read.error().kind) {
        case BoundedReadError::Kind::System:
            return "system " + read.error().code.message();
        case BoundedReadError::Kind::NotRegularFile:
            return "not regular";
        case BoundedReadError::Kind::TooLarge:
            return "too large " + std::to_string(read.error().size);
    }
    return "?";
}

}  // namespace

TEST(BoundedRead, ReadsUpToTheLimitAndRefusesOneByteMore) {
    ScopedTempDir dir;
    const auto file = dir / "f";
    std::ofstream(file) << std::string(10, 'x');
    EXPECT_EQ(outcome(util::read_regular_file(file, 10)), "read 10");
    EXPECT_EQ(outcome(util::read_regular_file(file, 9)), "too large 10");
    std::ofstream(dir / "empty");
    EXPECT_EQ(outcome(util::read_regular_file(dir / "empty", 0)), "read 0");
    EXPECT_EQ(outcome(util::read_regular_file(dir.path(), 10)), "not regular");
    EXPECT_EQ(outcome(util::read_regular_file(dir / "missing", 10)),
              "system No such file or directory");
}

TEST(AtomicReplace, FailuresKeepTheTargetAndLeaveNoTemporaryFile) {
    ScopedTempDir dir;
    const auto file = dir / "target.json";
    ASSERT_TRUE(util::replace_file(file, "old"));
    ASSERT_TRUE(util::replace_file(file, "new"));
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
    std::filesystem::create_directory(dir / "folder");
    auto refused = util::replace_file(dir / "folder", "x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), std::errc::is_a_directory);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 2u);
}

}  // namespace tarnwick::testing
