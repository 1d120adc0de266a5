/*
 * Tests how log entries become stamped lines and how a LogWriter holds lines back, writes them out
 * and copes with files that move, vanish or refuse data. Entries go in through write_log;
 * configure chooses the file and also writes out what is still held, so the tests use a repeated
 * configure as their flush. The results are read back by path from a directory of the test's own.
 * The failure tests add a manual clock and a captured program log, set up before configure, so
 * that the one-minute reporting limit is checked without waiting.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "log_writer.hpp"
#include "runtime/runtime.hpp"
#include "server/ingest_support.hpp"
#include "support/captured_log.hpp"
#include "util/clock.hpp"
#include "util/unique_fd.hpp"

using namespace tarnwick;
using namespace tarnwick::log_writer;
using namespace std::chrono_literals;
namespace le = tarnwick::server::log_entry;
namespace fs = std::filesystem;

namespace {

class LogWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep runs that share the temporary directory apart.
        dir_ = fs::temp_directory_path() /
               ("tarnwick-pipe-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const char* name) const { return (dir_ / name).string(); }

    // A file that does not exist reads as empty text, because the failed stream yields no
    // characters. lines_in then returns 0, the same as for a file whose lines are still held back.
    static std::string read(const std::string& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Counts line ends, so a multiline entry would count once per line it is written on. The tests
    // that count use single-line raw entries.
    static std::size_t lines_in(const std::string& p) {
        const auto text = read(p);
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }

    fs::path dir_;
};

le::LogEntry raw(std::string text) {
    return le::LogEntry(le::Raw{std::move(text)});
}

/// Sets a fixed local zone for the test's lifetime.
struct FixedZone {
    // POSIX TZ text has its sign turned round: XST-05:30 is a zone 5 hours 30 minutes ahead of
    // UTC. The variable belongs to the whole process, so the old value is copied before setenv can
    // overwrite it, and tzset makes the C library take up the new one.
    explicit FixedZone(const char* tz) {
        if (const char* old = std::getenv("TZ"))
            saved = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~FixedZone() {
        // A TZ that was unset has to be removed again, since an empty value is not the same as
        // none. Without the tzset that follows, later tests could keep the fixed zone.
        if (saved) {
            ::setenv("TZ", saved->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    std::optional<std::string> saved;
};

}  // namespace

TEST(LogWriterFormat, WritesEachKindWithALocalTimeStamp) {
    FixedZone zone("XST-05:30");
    // 2025-03-01 08:35:09.042 UTC is 14:05:09.042 at +05:30.
    const auto at = std::chrono::sys_days{std::chrono::year{2025} / 3 / 1} + 8h + 35min + 9s + 42ms;
    const std::string stamp = "[2025-03-01 14:05:09.042] ";
    // The keys go in as b, a and must come out as a, b. The Json entry's own text, raw, does not
    // appear in the line.
    boost::json::object object{{"b", 1}, {"a", "x y"}};
    struct Case {
        const char* label;
        le::LogEntry entry;
        std::string line;
    };
    // The second line of a multiline entry gets four spaces instead of a stamp. The names nginx
    // and java go in brackets after the stamp, and the structured entry's 0.5 stays out of the
    // line.
    const Case cases[] = {
        {"raw", raw("hello"), stamp + "hello\n"},
        {"plain", le::LogEntry(le::Plain{"plain text"}), stamp + "plain text\n"},
        {"json compact with sorted keys", le::LogEntry(le::Json{"raw", boost::json::value(object)}),
         stamp + R"({"a":"x y","b":1})" + "\n"},
        {"structured", le::LogEntry(le::Structured{"GET /", "nginx", {}, 0.5f}),
         stamp + "[nginx] GET /\n"},
        {"multiline without format", le::LogEntry(le::Multiline{{"a", "b"}, std::nullopt}),
         stamp + "a\n    b\n"},
        {"multiline with format", le::LogEntry(le::Multiline{{"a", "b"}, "java"}),
         stamp + "[java] a\n    b\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_line(c.entry, at), c.line) << c.label;
}

TEST_F(LogWriterTest, ANewWriterIgnoresEntriesAndCreatesNothing) {
    LogWriter writer;
    // Success here means there was nothing to do: before a configure call entries are dropped, and
    // the caller need not ask enabled() first.
    EXPECT_TRUE(writer.write_log(raw("x")));
    EXPECT_FALSE(writer.enabled());
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(LogWriterTest, AppendsAfterExistingContent) {
    const auto file = path("pipe.log");
    {
        std::ofstream out(file);
        out << "kept\n";
    }
    {
        // One line is below the flush limit, so the writer gets a scope of its own: its destructor
        // puts the line into the file before the read.
        LogWriter writer;
        ASSERT_TRUE(writer.configure(Piping::Enabled, file));
        ASSERT_TRUE(writer.write_log(raw("new")));
    }  // released: written out
    const auto text = read(file);
    EXPECT_EQ(text.rfind("kept\n[", 0), 0u) << text;
    EXPECT_NE(text.find("] new\n"), std::string::npos) << text;
}

TEST_F(LogWriterTest, FlushesEveryHundredLinesOrAfterAHundredMilliseconds) {
    const auto file = path("pipe.log");
    LogWriter writer;
    ASSERT_TRUE(writer.configure(Piping::Enabled, file));
    // 99 lines stay in memory while the file is still empty. The hundredth write reaches the
    // limit, and the file jumps from 0 to 100 lines.
    for (int i = 0; i < 99; ++i)
        ASSERT_TRUE(writer.write_log(raw("line")));
    EXPECT_EQ(lines_in(file), 0u);
    ASSERT_TRUE(writer.write_log(raw("line")));
    EXPECT_EQ(lines_in(file), 100u);

    // 120 ms is past the 100 ms limit, so the single late line is written out by its own write_log
    // call. This writer has no runtime, so the limit takes effect when a line arrives.
    std::this_thread::sleep_for(120ms);
    ASSERT_TRUE(writer.write_log(raw("late")));
    EXPECT_EQ(lines_in(file), 101u);
}

TEST_F(LogWriterTest, WithARuntimeTheEndOfABurstReachesTheFileWithoutAnotherLine) {
    runtime::Runtime rt({.worker_threads = 2});
    const auto file = path("pipe.log");
    LogWriter writer(rt);
    ASSERT_TRUE(writer.configure(Piping::Enabled, file));
    ASSERT_TRUE(writer.write_log(raw("only")));
    // Still held right after the write. The line reaches the file later, which is why the next
    // check polls for up to two seconds instead of reading once.
    EXPECT_EQ(lines_in(file), 0u);
    EXPECT_TRUE(test::eventually([&] { return lines_in(file) == 1; }, 2000ms));
}

TEST_F(LogWriterTest, DisablingWritesOutAndClosesAndAnEmptyPathDisables) {
    const auto file = path("pipe.log");
    LogWriter writer;
    ASSERT_TRUE(writer.configure(Piping::Enabled, file));
    ASSERT_TRUE(writer.write_log(raw("pending")));
    // Disabled closes the file even though a path is given. The held line goes out first, and
    // later entries are accepted and dropped.
    ASSERT_TRUE(writer.configure(Piping::Disabled, file));
    EXPECT_EQ(lines_in(file), 1u);
    ASSERT_TRUE(writer.write_log(raw("ignored")));

    ASSERT_TRUE(writer.configure(Piping::Enabled, file));
    ASSERT_TRUE(writer.write_log(raw("pending too")));
    // An empty path with Enabled also writes out and closes. enabled() reports the requested
    // setting rather than an open file, so it stays true while entries are dropped.
    ASSERT_TRUE(writer.configure(Piping::Enabled, ""));
    EXPECT_TRUE(writer.enabled());
    ASSERT_TRUE(writer.write_log(raw("ignored too")));
    EXPECT_EQ(lines_in(file), 2u);
}

TEST_F(LogWriterTest, AFailedOpenKeepsThePreviousFileAndSwitchingWritesOutFirst) {
    const auto first = path("first.log");
    const auto second = path("second.log");
    LogWriter writer;
    ASSERT_TRUE(writer.configure(Piping::Enabled, first));
    ASSERT_TRUE(writer.write_log(raw("one")));
    // The directory does not exist, so the open fails with ENOENT, which is error 2. The writer
    // must not have given up first.log by then: both one and two are expected there.
    auto failed = writer.configure(Piping::Enabled, path("missing/dir.log"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Failed to open log file: No such file or directory (os error 2)");
    ASSERT_TRUE(writer.write_log(raw("two")));
    ASSERT_TRUE(writer.configure(Piping::Enabled, second));
    EXPECT_EQ(lines_in(first), 2u);
    ASSERT_TRUE(writer.write_log(raw("three")));
    ASSERT_TRUE(writer.configure(Piping::Disabled, ""));
    EXPECT_EQ(lines_in(second), 1u);
}

TEST_F(LogWriterTest, AFileMovedAwayOrDeletedIsOpenedAgainAtItsPath) {
    const auto file = path("pipe.log");
    LogWriter writer;
    ASSERT_TRUE(writer.configure(Piping::Enabled, file));
    ASSERT_TRUE(writer.write_log(raw("before")));
    ASSERT_TRUE(writer.configure(Piping::Enabled, file));  // written out
    fs::rename(file, path("pipe.log.1"));
    // The open descriptor still refers to the renamed file, so writing through it would put this
    // line into pipe.log.1. The writer has to notice that the path no longer leads to its file and
    // open the path again.
    ASSERT_TRUE(writer.write_log(raw("after move")));
    ASSERT_TRUE(writer.configure(Piping::Enabled, file));
    EXPECT_EQ(lines_in(path("pipe.log.1")), 1u);
    EXPECT_NE(read(file).find("] after move\n"), std::string::npos) << read(file);

    // Held lines written out after the move land in the new file too.
    ASSERT_TRUE(writer.write_log(raw("held")));
    fs::remove(file);
    // Closing still has to write the held line, and with the file deleted that means creating it
    // again. The new file has one line because after move went with the deleted one.
    ASSERT_TRUE(writer.configure(Piping::Disabled, ""));
    EXPECT_EQ(lines_in(file), 1u);
    EXPECT_NE(read(file).find("] held\n"), std::string::npos);
}

TEST_F(LogWriterTest, WhenThePathCannotBeOpenedAgainTheMovedFileKeepsTheLines) {
    const auto sub = dir_ / "sub";
    fs::create_directories(sub);
    const auto file = (sub / "pipe.log").string();
    LogWriter writer;
    ASSERT_TRUE(writer.configure(Piping::Enabled, file));
    const auto moved = path("moved.log");
    fs::rename(file, moved);
    // The rename left sub empty, so it can be removed. Without it the path cannot be created
    // again, and the descriptor on moved.log is the one place left for the line.
    fs::remove(sub);
    ASSERT_TRUE(writer.write_log(raw("kept")));
    ASSERT_TRUE(writer.configure(Piping::Disabled, ""));
    EXPECT_NE(read(moved).find("] kept\n"), std::string::npos);
}

using tarnwick::testing::CapturedLog;

TEST_F(LogWriterTest, AFileThatRefusesLinesIsReportedOnceAMinuteWithTheCountSince) {
    // Time stands still until advance is called, so the thousand writes fall within one reporting
    // minute however long they take.
    auto clock = std::make_shared<util::ManualClock>();
    CapturedLog log;
    LogWriter writer;
    writer.report_failures_as("Failed to pipe log for tab t1", clock);
    // On Linux this device opens normally and refuses writes with ENOSPC, error 28. So configure
    // succeeds and the failure shows up at the first flush.
    ASSERT_TRUE(writer.configure(Piping::Enabled, "/dev/full"));
    std::size_t failed = 0;
    for (int i = 0; i < 1000; ++i)
        failed += writer.write_log(raw("line " + std::to_string(i))) ? 0 : 1;
    // Lines that are merely held count as written. With the flush due at the hundredth line, 99
    // can succeed and 901 fail, which the limit of 900 allows for.
    EXPECT_GE(failed, 900u);
    // One line in the program's log for all of them, and the failure shown.
    EXPECT_EQ(log.count("Failed to pipe log for tab t1: Failed to flush log: No space left on "
                        "device (os error 28)"),
              1u);
    auto failure = writer.failure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, "Failed to flush log: No space left on device (os error 28)");
    EXPECT_EQ(failure->failed_writes, failed);

    clock->advance(std::chrono::seconds(59));
    EXPECT_FALSE(writer.write_log(raw("within the minute")));
    EXPECT_EQ(log.count("Failed to pipe log for tab t1"), 1u);
    clock->advance(std::chrono::seconds(1));
    EXPECT_FALSE(writer.write_log(raw("a minute on")));
    EXPECT_EQ(log.count("Failed to pipe log for tab t1"), 2u);
    // Take 901 failures in the loop: the first was reported and 900 were not. The two writes since
    // then bring the count to 902, failed + 1, while failed_writes counts from the start and
    // reaches 903.
    EXPECT_EQ(log.count("(" + std::to_string(failed + 1) + " more failures since the last report)"),
              1u);
    EXPECT_EQ(writer.failure()->failed_writes, failed + 2);

    // Another file starts with a clean record.
    ASSERT_TRUE(writer.configure(Piping::Enabled, path("fine.log")));
    EXPECT_FALSE(writer.failure());
}

TEST_F(LogWriterTest, PipingResumesWhenTheFileTakesDataAgain) {
    // A FIFO whose reader does not read: writes fail once its buffer is full.
    const auto fifo = path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reader comes before the writer, because opening a FIFO for writing waits or fails while
    // nobody has it open for reading. O_NONBLOCK lets this open return without a writer and lets
    // drain stop at an empty pipe instead of waiting.
    util::UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
    ASSERT_TRUE(reader.valid());
    CapturedLog log;
    LogWriter writer;
    writer.report_failures_as("Failed to pipe log for tab t1",
                              std::make_shared<util::ManualClock>());
    ASSERT_TRUE(writer.configure(Piping::Enabled, fifo));
    const std::string padding(200, 'x');
    int i = 0;
    // The padding makes a line about 236 bytes long, so a pipe of 64 KiB is full after some 280
    // lines. The limit of 100,000 ends the loop if no failure comes.
    while (!writer.failure() && i < 100'000)
        (void)writer.write_log(raw("line " + std::to_string(i++) + " " + padding));
    ASSERT_TRUE(writer.failure());
    for (int k = 0; k < 100; ++k)
        EXPECT_FALSE(writer.write_log(raw("refused")));
    EXPECT_EQ(log.count("Failed to pipe log for tab t1"), 1u);

    // The reader reads again: within a few lines the file takes data, and
    // the writer says so once.
    std::string read_back;
    char buffer[65536];
    const auto drain = [&] {
        for (ssize_t n; (n = ::read(reader.get(), buffer, sizeof buffer)) > 0;)
            read_back.append(buffer, static_cast<std::size_t>(n));
    };
    bool resumed = false;
    for (int attempt = 0; attempt < 100 && !resumed; ++attempt) {
        drain();
        resumed = static_cast<bool>(writer.write_log(raw("after the drain")));
    }
    ASSERT_TRUE(resumed);
    EXPECT_FALSE(writer.failure());
    EXPECT_EQ(log.count("Failed to pipe log for tab t1: writing again after"), 1u);
    ASSERT_TRUE(writer.configure(Piping::Disabled, ""));  // written out
    // The writer has closed its end by now, but data stays in the pipe while the reader is open,
    // so the last lines can still be read.
    drain();
    EXPECT_TRUE(read_back.starts_with("[")) << read_back.substr(0, 40);
    EXPECT_NE(read_back.find("] after the drain\n"), std::string::npos) << read_back.size();
}

// A reader that reads now and then (the pipe fills, is drained, fills
// again) makes the failure come and go with every drain: the program's log
// still gets one report and one recovery a minute, with the count since.
TEST_F(LogWriterTest, AFailureThatComesAndGoesIsReportedOnceAMinuteAllTheSame) {
    const auto fifo = path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    util::UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
    ASSERT_TRUE(reader.valid());
    auto clock = std::make_shared<util::ManualClock>();
    CapturedLog log;
    LogWriter writer;
    writer.report_failures_as("Failed to pipe log for tab t1", clock);
    ASSERT_TRUE(writer.configure(Piping::Enabled, fifo));
    const std::string padding(200, 'x');
    char buffer[65536];
    const auto drain = [&] {
        while (::read(reader.get(), buffer, sizeof buffer) > 0) {
        }
    };
    // Fills the pipe until a write fails, then drains it until one goes through.
    const auto flap = [&] {
        // Both loops are bounded, so a state that does not change ends in a failed ASSERT. That
        // ASSERT leaves the lambda, not the test.
        for (int i = 0; !writer.failure() && i < 100'000; ++i)
            (void)writer.write_log(raw("line " + std::to_string(i) + " " + padding));
        ASSERT_TRUE(writer.failure());
        for (int attempt = 0; attempt < 100 && writer.failure(); ++attempt) {
            drain();
            (void)writer.write_log(raw("after the drain"));
        }
        ASSERT_FALSE(writer.failure());
    };
    for (int round = 0; round < 20; ++round)
        flap();
    // The text after the tab name tells reports from recoveries. The clock stood still, so twenty
    // failures and twenty recoveries leave one message of each kind.
    EXPECT_EQ(log.count("Failed to pipe log for tab t1: Failed to"), 1u);
    EXPECT_EQ(log.count("Failed to pipe log for tab t1: writing again after"), 1u);

    // A minute on, the next failure is reported with the failures since.
    clock->advance(std::chrono::seconds(60));
    flap();
    EXPECT_EQ(log.count("Failed to pipe log for tab t1: Failed to"), 2u);
    // The first report had no earlier one to count from and carries no such note, so the one match
    // belongs to the second.
    EXPECT_EQ(log.count("more failures since the last report)"), 1u);
    EXPECT_EQ(log.count("Failed to pipe log for tab t1: writing again after"), 2u);
}
