/*
 * Runs the whole detection command through the harness, with lines sent over TCP and a fake model
 * provider answering by HTTP. The command tries stored pipelines first, then stored processors,
 * and turns to the model last, if provider settings were given. A proposal from the model is
 * checked against the samples, saved as a processor and wrapped in a pipeline for the tab. The
 * tests follow a run by its reply, by the ordered events of the tab and by the requests the
 * provider received. A failed run leaves the lines unparsed, so several failures can be tried on
 * one tab.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <mutex>

#include "commands/detection_harness.hpp"

namespace tarnwick::commands {
namespace {

namespace json = boost::json;
using test_support::FakeReply;
using test_support::FakeRequest;
using testing::DetectionHarness;
using testing::openai_answer;

// Fit the stored Logfmt pipeline, so a run over them ends at the first stage.
const std::vector<std::string> kLogfmtLines = {
    "level=info msg=started id=1", "level=warn msg=slow id=2", "level=info msg=done id=3"};

// Fit a stored processor but no stored pipeline, which takes a run to the second stage.
const std::vector<std::string> kNginxErrorLines = {
    R"(2024/01/15 10:30:00 [error] 1234#5678: *9 open() "/usr/share/nginx/html/favicon.ico" failed (2: No such file or directory), client: 192.168.1.1)",
    R"(2024/01/15 10:30:05 [error] 1234#5678: *10 open() "/usr/share/nginx/html/robots.txt" failed (2: No such file or directory), client: 192.168.1.2)",
    R"(2024/01/15 10:31:00 [warn] 1234#5678: *11 an upstream response is buffered to a temporary file, client: 192.168.1.3)"};

// A format nothing stored knows.
const std::vector<std::string> kZorkLines = {"zork|1|alpha", "zork|2|beta", "zork|3|gamma",
                                             "\x1b[31mzork|4|delta\x1b[0m"};

// The JSON text a model is expected to answer with. The pattern is added for grok and regex alone,
// the two types that carry one.
std::string proposal(std::string_view name, std::string_view type, std::string_view pattern) {
    json::object parser{{"type", type}};
    if (type == "grok" || type == "regex")
        parser["pattern"] = pattern;
    return json::serialize(json::value{{"name", name},
                                       {"description", "pipes"},
                                       {"fields", json::array{}},
                                       {"parser_type", parser}});
}

// The base URL ends in /v1 and the client adds /chat/completions, which gives the target
// /v1/chat/completions checked further down.
json::value custom_config(DetectionHarness& d) {
    return {{"provider", "custom"},
            {"customBaseUrl", d.provider().base_url() + "/v1"},
            {"customModel", "local"}};
}

// Lets a test change the provider's answer after the harness was built. The handler has to be
// given at construction, but some answers are chosen later, and the handler may run on another
// thread, hence the lock. Declare the box before the harness: the handler holds a reference to it
// and must not outlive it.
class AnswerBox {
  public:
    void set(FakeReply reply) {
        std::lock_guard lock(mutex_);
        reply_ = std::move(reply);
    }
    // Returns a copy made under the lock, so the handler can use it while a test sets the next
    // reply.
    FakeReply get() {
        std::lock_guard lock(mutex_);
        return reply_;
    }

  private:
    std::mutex mutex_;
    FakeReply reply_{500, "unset"};
};

TEST(AutoDetectRun, AStoredPipelineThatFitsBecomesTheTabsPipeline) {
    // The provider answers with an error, so a run that turned to it could not succeed unnoticed.
    DetectionHarness d([](const FakeRequest&) { return FakeReply{500, "no model here"}; });
    const auto tab = d.tab_with_tcp_source("t1");
    ASSERT_TRUE(d.send_lines(tab, kLogfmtLines));
    auto reply = d.h().call("trigger_auto_detect", {{"tabId", tab}});
    ASSERT_EQ(reply.at("ok"), true) << reply;
    const auto& result = reply.at("value");
    EXPECT_EQ(result.at("matchSource"), "existing_pipeline");
    EXPECT_EQ(result.at("processorName"), "Logfmt");
    EXPECT_EQ(result.at("pipelineId"), "10000000-0000-0000-0000-000000000002");
    EXPECT_EQ(result.at("matchRate"), 100);
    // A pipeline match is reported by pipelineId alone; processorId belongs to the results where a
    // processor was matched or made.
    EXPECT_FALSE(result.as_object().contains("processorId"));
    // The result event goes out between the two status events. The list holds what has happened
    // since the last call, which is why tests that run detection repeatedly can compare one run at
    // a time.
    EXPECT_EQ(d.detection_events(tab),
              (std::vector<std::string>{"status analyzing", testing::completed(result),
                                        "status completed Logfmt"}));
    // The tab's own state is reset by the new pipeline; its lines are parsed.
    EXPECT_EQ(d.h().call("get_auto_detect_status", {{"tabId", tab}}).at("value"),
              json::parse(R"({"type":"idle"})"));
    // Setting the pipeline also parses the lines that had arrived before it, not just later ones.
    EXPECT_EQ(d.h().call("get_unparsed_logs", {{"tabId", tab}}).at("value"), json::array{});
    EXPECT_TRUE(d.provider().requests().empty());
}

TEST(AutoDetectRun, AStoredProcessorThatFitsGetsAPipelineOfItsOwn) {
    DetectionHarness d([](const FakeRequest&) { return FakeReply{500, "no model here"}; });
    const auto tab = d.tab_with_tcp_source("t1");
    ASSERT_TRUE(d.send_lines(tab, kNginxErrorLines));
    auto reply = d.h().call("trigger_auto_detect", {{"tabId", tab}});
    ASSERT_EQ(reply.at("ok"), true) << reply;
    const auto& result = reply.at("value");
    EXPECT_EQ(result.at("matchSource"), "existing");
    // Taken from the result instead of being written out, so the test does not depend on which of
    // the stored processors wins.
    const std::string name(result.at("processorName").as_string());
    EXPECT_EQ(d.detection_events(tab),
              (std::vector<std::string>{"status analyzing", testing::completed(result),
                                        "status completed " + name}));
    // The new template is stored, marked detected, with the samples.
    const auto pipeline =
        d.h().call("get_pipeline", {{"id", result.at("pipelineId")}}).at("value").as_object();
    EXPECT_EQ(pipeline.at("name"), json::value(name + " Pipeline"));
    EXPECT_EQ(pipeline.at("isAutoDetected"), true);
    // Equal times show that the template was created in one step and not edited afterwards.
    EXPECT_EQ(pipeline.at("createdAt"), pipeline.at("updatedAt"));
    EXPECT_EQ(pipeline.at("steps").at(0).at("processorId"), result.at("processorId"));
    EXPECT_EQ(pipeline.at("sampleLogs").as_array().size(), kNginxErrorLines.size());
    EXPECT_TRUE(d.provider().requests().empty());
}

TEST(AutoDetectRun, WithoutProviderSettingsNothingGoesToAModel) {
    // This answer would make a usable parser for the lines, so the failure below shows that the
    // provider was not asked.
    DetectionHarness d([](const FakeRequest&) {
        return FakeReply{200, openai_answer(proposal("x", "regex", "zork"))};
    });
    const auto tab = d.tab_with_tcp_source("t1");
    ASSERT_TRUE(d.send_lines(tab, kZorkLines));
    const std::string message =
        "No existing pipeline/processor matched. Configure LLM in Settings for AI detection.";
    // An explicit null for llmConfig counts as no settings, just like leaving the key out.
    auto reply = d.h().call("trigger_auto_detect", {{"tabId", tab}, {"llmConfig", nullptr}});
    EXPECT_EQ(reply.at("error"), json::value(message)) << reply;
    EXPECT_EQ(d.detection_events(tab),
              (std::vector<std::string>{"status analyzing",
                                        "status failed " + message + " (can retry)"}));
    EXPECT_TRUE(d.provider().requests().empty());
    // The failure stays readable on the tab after the run, where a successful run ends in idle.
    // The message can be pasted into the JSON text because it holds no quotes or backslashes.
    EXPECT_EQ(d.h().call("get_auto_detect_status", {{"tabId", tab}}).at("value"),
              json::parse(R"({"type":"failed","error":")" + message + R"(","canRetry":true})"));
}

TEST(AutoDetectRun, AModelsProposalBecomesAProcessorAndAPipeline) {
    AnswerBox answer;
    DetectionHarness d([&](const FakeRequest&) { return answer.get(); });
    const auto tab = d.tab_with_tcp_source("t1");
    ASSERT_TRUE(d.send_lines(tab, kZorkLines));
    // Wrapped in a Markdown code fence, as chat models often do; the fence has to come off before
    // the JSON is parsed.
    answer.set({200, openai_answer(
                         "```json\n" +
                         proposal("Zork pipes", "regex", R"(zork\|(?P<n>\d+)\|(?P<word>[a-z]+))") +
                         "\n```")});
    // The parser type is given in capitals and still selects the regex prompt, as the text found
    // in the request shows.
    auto reply =
        d.h().call("trigger_auto_detect",
                   {{"tabId", tab}, {"parserType", "REGEX"}, {"llmConfig", custom_config(d)}});
    ASSERT_EQ(reply.at("ok"), true) << reply;
    const auto& result = reply.at("value");
    EXPECT_EQ(result.at("matchSource"), "ai_generated");
    EXPECT_EQ(result.at("processorName"), "Zork pipes");
    // A generated parser has no rate to report; the key is left out instead of being set to null.
    EXPECT_FALSE(result.as_object().contains("matchRate"));
    EXPECT_EQ(d.detection_events(tab),
              (std::vector<std::string>{"status analyzing", testing::completed(result),
                                        "status completed Zork pipes"}));

    // One request, with the samples joined and without their colour codes.
    const auto requests = d.provider().requests();
    // Exactly one request: the proposal is accepted at the first attempt, without a second
    // question to the model.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/v1/chat/completions");
    const auto prompt =
        std::string(json::parse(requests[0].body).at("messages").at(0).at("content").as_string());
    EXPECT_NE(prompt.find("generate a Regex pattern"), std::string::npos);
    EXPECT_NE(prompt.find("zork|4|delta"), std::string::npos);
    // The fourth sample was sent with colour codes around it. The model gets the text without
    // them, so they cannot find their way into the pattern.
    EXPECT_EQ(prompt.find('\x1b'), std::string::npos);

    const auto processor =
        d.h().call("get_processor", {{"id", result.at("processorId")}}).at("value");
    EXPECT_EQ(processor.at("type"), "regex");
    EXPECT_EQ(processor.at("isBuiltIn"), false);
    // Stored as collected, colour codes and all.
    bool coloured = false;
    // One coloured sample is enough, hence the |= over the list; the other three lines had no
    // codes to begin with.
    for (const auto& s : processor.at("sampleLogs").as_array())
        coloured |= std::string_view(s.as_string()).find('\x1b') != std::string_view::npos;
    EXPECT_TRUE(coloured);
    EXPECT_EQ(d.h().call("get_unparsed_logs", {{"tabId", tab}}).at("value"), json::array{});
}

struct BadProposal {
    const char* label;
    FakeReply reply;
    /// The error text; the events end with it as a failure unless the store refused.
    std::string error;
    // False when the proposal passed the check but the processor store refused to save it. The
    // caller gets the error, but the events end at "status analyzing".
    bool recorded;
};

TEST(AutoDetectRun, ProposalsThatCannotWorkAreNotApplied) {
    AnswerBox answer;
    DetectionHarness d([&](const FakeRequest&) { return answer.get(); });
    const auto tab = d.tab_with_tcp_source("t1");
    ASSERT_TRUE(d.send_lines(tab, kZorkLines));
    // Counted before the first case and compared after the last, so a processor left behind by one
    // of the failures would show.
    const auto processors_before = d.h().call("list_processors").at("value").as_array().size();
    const std::string refused_url =
        "http://127.0.0.1:" + std::to_string(test_support::unused_loopback_port());
    // The cases follow a proposal through its stages: the request, reading the answer, the check
    // against the samples, and saving. The last two must pass the check to reach the store: "zork"
    // is found in the four lines, and an empty pattern matches any text.
    const BadProposal cases[] = {
        {"a pattern that does not compile",
         {200, openai_answer(proposal("Broken", "regex", "zork(?P<n>"))},
         "AI detection failed: the proposed pattern does not compile: missing ): zork(?P<n>",
         true},
        {"a pattern that matches nothing",
         {200, openai_answer(proposal("Nothing", "grok", "%{IP:ip} %{GREEDYDATA:rest}"))},
         "AI detection failed: the proposed format parses 0 of 4 samples",
         true},
        {"an answer that is no schema",
         {200, openai_answer("I am not sure what these are.")},
         "AI detection failed: Parse error: LLM returned malformed JSON (try again or use a "
         "different model)\n  Line 1: I am not sure what these are.\n         ^",
         true},
        {"the provider refuses the key",
         {401, "invalid key"},
         "AI detection failed: API error: HTTP 401 Unauthorized from " + d.provider().base_url() +
             "/v1/chat/completions: invalid key",
         true},
        {"a blank name is the store's to refuse",
         {200, openai_answer(proposal("  ", "regex", "zork"))},
         "Failed to save processor: Processor name cannot be empty",
         false},
        {"an empty grok pattern likewise",
         {200, openai_answer(proposal("Empty", "grok", ""))},
         "Failed to save processor: Grok pattern cannot be empty",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        answer.set(c.reply);
        auto reply =
            d.h().call("trigger_auto_detect", {{"tabId", tab}, {"llmConfig", custom_config(d)}});
        EXPECT_EQ(reply.at("error"), json::value(c.error)) << reply;
        // Starts afresh for each case, since the events of the previous case have been taken
        // already.
        std::vector<std::string> expected{"status analyzing"};
        if (c.recorded)
            expected.push_back("status failed " + c.error + " (can retry)");
        EXPECT_EQ(d.detection_events(tab), expected);
    }
    // A provider that is not there.
    auto refused = d.h().call(
        "trigger_auto_detect",
        {{"tabId", tab},
         {"llmConfig",
          {{"provider", "custom"}, {"customBaseUrl", refused_url}, {"customModel", "m"}}}});
    const std::string refused_error = "AI detection failed: Network error: Connection failed to " +
                                      refused_url + "/chat/completions - is the server running?";
    EXPECT_EQ(refused.at("error"), json::value(refused_error));
    EXPECT_EQ(d.detection_events(tab),
              (std::vector<std::string>{"status analyzing",
                                        "status failed " + refused_error + " (can retry)"}));

    // Nothing was stored and the tab goes on taking lines, still unparsed.
    EXPECT_EQ(d.h().call("list_processors").at("value").as_array().size(), processors_before);
    // One more line shows that the source survived the failures. With the four from the start that
    // makes five unparsed lines.
    ASSERT_TRUE(d.send_lines(tab, {"zork|5|epsilon"}));
    EXPECT_EQ(d.h().call("get_unparsed_logs", {{"tabId", tab}}).at("value").as_array().size(),
              kZorkLines.size() + 1);
}

TEST(AutoDetectRun, ProviderSettingsAreCheckedInTheirOrder) {
    DetectionHarness d([](const FakeRequest&) { return FakeReply{500, "unused"}; });
    const auto tab = d.tab_with_tcp_source("t1");
    ASSERT_TRUE(d.send_lines(tab, kZorkLines));
    // Each case could fail for more than one reason, and the error shows which is looked at first:
    // provider name, then base URL, then model. "azure" comes without a URL, and the second case
    // lacks both URL and model. The capital in "Custom" shows that the name is compared without
    // regard to case.
    const std::pair<json::value, std::string> cases[] = {
        {{{"provider", "azure"}}, "Unknown LLM provider: azure"},
        {{{"provider", "custom"}}, "Custom provider requires base_url"},
        {{{"provider", "Custom"}, {"customBaseUrl", "http://x"}}, "Custom provider requires model"},
    };
    for (const auto& [config, error] : cases) {
        auto reply = d.h().call("trigger_auto_detect", {{"tabId", tab}, {"llmConfig", config}});
        EXPECT_EQ(reply.at("error"), json::value(error));
        EXPECT_EQ(d.detection_events(tab),
                  (std::vector<std::string>{"status analyzing",
                                            "status failed " + error + " (can retry)"}));
    }
    // Bad settings are found before anything is sent.
    EXPECT_TRUE(d.provider().requests().empty());
}

// Both errors are found before the status changes to analyzing, so listeners see no run that
// starts and then has no end.
TEST(AutoDetectRun, ATabWithoutSamplesOrWithoutExistenceSendsNoEvent) {
    DetectionHarness d([](const FakeRequest&) { return FakeReply{500, "unused"}; });
    d.h().call("create_tab", {{"tabId", "empty"}});
    EXPECT_EQ(d.h().call("trigger_auto_detect", {{"tabId", "empty"}}).at("error"),
              "No unparsed log samples available");
    EXPECT_EQ(d.h().call("trigger_auto_detect", {{"tabId", "gone"}}).at("error"),
              "Tab gone not found");
    EXPECT_TRUE(d.detection_events("empty").empty());
    EXPECT_TRUE(d.detection_events("gone").empty());
}

// Switching auto detection off does not block an explicit request: the trigger command runs and
// finds the stored pipeline as usual.
TEST(AutoDetectRun, ADisabledTabIsStillAnalysed) {
    DetectionHarness d([](const FakeRequest&) { return FakeReply{500, "unused"}; });
    const auto tab = d.tab_with_tcp_source("t1");
    ASSERT_TRUE(d.send_lines(tab, kLogfmtLines));
    d.h().call("set_auto_detect_enabled", {{"tabId", tab}, {"enabled", false}});
    d.detection_events(tab);
    auto reply = d.h().call("trigger_auto_detect", {{"tabId", tab}});
    ASSERT_EQ(reply.at("ok"), true) << reply;
    EXPECT_EQ(reply.at("value").at("matchSource"), "existing_pipeline");
}

}  // namespace
}  // namespace tarnwick::commands
