/*
 * Checks a follower that reads a growing log file and sends its lines into a channel. Each test
 * writes a file in a directory of its own, starts the follower through the fixture and compares
 * the texts that leave the channel. Text runs from append() through the file and the follower's
 * repeated passes to rx(). Partial lines age by the fixture's manual clock, while the real sleeps
 * just give passes time to run. What a test writes before follow() is existing content, what it
 * writes afterwards is growth, so the order of these calls decides the expected result.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ingest_support.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "server/file_source.hpp"
#include "server/line_framer.hpp"
#include "support/captured_log.hpp"
#include "util/clock.hpp"

using namespace tarnwick;
using namespace tarnwick::test;
using server::file_source::LoadExisting;
using server::file_source::start_file_source;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

class FileSource : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name together keep test processes running side by side from sharing
        // a directory.
        dir_ = fs::temp_directory_path() /
               ("tarnwick-follow-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that ended before TearDown() may have left a directory of the same name, and
        // append() would then add to its old file.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // This names the file without creating it. Tests that need an empty file to follow call
        // append("") first.
        path_ = (dir_ / "app.log").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Opening in append mode creates a missing file, so an empty text is enough to make one. The
    // stream closes on return, which puts the text in the file before the next step of the test.
    // An empty `path` stands for path_.
    void append(std::string_view text, const std::string& path = {}) {
        std::ofstream out(path.empty() ? path_ : path, std::ios::binary | std::ios::app);
        out << text;
    }

    // Makes a new channel on each call, keeps its receiver in rx_ and gives the sender to the
    // follower. A second call in one test therefore replaces the earlier receiver. The result is
    // empty when the follower refuses the path. A small `capacity` lets a test fill the channel
    // and make the follower wait.
    std::optional<server::FileSourceHandle> follow(LoadExisting load,
                                                   std::size_t capacity = runtime::kUnbounded) {
        auto [tx, rx] = runtime::make_channel<server::log_entry::LogEntry>(capacity);
        rx_.emplace(std::move(rx));
        auto handle = start_file_source(rt_, path_, std::move(tx), load, clock_);
        // The follower has taken its starting position once its first pass ran.
        std::this_thread::sleep_for(150ms);
        return handle;
    }

    // Valid only after follow(), which fills rx_; before that the optional is empty.
    server::LogReceiver& rx() { return *rx_; }

    // Declared first and so destroyed last: the receiver and the fixture's reference to the clock
    // go before the runtime does.
    runtime::Runtime rt_{{.worker_threads = 2}};
    // Held partial lines wait on this clock; it moves only when a test says.
    std::shared_ptr<util::ManualClock> clock_ = std::make_shared<util::ManualClock>();
    fs::path dir_;
    std::string path_;
    std::optional<server::LogReceiver> rx_;
};

}  // namespace

TEST_F(FileSource, WithoutLoadExistingSendsOnlyAppendedLines) {
    append("old 1\nold 2\n");
    auto handle = follow(LoadExisting::No);
    ASSERT_TRUE(handle);
    // Five lines go in and three come out: the empty one and the one of blanks yield nothing, and
    // the trailing blank, tab and carriage return are trimmed.
    append("new 1\n\n   \n  lead kept, trail gone \t\r\nnew 2\n");
    EXPECT_EQ(receive_texts(rx(), 3), (Strings{"new 1", "  lead kept, trail gone", "new 2"}));
    std::move(*handle).stop();
}

TEST_F(FileSource, WithLoadExistingSendsTheFileFirstThenAppendedLines) {
    append("one\ntwo\nthree\n");
    auto handle = follow(LoadExisting::Yes);
    ASSERT_TRUE(handle);
    // Written after the load, this line must follow the three existing ones without a gap or a
    // repeat where loading turns into following.
    append("four\n");
    EXPECT_EQ(receive_texts(rx(), 4), (Strings{"one", "two", "three", "four"}));
    std::move(*handle).stop();
}

TEST_F(FileSource, AFileOverTheLoadLimitIsFollowedFromItsEnd) {
    { std::ofstream create(path_); }
    // One byte over the limit is the smallest size that counts as too large. The hole reads as
    // zero bytes without a line feed, so if it were loaded, "after" would not arrive as a line by
    // itself.
    fs::resize_file(path_, server::file_source::kMaxInitialLoad + 1);  // sparse
    auto handle = follow(LoadExisting::Yes);
    ASSERT_TRUE(handle);
    append("after\n");
    EXPECT_EQ(receive_texts(rx(), 1), Strings{"after"});
    std::move(*handle).stop();
}

TEST_F(FileSource, APartialLastLineIsHeldUntilItsLineFeedArrives) {
    append("");
    auto handle = follow(LoadExisting::No);
    append("begin");
    // The manual clock stands still here, so the idle rule cannot hand the part on, however long
    // the real wait is.
    EXPECT_TRUE(stays_quiet(rx(), 350ms));
    append(" end\n");
    EXPECT_EQ(receive_texts(rx(), 1), Strings{"begin end"});
    std::move(*handle).stop();
}

TEST_F(FileSource, AHeldLineIsHandedOnOnceTheFileHasNotGrownFor2s) {
    append("");
    auto handle = follow(LoadExisting::No);
    append("begin");
    // Besides checking for silence, this wait lets a pass read "begin" before the clock moves.
    // Read later, the part would start its idle time at a later clock value.
    EXPECT_TRUE(stays_quiet(rx(), 250ms));
    clock_->advance(1900ms);
    EXPECT_TRUE(stays_quiet(rx(), 250ms));
    // 1900 ms plus 100 ms is exactly 2 s, and that is already enough; at 1.9 s the part was still
    // held.
    clock_->advance(100ms);
    EXPECT_EQ(receive_texts(rx(), 1), Strings{"begin"});
    // What follows the handed-on part is a line of its own.
    append(" end\n");
    EXPECT_EQ(receive_texts(rx(), 1), Strings{" end"});
    std::move(*handle).stop();
}

TEST_F(FileSource, AHeldLineIsHandedOnWhenTheFollowerStops) {
    append("");
    auto handle = follow(LoadExisting::No);
    append("whole\npartial");
    // Once "whole" is here, the bytes written with it have been read too, so "partial" is held by
    // the follower when it is stopped.
    EXPECT_EQ(receive_texts(rx(), 1), Strings{"whole"});
    EXPECT_TRUE(stays_quiet(rx(), 300ms));
    std::move(*handle).stop();
    append(" and its end\n");
    // Asks for two texts although one is expected, so a second one made from the text appended
    // after the stop would show up.
    EXPECT_EQ(receive_texts(rx(), 2), Strings{"partial"});
}

TEST_F(FileSource, AHeldLineEndsWhenTheFileIsTruncatedOrReplaced) {
    struct Case {
        const char* label;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"truncated and written again",
         [this] {
             std::ofstream rewrite(path_, std::ios::binary | std::ios::trunc);
             rewrite << "fresh\n";
         }},
        {"renamed away, a new file at the path",
         [this] {
             fs::rename(path_, dir_ / "app.log.1");
             append("fresh\n");
         }},
    };
    for (const Case& c : cases) {
        // Clears what the previous case left at the path. In the first round there is no file,
        // which fs::remove reports by its result and not by an exception.
        fs::remove(path_);
        append("");
        auto handle = follow(LoadExisting::No);
        append("partial");
        // The part must be read before the file changes, or the truncation would destroy it
        // unseen.
        EXPECT_TRUE(stays_quiet(rx(), 250ms)) << c.label;
        c.change();
        // Two entries, not "partialfresh": text held from the old content never joins the start of
        // the new.
        EXPECT_EQ(receive_texts(rx(), 2), (Strings{"partial", "fresh"})) << c.label;
        std::move(*handle).stop();
    }
}

TEST_F(FileSource, AFileWrittenInLargeChunksWithPausesDeliversEveryLineWholeOnce) {
    // Lines of many lengths, each naming itself, written in 1 MiB chunks that
    // end wherever they fall, with pauses that let passes land between them.
    std::mt19937 random(4711);
    Strings lines;
    std::string content;
    while (content.size() < 12 * (std::size_t{1} << 20)) {
        std::string line = "line " + std::to_string(lines.size()) + " ";
        // About one line in four gets up to 199,999 filler characters, the others up to 299, so
        // chunk ends fall inside long lines as well as among short ones.
        const std::size_t length = random() % 4 == 0 ? random() % 200'000 : random() % 300;
        // The number in front, a letter that changes from line to line and the final dot make a
        // lost, repeated, mixed or cut line differ from its expected text.
        line.append(length, static_cast<char>('a' + lines.size() % 26));
        line += '.';
        content += line + "\n";
        lines.push_back(std::move(line));
    }
    append("");
    auto handle = follow(LoadExisting::No);
    // From here on the generator belongs to this thread alone, so it needs no lock; `content` is
    // not changed while the thread runs.
    std::thread writer([&] {
        std::ofstream out(path_, std::ios::binary | std::ios::app);
        constexpr std::size_t kChunk = std::size_t{1} << 20;
        for (std::size_t at = 0; at < content.size(); at += kChunk) {
            out.write(content.data() + at,
                      static_cast<std::streamsize>(std::min(kChunk, content.size() - at)));
            // Without the flush, part of a chunk could stay in the stream's buffer during the
            // pause, and a pass would not see it.
            out.flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 250));
        }
    });
    const Strings got = receive_texts(rx(), lines.size(), 60s);
    // Joined before the first ASSERT, which returns from the test on failure: destroying a thread
    // that is still joinable ends the whole process.
    writer.join();
    ASSERT_EQ(got.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        ASSERT_EQ(got[i], lines[i]) << "line " << i;
    EXPECT_TRUE(stays_quiet(rx(), 300ms));
    std::move(*handle).stop();
}

TEST_F(FileSource, AnInvalidUtf8LineIsLostAndTheNextLinesArrive) {
    append("");
    auto handle = follow(LoadExisting::No);
    // The byte FF never occurs in UTF-8. It costs the line it stands in, not the lines around it.
    append("good\nbad \xff\nafter\n");
    EXPECT_EQ(receive_texts(rx(), 2), (Strings{"good", "after"}));
    std::move(*handle).stop();
}

// A file in another encoding fails on every line: one pass reads past all of
// them, and the log says so once, then once a minute with the count.
TEST_F(FileSource, LinesThatAreNotUtf8AreLeftOutInOnePassAndReportedOnceAMinute) {
    tarnwick::testing::CapturedLog log;
    const std::string_view not_utf8 = "stream did not contain valid UTF-8";
    append("");
    auto handle = follow(LoadExisting::No);
    std::string text;
    Strings expected;
    for (int i = 0; i < 500; ++i) {
        // E9 opens a three-byte sequence in UTF-8, but a blank follows, so the line is invalid.
        // Good lines in between show that reading goes on after each failure.
        text += "caf\xe9 " + std::to_string(i) + "\n";
        text += "good " + std::to_string(i) + "\n";
        expected.push_back("good " + std::to_string(i));
    }
    append(text);
    // 500 passes of 100 ms each, one per bad line, would take 50 s.
    EXPECT_EQ(receive_texts(rx(), 500, 10000ms), expected);
    EXPECT_EQ(log.count(not_utf8), 1U);

    append("caf\xe9 again\nlast\n");
    EXPECT_EQ(receive_texts(rx(), 1), Strings{"last"});
    // The clock has not moved since the first report, so this further failure is counted without a
    // message of its own.
    EXPECT_EQ(log.count(not_utf8), 1U);

    // Time alone is not expected to log anything here; the next bad line, after a full minute on
    // the clock, brings the second report.
    clock_->advance(60s);
    append("caf\xe9 later\nlater\n");
    EXPECT_EQ(receive_texts(rx(), 1), Strings{"later"});
    EXPECT_EQ(log.count(not_utf8), 2U);
    EXPECT_EQ(log.count("more failures since the last report)"), 1U);
    std::move(*handle).stop();
}

// The file holds what the tabs have not taken yet: a writer far ahead of
// them is read only as fast as they take lines, whole and in order.
TEST_F(FileSource, AWriterAheadOfTheReceiverIsReadAsFastAsItTakesLines) {
    constexpr std::size_t kCapacity = 256;
    constexpr int kLines = 20000;
    std::string text;
    for (int i = 0; i < kLines / 2; ++i)
        text += "existing " + std::to_string(i) + "\n";
    append(text);
    auto handle = follow(LoadExisting::Yes, kCapacity);
    text.clear();
    for (int i = 0; i < kLines / 2; ++i)
        text += "appended " + std::to_string(i) + "\n";
    // With nobody reading and room for 256 entries, the follower is still busy with the 10,000
    // existing lines when this text lands behind them.
    append(text);
    std::this_thread::sleep_for(500ms);
    EXPECT_LE(rx().size(), kCapacity);

    Strings got = receive_texts(rx(), kLines, 60000ms);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kLines));
    for (int i = 0; i < kLines / 2; ++i) {
        ASSERT_EQ(got[i], "existing " + std::to_string(i));
        // The appended half starts at index 10,000, so this also shows that no existing line was
        // overtaken.
        ASSERT_EQ(got[kLines / 2 + i], "appended " + std::to_string(i));
    }
    std::move(*handle).stop();
}

TEST_F(FileSource, StopEndsAFollowerThatWaitsForRoom) {
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += "line " + std::to_string(i) + "\n";
    append(text);
    // Four entries fill the channel, and by the time follow() returns the follower is waiting to
    // send one of the others.
    auto handle = follow(LoadExisting::Yes, 4);
    std::move(*handle).stop();
    // What was queued before the stop, then the end of the follower.
    server::log_entry::LogEntry entry;
    std::size_t queued = 0;
    runtime::ReceiveStatus status;
    while ((status = rx().receive_for(entry, 2000ms)) == runtime::ReceiveStatus::Item)
        ++queued;
    // Disconnected, unlike a timeout, means the sender is gone: the follower ended even though
    // nobody had made room for it.
    EXPECT_EQ(status, runtime::ReceiveStatus::Disconnected);
    EXPECT_LE(queued, 4U);
}

TEST_F(FileSource, MissingPathOrAnythingButARegularFileGivesNoHandleAtOnce) {
    const std::string fifo = (dir_ / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* label;
        std::string path;
    };
    const Case cases[] = {
        {"missing", (dir_ / "missing.log").string()},
        {"directory", dir_.string()},
        {"FIFO, which would wait for a writer", fifo},
        {"endless device", "/dev/zero"},
    };
    for (const Case& c : cases) {
        auto [tx, rx] = runtime::make_channel<server::log_entry::LogEntry>();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(start_file_source(rt_, c.path, std::move(tx), LoadExisting::Yes)) << c.label;
        // Opening a FIFO for reading normally blocks until a writer comes, and reading /dev/zero
        // never reaches an end. The time limit catches a start that tries either.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << c.label;
    }
}

TEST_F(FileSource, AFifoPutAtThePathIsNeverOpenedToWaitAndTheNextFileIsFollowed) {
    append("");
    auto handle = follow(LoadExisting::No);
    ASSERT_TRUE(handle);
    fs::rename(path_, dir_ / "app.log.1");
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    // Passes look at the FIFO and leave it: both workers stay free.
    std::this_thread::sleep_for(300ms);
    auto on_runtime = runtime::spawn(rt_, "probe", []() -> runtime::Task<void> { co_return; });
    // An empty coroutine finishes only if a worker runs it, so this fails when both workers are
    // stuck opening the FIFO.
    EXPECT_TRUE(eventually([&] { return on_runtime.is_finished(); }));
    // The FIFO has to go first: append() would block opening it for writing, as nothing reads from
    // it.
    fs::remove(path_);
    append("in the next file\n");
    EXPECT_EQ(receive_texts(rx(), 1), Strings{"in the next file"});
    std::move(*handle).stop();
}

TEST_F(FileSource, ALineLongerThanTheLargestLineArrivesInPiecesOfIt) {
    constexpr std::size_t kCap = server::kMaxLineBytes;
    // Two-byte characters across the cut: each piece ends on a boundary.
    const std::string long_line = std::string(kCap - 1, 'x') + "\xC3\xA9" + std::string(kCap, 'y');
    append(long_line + "\nafter\n");
    auto handle = follow(LoadExisting::Yes);
    ASSERT_TRUE(handle);
    const auto texts = receive_texts(rx(), 4);
    ASSERT_EQ(texts.size(), 4u);
    // The two-byte character would end at kCap + 1, so the first piece stops one byte short of the
    // cap. The second holds those 2 bytes and kCap - 2 of the y's, which leaves "yy" for the
    // third.
    EXPECT_EQ(texts[0], std::string(kCap - 1, 'x'));
    EXPECT_EQ(texts[1], "\xC3\xA9" + std::string(kCap - 2, 'y'));
    EXPECT_EQ(texts[2], "yy");
    EXPECT_EQ(texts[3], "after");
    std::move(*handle).stop();
}

TEST_F(FileSource, ATruncatedFileIsReadAgainFromItsStart) {
    append("a fairly long first line\n");
    auto handle = follow(LoadExisting::Yes);
    EXPECT_EQ(receive_texts(rx(), 1), Strings{"a fairly long first line"});
    {
        std::ofstream truncate(path_, std::ios::binary | std::ios::trunc);
        // The new content is 6 bytes against 25 already read, so the file is now shorter than the
        // follower's position in it.
        truncate << "short\n";
    }
    EXPECT_EQ(receive_texts(rx(), 1), Strings{"short"});
    std::move(*handle).stop();
}

TEST_F(FileSource, ATruncatedFileWrittenPastItsOldEndWithinOnePassLosesNothing) {
    std::string old_content;
    for (int i = 0; i < 300; ++i)
        old_content += "old line " + std::to_string(i) + "\n";
    append(old_content);
    auto handle = follow(LoadExisting::Yes);
    // Having all 300 lines means the follower stands at the end of the old content when the
    // rewrite comes.
    ASSERT_EQ(receive_texts(rx(), 300).size(), 300u);
    // Cut and written again at once, longer than before: by its size alone
    // the file only grew.
    Strings fresh;
    std::string new_content;
    for (int i = 0; i < 300; ++i) {
        fresh.push_back("a new and longer line number " + std::to_string(i));
        new_content += fresh.back() + "\n";
    }
    {
        // Each new line is 20 bytes longer than its old counterpart, 6000 bytes in all. A follower
        // going on from its old position would miss the beginning and start inside a line.
        std::ofstream rewrite(path_, std::ios::binary | std::ios::trunc);
        rewrite << new_content;
    }
    EXPECT_EQ(receive_texts(rx(), 300), fresh);
    EXPECT_TRUE(stays_quiet(rx(), 300ms));
    std::move(*handle).stop();
}

TEST_F(FileSource, ARenamedFileIsFinishedAndTheNewFileAtThePathFollowed) {
    append("");
    auto handle = follow(LoadExisting::No);
    append("before rename\n");
    EXPECT_EQ(receive_texts(rx(), 1), Strings{"before rename"});
    fs::rename(path_, dir_ / "app.log.1");
    // Written under the new name, this line is reached only if the follower stays with the file it
    // had open until that is read to its end.
    append("last of the old file\n", (dir_ / "app.log.1").string());
    std::this_thread::sleep_for(20ms);
    // Nothing exists at the path after the rename, so this append creates a second file there.
    append("first of the new file\n");
    EXPECT_EQ(receive_texts(rx(), 2), (Strings{"last of the old file", "first of the new file"}));
    append("second of the new file\n");
    EXPECT_EQ(receive_texts(rx(), 1), Strings{"second of the new file"});
    std::move(*handle).stop();
}

TEST_F(FileSource, NothingIsSentAfterStop) {
    append("");
    auto handle = follow(LoadExisting::No);
    append("before\n");
    EXPECT_EQ(receive_texts(rx(), 1), Strings{"before"});
    std::move(*handle).stop();
    append("after\n");
    server::log_entry::LogEntry entry;
    // The follower ends, taking its sender with it, and never reads "after".
    EXPECT_EQ(rx().receive_for(entry, 2000ms), runtime::ReceiveStatus::Disconnected);
}
