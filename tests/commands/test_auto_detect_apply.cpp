/*
 * Applies new and stored pipeline templates to a tab and checks the tab, the template store and
 * the events sent. The fixture opens a real store in a temporary directory and puts a tab manager
 * with one tab, "t1", into the slot that the functions under test read. Applying a detected parser
 * first saves a one-step template and then sets it on the tab, so a failure in the second half
 * leaves the template behind. Applying a stored template looks it up by id and sets it unchanged.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "commands/auto_detect_apply.hpp"
#include "storage/store_test_support.hpp"
#include "tabs/manager.hpp"
#include "tabs/recording_sink.hpp"

namespace tarnwick::commands::auto_detect {
namespace {

using namespace std::chrono_literals;

const Uuid kNginxError = *Uuid::parse("00000000-0000-0000-000a-000000000002");

// Members are destroyed in reverse order, so the manager in slot goes before the sources and the
// runtime it was built on. The services hold plain pointers to the sink and the parsers, both of
// which belong to the fixture.
class ApplyPipeline : public ::testing::Test {
  protected:
    ApplyPipeline() {
        auto opened = storage::open_parser_state(testing::store_options(dir.path()));
        // A constructor cannot use the ASSERT macros, which return from the function, so a store
        // that does not open is reported by throwing.
        if (!opened)
            throw std::runtime_error(opened.error().chain_text());
        parsers = std::move(*opened);
        // The manager is built in place inside the shared slot, so the copy of slot handed to the
        // services below sees the same one.
        slot->value.emplace(
            tabs::TabEnvironment{&runtime, sink, util::system_clock()}, sources,
            tabs::kDefaultTabLogLimit,
            std::make_shared<tabs::AggregationInterval>(std::chrono::nanoseconds(5s)));
        services = DetectionServices{slot, sink.get(), &parsers};
        EXPECT_TRUE(manager().create_tab("t1", std::nullopt, std::nullopt));
    }

    // Requires a filled slot; the constructor fills it, and the test for a missing manager uses a
    // slot of its own instead of emptying this one.
    tabs::TabManager& manager() { return *slot->value; }
    tabs::TabContext tab() { return *manager().get_context("t1"); }

    testing::TempDirectory dir;
    runtime::Runtime runtime{{.worker_threads = 2}};
    std::shared_ptr<test_support::RecordingSink> sink =
        std::make_shared<test_support::RecordingSink>();
    source_manager::SourceManager sources{runtime};
    command_api::TabManagerSlot slot = tabs::make_shared_guarded<std::optional<tabs::TabManager>>();
    storage::ParserState parsers;
    DetectionServices services;
};

TEST_F(ApplyPipeline, SavesADetectedOneStepTemplateAndSetsIt) {
    auto first = apply_pipeline_to_tab(services, "t1", kNginxError, "NGINX - Error", {"a", "b"});
    ASSERT_TRUE(first) << first.error();
    // Same arguments again on purpose: saving does not look for an equal template, so a second one
    // with a new id appears and replaces the first on the tab.
    auto second = apply_pipeline_to_tab(services, "t1", kNginxError, "NGINX - Error", {"a", "b"});
    ASSERT_TRUE(second) << second.error();
    EXPECT_NE(*first, *second);

    std::size_t named = 0;
    for (const auto& t : parsers.pipelines->list()) {
        if (t.name != "NGINX - Error Pipeline")
            continue;
        ++named;
        EXPECT_TRUE(t.is_auto_detected);
        EXPECT_FALSE(t.is_built_in);
        EXPECT_EQ(t.created_at, t.updated_at);
        EXPECT_EQ(t.description, "Auto-generated pipeline for NGINX - Error");
        EXPECT_EQ(t.sample_logs, (std::vector<std::string>{"a", "b"}));
        ASSERT_EQ(t.steps.size(), 1u);
        EXPECT_EQ(t.steps[0], (log_parser::LogPipelineStep{kNginxError, true, std::nullopt,
                                                           std::nullopt, std::nullopt}));
        EXPECT_FALSE(t.multiline_rule);
    }
    // Guards the loop above as well, whose checks would pass unseen if no template had the name.
    EXPECT_EQ(named, 2u);
    const auto set = tab().get_pipeline();
    ASSERT_TRUE(set);
    EXPECT_EQ(set->id, *second);
    EXPECT_EQ(set->name, "NGINX - Error Pipeline");
}

TEST_F(ApplyPipeline, ACancelledDetectionIsToldOnlyWhenOneWasUnderWay) {
    ASSERT_TRUE(manager().start_auto_detection("t1"));
    // Drops the event sent by starting the detection, so that what follows comes from applying the
    // pipeline.
    sink->clear();
    ASSERT_TRUE(apply_pipeline_to_tab(services, "t1", kNginxError, "N", {}));
    EXPECT_EQ(sink->payloads("auto-detect-status-changed"),
              (std::vector<boost::json::value>{
                  boost::json::parse(R"({"tabId":"t1","status":{"type":"idle"}})")}));
    ASSERT_TRUE(manager().start_auto_detection("t1"));
    // The detection has ended here, so applying has nothing to cancel. The status still falls back
    // to its default value, but without an event.
    ASSERT_TRUE(manager().complete_auto_detection_success("t1", kNginxError, "N"));
    sink->clear();
    ASSERT_TRUE(apply_pipeline_to_tab(services, "t1", kNginxError, "N", {}));
    EXPECT_EQ(sink->count("auto-detect-status-changed"), 0u);
    EXPECT_EQ(tab().get_auto_detect_status(), tabs::auto_detect::AutoDetectStatus{});
}

TEST_F(ApplyPipeline, FailuresLeaveTheTabAsItWas) {
    const auto before = parsers.pipelines->list().size();
    // The tab is looked up after the template has been saved, which is why the count below grows
    // by one in spite of the error.
    auto gone = apply_pipeline_to_tab(services, "nope", kNginxError, "N", {});
    EXPECT_EQ(gone.error(), "Tab nope not found");
    EXPECT_EQ(parsers.pipelines->list().size(), before + 1);  // the template stays

    // A directory where the store's temporary file goes: the rewrite fails.
    std::filesystem::create_directories(parsers.pipelines->file_path().parent_path() /
                                        "pipelines.tmp");
    auto unwritable = apply_pipeline_to_tab(services, "t1", kNginxError, "N", {});
    ASSERT_FALSE(unwritable);
    // A prefix test, because the message goes on with a path inside the temporary directory.
    EXPECT_EQ(
        unwritable.error().rfind("Failed to save pipeline: Failed to create temporary file at ", 0),
        0u)
        << unwritable.error();
    EXPECT_FALSE(tab().get_pipeline());

    DetectionServices no_manager{tabs::make_shared_guarded<std::optional<tabs::TabManager>>(),
                                 sink.get(), &parsers};
    // Clears the way for the store again, so that the missing manager, and not another failed
    // save, is the error reached.
    std::filesystem::remove(parsers.pipelines->file_path().parent_path() / "pipelines.tmp");
    EXPECT_EQ(apply_pipeline_to_tab(no_manager, "t1", kNginxError, "N", {}).error(),
              "TabManager not initialized");
}

TEST_F(ApplyPipeline, AStoredTemplateIsSetAsItStands) {
    // This id is present in a freshly opened store without any setup by the test. The tab ends up
    // with the same id, so no copy is made.
    const Uuid logfmt_pipeline = *Uuid::parse("10000000-0000-0000-0000-000000000002");
    ASSERT_TRUE(apply_existing_pipeline_to_tab(services, "t1", logfmt_pipeline));
    EXPECT_EQ(tab().get_pipeline()->id, logfmt_pipeline);
    const Uuid unknown = *Uuid::parse("10000000-0000-0000-0000-0000000000ff");
    EXPECT_EQ(apply_existing_pipeline_to_tab(services, "t1", unknown).error(),
              "Pipeline 10000000-0000-0000-0000-0000000000ff not found");
    EXPECT_EQ(apply_existing_pipeline_to_tab(services, "nope", logfmt_pipeline).error(),
              "Tab nope not found");
}

}  // namespace
}  // namespace tarnwick::commands::auto_detect
