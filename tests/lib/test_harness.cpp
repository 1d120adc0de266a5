#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <filesystem>
#include <random>

#include "lib/harness_process.hpp"

namespace tarnwick::lib {
namespace {

namespace fs = std::filesystem;
using tarnwick::testing::HarnessProcess;

class Harness : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device rd;
        home_ = fs::temp_directory_path() /
                ("tarnwick-harness-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        fs::create_directories(home_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(home_, ec);
    }
    fs::path home_;
};

TEST_F(Harness, AnswersEachLineAndEndsWhenInputCloses) {
    HarnessProcess h(home_);
    ASSERT_TRUE(h.started());
    h.send(R"({"cmd":"get_system_info","id":1})");
    EXPECT_EQ(h.read_reply(), boost::json::parse(R"({"id":1,"ok":true,"value":
        {"arch":"x86_64","os":"linux","build_number":"459","build_commit":"ff729cb"}})"));
    h.send(R"({"cmd":"get_logz"})");
    EXPECT_EQ(h.read_reply(),
              boost::json::parse(R"({"ok":false,"error":"Command get_logz not found"})"));
    h.send(R"({"cmd":"set_tab_name","args":{}})");
    EXPECT_EQ(h.read_reply(), boost::json::parse(R"({"ok":false,"error":
        "invalid args `tabId` for command `set_tab_name`: command set_tab_name missing required key tabId"})"));
    h.send("not json");
    auto bad = h.read_reply();
    EXPECT_EQ(bad.at("ok"), false);
    h.send(R"({"args":{}})");
    EXPECT_EQ(
        h.read_reply(),
        boost::json::parse(R"({"ok":false,"error":"invalid request: \"cmd\" must be a string"})"));
    h.close_input();
    EXPECT_EQ(h.read_line(), std::nullopt);
    EXPECT_EQ(h.wait(), 0);
}

TEST_F(Harness, WindowCommandsAnswerAnError) {
    HarnessProcess h(home_);
    for (const char* line :
         {R"({"cmd":"center_window","args":{"widthRatio":0.5,"heightRatio":0.5}})",
          R"({"cmd":"focus_child_window","args":{"label":"x"}})", R"({"cmd":"save_window_state"})",
          R"({"cmd":"restore_window_state"})"}) {
        h.send(line);
        auto reply = h.read_reply();
        ASSERT_TRUE(reply.is_object()) << line;
        EXPECT_EQ(reply.at("ok"), false) << line;
        EXPECT_NE(std::string(reply.at("error").as_string()).find("needs a window"),
                  std::string::npos)
            << line;
    }
}

TEST_F(Harness, PendingAsynchronousRepliesAreWrittenBeforeExit) {
    HarnessProcess h(home_);
    for (int i = 0; i < 50; ++i)
        h.send(R"({"cmd":"infer_grok_pattern_ai","args":{"logSamples":["a"]},"id":)" +
               std::to_string(i) + "}");
    h.close_input();
    std::vector<int> seen(50, 0);
    while (auto line = h.read_line()) {
        auto v = boost::json::parse(*line);
        EXPECT_EQ(v.at("error"), "Apple Intelligence is disabled in this build");
        ++seen[static_cast<std::size_t>(v.at("id").as_int64())];
    }
    EXPECT_EQ(h.wait(), 0);
    for (int n : seen)
        EXPECT_EQ(n, 1);
}

}  // namespace
}  // namespace tarnwick::lib
