#include <gtest/gtest.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <fstream>

#include "lib/logging.hpp"
#include "support/scoped_temp_dir.hpp"
#include "util/whole_file.hpp"

namespace tarnwick::lib {
namespace {

std::string format(spdlog::level::level_enum level, const char* file, std::string_view text) {
    spdlog::details::log_msg msg(spdlog::source_loc{file, 1, "f"}, "tarnwick", level, text);
    // 2025-03-01 14:05:09 UTC
    msg.time = std::chrono::system_clock::time_point(std::chrono::seconds(1740837909));
    spdlog::memory_buf_t out;
    make_log_formatter()->format(msg, out);
    return std::string(out.data(), out.size());
}

TEST(LogFormat, LineHoldsUtcDateTimeTargetAndLevelInCapitals) {
    struct Case {
        const char* label;
        spdlog::level::level_enum level;
        const char* file;
        const char* expected;
    };
    const std::vector<Case> cases{
        {"info from a module", spdlog::level::info, "/work/x/src/server/listeners.cpp",
         "[2025-03-01][14:05:09][tarnwick::server::listeners][INFO] hello\n"},
        {"warn", spdlog::level::warn, "/a/src/settings.cpp",
         "[2025-03-01][14:05:09][tarnwick::settings][WARN] hello\n"},
        {"error", spdlog::level::err, "/a/src/lib/setup_hook.cpp",
         "[2025-03-01][14:05:09][tarnwick::lib::setup_hook][ERROR] hello\n"},
        {"debug", spdlog::level::debug, "/a/src/x.cpp",
         "[2025-03-01][14:05:09][tarnwick::x][DEBUG] hello\n"},
        {"trace", spdlog::level::trace, "/a/src/x.cpp",
         "[2025-03-01][14:05:09][tarnwick::x][TRACE] hello\n"},
        {"no source gives the logger name", spdlog::level::info, "",
         "[2025-03-01][14:05:09][tarnwick][INFO] hello\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format(c.level, c.file, "hello"), c.expected) << c.label;
}

TEST(LogFormat, TargetIsTheModulePath) {
    EXPECT_EQ(log_target("/w/src/tabs/manager.cpp", "x"), "tarnwick::tabs::manager");
    EXPECT_EQ(log_target("src/lib/startup.hpp", "x"), "tarnwick::lib::startup");
    EXPECT_EQ(log_target("/usr/include/thing.h", "fallback"), "fallback");
    EXPECT_EQ(log_target("/w/src.d/src/a.b/c.cpp", "x"), "tarnwick::a.b::c");
}

TEST(LogFile, BigFileIsBegunAnewAndSmallOneAppended) {
    testing::ScopedTempDir dir;
    const auto file = dir.path() / "logs" / kLogFileName;
    std::filesystem::create_directories(file.parent_path());
    { std::ofstream(file) << std::string(kLogFileStartLimit + 1, 'x'); }
    ASSERT_TRUE(setup_logging(spdlog::level::info, file.parent_path()));
    SPDLOG_INFO("first line");
    SPDLOG_DEBUG("not at info level");
    spdlog::default_logger()->flush();
    auto size = std::filesystem::file_size(file);
    EXPECT_LT(size, 200u);

    ASSERT_TRUE(setup_logging(spdlog::level::info, file.parent_path()));
    SPDLOG_WARN("second line");
    spdlog::default_logger()->flush();
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("[INFO] first line\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[WARN] second line\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("not at info level"), std::string::npos);
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("tarnwick"));
}

}  // namespace
}  // namespace tarnwick::lib

namespace tarnwick::lib {
namespace {

TEST(LogFile, StandardErrorConsoleLeavesStandardOutputAlone) {
    testing::ScopedTempDir dir;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(setup_logging(spdlog::level::info, dir.path(), ConsoleStream::StandardError));
    SPDLOG_INFO("to the side");
    spdlog::default_logger()->flush();
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("tarnwick"));
    EXPECT_EQ(out.find("to the side"), std::string::npos);
    EXPECT_NE(err.find("[INFO] to the side"), std::string::npos) << err;
    const auto file = util::read_whole_file(dir.path() / kLogFileName);
    ASSERT_TRUE(file);
    EXPECT_NE(file->find("[INFO] to the side"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::lib

namespace tarnwick::lib {
namespace {

TEST(LogFile, ALogThatGrowsWhileRunningStaysWithinTwiceItsLimit) {
    testing::ScopedTempDir dir;
    constexpr std::size_t kLimit = std::size_t{64} * 1024;
    ASSERT_TRUE(
        setup_logging(spdlog::level::info, dir.path(), ConsoleStream::StandardError, kLimit));
    ::testing::internal::CaptureStderr();
    const std::string filler(200, 'x');
    for (int i = 0; i < 2000; ++i)
        SPDLOG_INFO("line {} {}", i, filler);
    SPDLOG_INFO("the last line");
    spdlog::default_logger()->flush();
    (void)::testing::internal::GetCapturedStderr();
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("tarnwick"));
    const auto file = dir.path() / kLogFileName;
    const auto kept = dir.path() / "Tarnwick.1.log";
    EXPECT_LE(std::filesystem::file_size(file), kLimit);
    ASSERT_TRUE(std::filesystem::exists(kept));
    EXPECT_LE(std::filesystem::file_size(kept), kLimit);
    const auto text = util::read_whole_file(file);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("the last line"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::lib
