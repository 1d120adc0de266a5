#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <filesystem>
#include <fstream>
#include <random>

#include "lib/harness_process.hpp"

namespace tarnwick::lib {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using tarnwick::testing::HarnessProcess;

class HarnessExportImport : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device rd;
        home_ = fs::temp_directory_path() /
                ("tarnwick-export-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        fs::create_directories(home_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(home_, ec);
    }

    /// The value of a call that must succeed.
    static json::value ok(HarnessProcess& h, std::string_view cmd, json::value args) {
        auto reply = h.call(cmd, std::move(args));
        EXPECT_EQ(reply.at("ok"), true) << cmd << ": " << reply;
        return reply.as_object().contains("value") ? reply.at("value") : json::value();
    }

    fs::path home_;
};

TEST_F(HarnessExportImport, AnExportedPipelineRunsAgainAfterItsProcessorWasDeleted) {
    HarnessProcess h(home_);
    ASSERT_TRUE(h.started());
    const auto processor =
        ok(h, "save_processor",
           {{"request",
             {{"name", "Status"},
              {"type", "grok"},
              {"pattern", "%{VERB:verb} %{INT:code}"},
              {"additional_patterns", json::array{{{"name", "VERB"}, {"pattern", "[A-Z]+"}}}}}}});
    const auto pipeline = ok(
        h, "save_pipeline_template",
        {{"request",
          {{"name", "Status lines"},
           {"steps", json::array{{{"processorId", processor.at("id")}, {"stopOnSuccess", true}}}},
           {"sampleLogs", json::array{"GET 200"}}}}});
    const fs::path file = home_ / "status.pipeline.json";
    EXPECT_EQ(ok(h, "cmd_export_pipeline_to_file",
                 {{"id", pipeline.at("id")}, {"filePath", file.string()}}),
              nullptr);
    ok(h, "delete_processor", {{"id", processor.at("id")}});

    const auto text = ok(h, "cmd_read_import_file", {{"filePath", file.string()}});
    const auto analysis = ok(h, "cmd_analyze_import", {{"content", text}});
    // The stored pipeline now names a processor that is gone: it matches nothing.
    EXPECT_EQ(
        analysis.at("items").at(1).at("action"),
        json::parse(R"~({"type":"create_with_rename","new_name":"Status lines (imported)"})~"));
    const auto result = ok(h, "cmd_execute_import", {{"content", text}});
    EXPECT_EQ(
        result.at("messages"),
        json::parse(
            R"~(["Created processor 'Status'","Created pipeline 'Status lines (imported)'"])~"));
    EXPECT_EQ(result.at("sampleLogs"), json::parse(R"(["GET 200"])"));
    const auto imported = ok(h, "get_pipeline", {{"id", result.at("itemIds").at(1)}});
    ASSERT_EQ(imported.at("steps").at(0).at("processorId"), result.at("itemIds").at(0));

    ok(h, "create_tab", {{"tabId", "t1"}});
    ok(h, "set_tab_pipeline",
       {{"tabId", "t1"},
        {"pipeline", {{"id", imported.at("id")}, {"steps", imported.at("steps")}}}});
    const fs::path lines = home_ / "lines.log";
    std::ofstream(lines) << "GET 200\nPOST 404\n";
    EXPECT_EQ(ok(h, "import_file_content", {{"tabId", "t1"}, {"path", lines.string()}}), 2);
    ASSERT_TRUE(h.wait_event([](const json::value& e) {
        return e.at("event") == "tab-window-updated" &&
               e.at("payload").at("window").at("logs").as_array().size() == 2;
    }));
    const auto logs = ok(h, "get_tab_logs", {{"tabId", "t1"}}).as_array();
    ASSERT_EQ(logs.size(), 2u);
    const std::string first = json::serialize(logs[0]);
    EXPECT_NE(first.find(R"("verb":"GET")"), std::string::npos) << first;
    EXPECT_NE(first.find(R"("code":"200")"), std::string::npos) << first;
    h.close_input();
    EXPECT_EQ(h.wait(), 0);
}

}  // namespace
}  // namespace tarnwick::lib
