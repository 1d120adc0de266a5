/*
 * Tests the settings commands against real files and processes: profile export and import, handing
 * a path to an external opener, and switching log piping. Each test that writes files does so in a
 * temporary directory of its own. Failures are compared as text, a fixed prefix followed in most
 * cases by the full system message, so the wording is part of what is tested.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "commands/setting.hpp"
#include "support/scoped_temp_dir.hpp"
#include "util/whole_file.hpp"

namespace tarnwick::commands::setting {
namespace {

using testing::ScopedTempDir;

// Empty content must come back as a success holding "", not as a failure. The \r\n and the
// multi-byte letters would show any newline translation or re-encoding.
TEST(Profile, ExportThenImportIsByteForByte) {
    ScopedTempDir dir;
    const std::vector<std::pair<const char*, std::string>> contents{
        {"json text", R"({"name":"p","nested":{"a":[1,2]}})"},
        {"empty", ""},
        {"unicode and newlines", "Grüße\n\tline two\r\n"},
    };
    for (const auto& [label, content] : contents) {
        // The same path is used in every round, so the second and third exports also overwrite an
        // existing file.
        const std::string path = (dir / "profile.json").string();
        ASSERT_TRUE(export_profile(path, content)) << label;
        const auto back = import_profile(path);
        ASSERT_TRUE(back) << label;
        EXPECT_EQ(*back, content) << label;
    }
}

// Writes 100 bytes and then 5. Without truncation the import would return "short" followed by 95
// x's.
TEST(Profile, ExportReplacesTheWholeFile) {
    ScopedTempDir dir;
    const std::string path = (dir / "p.json").string();
    ASSERT_TRUE(export_profile(path, std::string(100, 'x')));
    ASSERT_TRUE(export_profile(path, "short"));
    EXPECT_EQ(import_profile(path).value_or(""), "short");
}

TEST(Profile, AFailedExportOrImportNamesItsCause) {
    ScopedTempDir dir;
    // The parent directory is missing, and the export must fail without creating it.
    const auto missing_dir = dir / "nope" / "p.json";
    const auto written = export_profile(missing_dir.string(), "x");
    EXPECT_EQ(written.error(), "Failed to write profile: No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(dir / "nope"));

    EXPECT_EQ(import_profile((dir / "absent.json").string()).error(),
              "Failed to read profile: No such file or directory");
    // The byte 0xFF never occurs in valid UTF-8. The temporary stream is destroyed at the end of
    // this statement, so the file is written and closed before the import reads it.
    std::ofstream(dir / "bad.json", std::ios::binary) << "ok \xff\xfe";
    EXPECT_EQ(import_profile((dir / "bad.json").string()).error(),
              "Failed to read profile: stream did not contain valid UTF-8");
    EXPECT_EQ(import_profile(dir.path().string()).error(),
              "Failed to read profile: Is a directory");
}

// The opener is a script that records each argument in its own brackets. The path holds spaces, a
// semicolon, $HOME and backquotes; passing through a shell would split or expand it, and the
// record would no longer be a single bracketed copy.
TEST(OpenPath, HandsThePathToTheOpenerAsOneArgument) {
    ScopedTempDir dir;
    const auto opener = dir / "opener";
    const auto record = dir / "args";
    {
        // The inner block closes the script before it is run, since Linux refuses to execute a
        // file that is still open for writing.
        std::ofstream script(opener);
        // The record is written under a temporary name and then renamed, so the waiting loop
        // cannot find a half-written file. The script ends with status 3, yet open_path is
        // expected to succeed.
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > '" << record.string()
               << ".tmp'\nmv '" << record.string() << ".tmp' '" << record.string() << "'\nexit 3\n";
    }
    ::chmod(opener.c_str(), 0755);
    const std::string tricky = "/no such/dir; rm -rf $HOME `x`";
    ASSERT_TRUE(open_path(tricky, opener.string()));
    // The opener may still be running when open_path returns, so this waits up to 500 times 10 ms,
    // about 5 seconds.
    for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(util::read_whole_file(record).value_or(""), "[" + tricky + "]");
}

TEST(OpenPath, AMissingOrRefusingOpenerIsAnError) {
    EXPECT_EQ(open_path("/tmp", "/nonexistent/xdg-open").error(),
              "Failed to open path: No such file or directory");
    EXPECT_EQ(open_path("tarnwick-no-such-opener-on-path", "tarnwick-no-such-opener").error(),
              "Failed to open path: No such file or directory");
    // This program normally exists, so unlike the two cases above the failure has to come from the
    // path, which reads as an option.
    const auto refused = open_path("--help", "/bin/true");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().rfind("Failed to open path: ", 0), 0u);
}

}  // namespace
}  // namespace tarnwick::commands::setting

namespace tarnwick::commands::setting {
namespace {

TEST(LogPiping, PipingTurnsTheGlobalWriterOnAndOffAndRefusesAFileItCannotOpen) {
    ScopedTempDir dir;
    // Declared before the state built on it, so it is destroyed after that state.
    runtime::Runtime runtime(runtime::RuntimeOptions{1, 1});
    auto [tx, rx] = runtime::make_channel<server::log_entry::LogEntry>();
    auto state = command_api::ServerState::initial(runtime, tx, std::chrono::steady_clock::now());
    // The directory "no" does not exist, so the file cannot be opened. The calls that follow use
    // the same state, so a failed attempt must not keep piping from being enabled later.
    const auto missing = configure_log_piping(state, log_writer::Piping::Enabled,
                                              (dir / "no" / "pipe.log").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().rfind("Failed to open log file: ", 0), 0u) << missing.error();
    const auto file = dir / "pipe.log";
    ASSERT_TRUE(configure_log_piping(state, log_writer::Piping::Enabled, file.string()));
    EXPECT_TRUE(state.log_writer->value.enabled());
    ASSERT_TRUE(configure_log_piping(state, log_writer::Piping::Disabled, file.string()));
    EXPECT_FALSE(state.log_writer->value.enabled());
}

}  // namespace
}  // namespace tarnwick::commands::setting
