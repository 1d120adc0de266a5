#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <filesystem>
#include <random>

#include "lib/harness_process.hpp"

namespace tarnwick::lib {
namespace {

namespace fs = std::filesystem;
using tarnwick::testing::HarnessProcess;

class HarnessDefinitions : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device rd;
        home_ = fs::temp_directory_path() /
                ("tarnwick-defs-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        fs::create_directories(home_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(home_, ec);
    }
    fs::path home_;
};

TEST_F(HarnessDefinitions, SavedDefinitionsLiveInTheXdgDataDirectory) {
    std::string id;
    {
        HarnessProcess h(home_);
        ASSERT_TRUE(h.started());
        h.send(
            R"({"cmd":"save_processor","args":{"request":{"name":"kv","type":"logfmt"}},"id":1})");
        const auto saved = h.read_reply();
        ASSERT_EQ(saved.at("ok"), true) << saved;
        id = std::string(saved.at("value").at("id").as_string());
        h.close_input();
        EXPECT_EQ(h.wait(), 0);
    }
    EXPECT_TRUE(fs::exists(home_ / "data/tarnwick/processors/processors.json"));
    HarnessProcess h(home_);
    h.send(R"({"cmd":"get_processor","args":{"id":")" + id + R"("}})");
    const auto found = h.read_reply();
    EXPECT_EQ(found.at("value").at("name"), "kv") << found;
    h.send(R"({"cmd":"get_processor","args":{"id":"not-a-uuid"}})");
    const auto refused = h.read_reply();
    EXPECT_EQ(std::string_view(refused.at("error").as_string())
                  .rfind("invalid args `id` for command `get_processor`: ", 0),
              0u)
        << refused;
    h.close_input();
    EXPECT_EQ(h.wait(), 0);
}

}  // namespace
}  // namespace tarnwick::lib
