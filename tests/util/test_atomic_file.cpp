/*
 * Checks that replacing a file is all or nothing. The tests put known content in the target, make
 * a write fail, and then look at the reported error, the target's content and the number of
 * directory entries, which betrays a leftover temporary. This is done for the one-call function
 * and for the writer that takes pieces, where finish comes before commit. The injected fault
 * outlives the call that arms it, so it is cleared after each attempt.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/scoped_temp_dir.hpp"
#include "util/atomic_file.hpp"
#include "util/whole_file.hpp"

using namespace tarnwick;
using tarnwick::testing::ScopedTempDir;

namespace {

// Clears the fault on every way out of a test, including the early return of a failed ASSERT, so
// it cannot spill into the next test.
struct FaultGuard {
    ~FaultGuard() { util::fault_injection::clear(); }
};

// Counts direct entries only; the iterator skips "." and "..", so a directory with just the target
// gives 1.
std::size_t entries_in(const std::filesystem::path& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir))
        ++n;
    return n;
}

TEST(AtomicFile, UniqueTemporariesAreRemovedAfterEveryFailedStep) {
    FaultGuard guard;
    ScopedTempDir tmp;
    const auto file = tmp.path() / "state.json";
    ASSERT_TRUE(util::write_file_atomically(file, "old"));
    struct Case {
        const char* label;
        int failing_operation;
        util::AtomicWriteStep step;
        bool names_target;
    };
    // Operations are numbered from 0 in the order they run. Writing and syncing report the same
    // step, and only a failed rename carries the target's path in its error.
    const Case cases[] = {
        {"opening", 0, util::AtomicWriteStep::CreateTemporary, false},
        {"writing", 1, util::AtomicWriteStep::WriteTemporary, false},
        {"syncing", 2, util::AtomicWriteStep::WriteTemporary, false},
        {"renaming", 3, util::AtomicWriteStep::MoveTemporary, true},
    };
    for (const Case& c : cases) {
        util::fault_injection::fail_operation(c.failing_operation);
        auto written = util::write_file_atomically(file, "new");
        util::fault_injection::clear();
        ASSERT_FALSE(written) << c.label;
        EXPECT_EQ(written.error().step, c.step) << c.label;
        EXPECT_EQ(written.error().path == file, c.names_target) << c.label;
        EXPECT_EQ(written.error().text(), "Input/output error") << c.label;
        EXPECT_EQ(util::read_whole_file(file).value_or(""), "old") << c.label;
        EXPECT_EQ(entries_in(tmp.path()), 1u) << c.label;  // no temporary is left
    }
}

TEST(AtomicFile, AMissingDirectoryFailsOrIsCreatedAsAsked) {
    ScopedTempDir tmp;
    const auto file = tmp.path() / "absent/deeper/state.json";
    auto refused = util::write_file_atomically(file, "x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().step, util::AtomicWriteStep::CreateTemporary);
    EXPECT_EQ(refused.error().text(), "No such file or directory");

    // The same path that was just refused now works, because the two absent directories are
    // created first.
    ASSERT_TRUE(util::write_file_atomically(
        file, "x", {util::TemporaryName::StemTmp, util::MissingParents::Create}));
    EXPECT_EQ(util::read_whole_file(file).value_or(""), "x");
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "absent/deeper/state.tmp"));
}

// A download or a copy: the pieces reach the target only at the commit, and
// every step that fails, or a writer dropped unfinished, leaves the old
// target and no temporary file.
TEST(AtomicFileWriter, PiecesReplaceTheTargetOnlyAtTheCommit) {
    FaultGuard guard;
    ScopedTempDir tmp;
    const auto file = tmp.path() / "package";
    ASSERT_TRUE(util::write_file_atomically(file, "old"));
    // Each TRY returns the first error from the lambda, which also destroys the writer, so the
    // checks after run() see what its destructor left behind.
    const auto run = [&]() -> Result<void, util::AtomicWriteError> {
        TARNWICK_TRY_ASSIGN(auto writer, util::AtomicFileWriter::create(file));
        TARNWICK_TRY(writer.write("ne"));
        // An empty piece still counts as an operation. If it were skipped, there would be six
        // operations and n = 6 would find nothing to fail.
        TARNWICK_TRY(writer.write(""));
        TARNWICK_TRY(writer.write("w"));
        TARNWICK_TRY(writer.set_mode(0640));
        TARNWICK_TRY(writer.finish());
        // Complete and durable, not yet in place: a check may read it here.
        EXPECT_EQ(util::read_whole_file(writer.temporary_path()).value_or(""), "new");
        EXPECT_EQ(util::read_whole_file(file).value_or(""), "old");
        return writer.commit();
    };
    // open, three writes, the mode, the sync, the rename
    const util::AtomicWriteStep steps[] = {
        util::AtomicWriteStep::CreateTemporary, util::AtomicWriteStep::WriteTemporary,
        util::AtomicWriteStep::WriteTemporary,  util::AtomicWriteStep::WriteTemporary,
        util::AtomicWriteStep::WriteTemporary,  util::AtomicWriteStep::WriteTemporary,
        util::AtomicWriteStep::MoveTemporary};
    // The target must still read "old" after each round, so all the failing rounds come before the
    // first successful run.
    for (int n = 0; n < 7; ++n) {
        util::fault_injection::fail_operation(n);
        auto written = run();
        util::fault_injection::clear();
        ASSERT_FALSE(written) << n;
        EXPECT_EQ(written.error().step, steps[n]) << n;
        EXPECT_EQ(util::read_whole_file(file).value_or(""), "old") << n;
        EXPECT_EQ(entries_in(tmp.path()), 1u) << n;
    }
    ASSERT_TRUE(run());
    EXPECT_EQ(util::read_whole_file(file).value_or(""), "new");
    // The mode is set on the temporary and arrives with the rename. The mask leaves out the set-id
    // and sticky bits.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0640));
    EXPECT_EQ(entries_in(tmp.path()), 1u);

    {
        // The inner scope ends without finish or commit, so the destructor has to remove the
        // temporary before the entries are counted below.
        auto dropped = util::AtomicFileWriter::create(file);
        ASSERT_TRUE(dropped);
        ASSERT_TRUE(dropped->write("half"));
    }
    EXPECT_EQ(util::read_whole_file(file).value_or(""), "new");
    EXPECT_EQ(entries_in(tmp.path()), 1u);
}

TEST(AtomicReplace, FailuresKeepTheTargetAndLeaveNoTemporaryFile) {
    ScopedTempDir dir;
    const auto file = dir / "target.json";
    ASSERT_TRUE(util::write_file_atomically(file, "old"));
    ASSERT_TRUE(util::write_file_atomically(file, "new"));
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
    std::filesystem::create_directory(dir / "folder");
    // A regular file cannot be renamed over a directory, even an empty one.
    auto refused = util::write_file_atomically(dir / "folder", "x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, std::errc::is_a_directory);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    // The two entries are target.json and folder; a temporary left by the refused write would be a
    // third.
    EXPECT_EQ(entries, 2u);
}

}  // namespace
