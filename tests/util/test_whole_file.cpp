/*
 * Exercises size-limited reads and whole-file reads and writes on real files in a temporary
 * directory. Limited reads pass through outcome(), which flattens success or error into one
 * string, so a single comparison checks both the kind and its detail. Whole-file errors are
 * compared with std::errc values directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/scoped_temp_dir.hpp"
#include "util/whole_file.hpp"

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
    // The temporary stream is destroyed at the end of this statement, which flushes the ten bytes
    // before the reads below.
    std::ofstream(file) << std::string(10, 'x');
    EXPECT_EQ(outcome(util::read_regular_file(file, 10)), "read 10");
    // The limit is inclusive: 10 bytes pass at 10, while at 9 the error carries the file's size,
    // not the limit.
    EXPECT_EQ(outcome(util::read_regular_file(file, 9)), "too large 10");
    std::ofstream(dir / "empty").close();
    EXPECT_EQ(outcome(util::read_regular_file(dir / "empty", 0)), "read 0");
    EXPECT_EQ(outcome(util::read_regular_file(dir.path(), 10)), "not regular");
    EXPECT_EQ(outcome(util::read_regular_file(dir / "missing", 10)),
              "system No such file or directory");
}

TEST(WholeFile, ReadingAndWritingReportTheSystemsError) {
    ScopedTempDir tmp;
    EXPECT_EQ(util::read_whole_file(tmp.path() / "missing").error(),
              std::errc::no_such_file_or_directory);
    EXPECT_EQ(util::write_whole_file(tmp.path() / "missing/file", "x"),
              std::errc::no_such_file_or_directory);
    // False means no error here.
    ASSERT_FALSE(util::write_whole_file(tmp.path() / "file", "longer text"));
    ASSERT_FALSE(util::write_whole_file(tmp.path() / "file", "short"));  // truncates
    EXPECT_EQ(util::read_whole_file(tmp.path() / "file").value_or(""), "short");
}

}  // namespace tarnwick::testing
