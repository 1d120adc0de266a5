/*
 * Checks that definitions saved by one harness process are found by the next one over the same
 * home directory, and that the harness can tell which tabs run a given pipeline. The first test
 * passes the id from one child to another, the second sets up three tabs in a single child. Both
 * end by closing the input and expecting a clean exit.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <filesystem>

#include "lib/harness_process.hpp"

namespace tarnwick::lib {
namespace {

namespace fs = std::filesystem;
using tarnwick::testing::HarnessProcess;

class HarnessDefinitions : public tarnwick::testing::HarnessHomeTest {};

TEST_F(HarnessDefinitions, SavedDefinitionsLiveInTheXdgDataDirectory) {
    std::string id;
    {
        // The first child lives in its own block and has exited before the file is looked for and
        // the second child starts, so what the second finds must come from the disk.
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
    // A text that is no UUID is refused as a bad argument, before any lookup. `rfind` from
    // position 0 gives 0 only when the message starts with this text.
    h.send(R"({"cmd":"get_processor","args":{"id":"not-a-uuid"}})");
    const auto refused = h.read_reply();
    EXPECT_EQ(std::string_view(refused.at("error").as_string())
                  .rfind("invalid args `id` for command `get_processor`: ", 0),
              0u)
        << refused;
    h.close_input();
    EXPECT_EQ(h.wait(), 0);
}

TEST_F(HarnessDefinitions, PipelineDependentsAreTheTabsRunningItInDisplayOrder) {
    HarnessProcess h(home_);
    ASSERT_TRUE(h.started());
    const std::string id = "6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a00";
    const auto pipeline = [&](std::string_view pipeline_id) {
        return boost::json::object{
            {"id", pipeline_id}, {"name", "p"}, {"steps", boost::json::array{}}};
    };
    for (const char* tab : {"t1", "t2", "t3"})
        ASSERT_EQ(
            h.call("create_tab", {{"tabId", tab}, {"name", std::string("tab ") + tab}}).at("ok"),
            true);
    // The pipeline goes to t3 before t1, yet t1 has to come first below: the result follows the
    // order of the tabs and not that of the assignments.
    ASSERT_EQ(h.call("set_tab_pipeline", {{"tabId", "t3"}, {"pipeline", pipeline(id)}}).at("ok"),
              true);
    ASSERT_EQ(h.call("set_tab_pipeline", {{"tabId", "t1"}, {"pipeline", pipeline(id)}}).at("ok"),
              true);
    // t2 runs a pipeline with the same name and steps but another id, so only the id can keep it
    // out of the result.
    ASSERT_EQ(
        h.call("set_tab_pipeline",
               {{"tabId", "t2"}, {"pipeline", pipeline("00000000-0000-0000-0000-0000000000aa")}})
            .at("ok"),
        true);
    EXPECT_EQ(h.call("get_pipeline_dependents", {{"id", id}}).at("value"),
              boost::json::parse(
                  R"({"tabs":[{"id":"t1","name":"tab t1"},{"id":"t3","name":"tab t3"}]})"));
    // The id compares as a UUID, whatever its letter case.
    EXPECT_EQ(h.call("get_pipeline_dependents", {{"id", "6F1C2A9E-0B7D-4D4E-9A51-3C2F8E7B1A00"}})
                  .at("value")
                  .at("tabs")
                  .as_array()
                  .size(),
              2u);
    // An id that no tab runs gives an empty list and not an error.
    EXPECT_EQ(h.call("get_pipeline_dependents", {{"id", "00000000-0000-0000-0000-0000000000bb"}})
                  .at("value"),
              boost::json::parse(R"({"tabs":[]})"));
    h.close_input();
    EXPECT_EQ(h.wait(), 0);
}

}  // namespace
}  // namespace tarnwick::lib
