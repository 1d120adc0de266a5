/*
 * Exercises the commands that talk to a language model, with a scripted provider standing behind
 * the harness. A test hands the harness a callback that answers the provider requests, sends
 * commands, and then compares the replies, the requests that arrived and the detection events. The
 * cases cover successful answers, arguments refused before any request goes out, the state of a
 * tab's automatic detection, and keeping the API key out of replies, events, logs and files.
 * Reading the events also consumes them, so the tests drain them before the steps whose events
 * they compare.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "commands/detection_harness.hpp"

namespace tarnwick::commands {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using test_support::FakeReply;
using test_support::FakeRequest;
using testing::DetectionHarness;
using testing::openai_answer;

// Flattens a reply to one string so that a success can never be mistaken for an error with the
// same text. A success keeps its JSON form, so a string value appears in quotes, as in `ok "OK."`.
std::string reply_text(const json::value& reply) {
    if (reply.at("ok") == true)
        return "ok " + json::serialize(reply.at("value"));
    return "error " + std::string(reply.at("error").as_string());
}

constexpr const char* kSchema =
    R"({"name":"Zork","description":"d","fields":[],"parser_type":{"type":"grok","pattern":"zork %{INT:n}"}})";

TEST(LlmCommands, AnswerWithTheModelsTextOrSchema) {
    // The callback tells the connection check from the other prompts by its fixed phrase. Other
    // prompts get the schema inside a Markdown fence, so the commands have to unwrap it.
    DetectionHarness d([](const FakeRequest& r) {
        const std::string body = r.body;
        if (body.find("Respond with exactly: OK") != std::string::npos)
            return FakeReply{200, openai_answer("OK.")};
        return FakeReply{200, openai_answer(std::string("```json\n") + kSchema + "\n```")};
    });
    // The mixed-case provider name is accepted here, as is the upper-case parser type below.
    const json::value openai{{"provider", "OpenAI"}, {"apiKey", "k1"}};
    // The model's text is returned as it came, including the full stop, although the prompt asked
    // for a bare OK.
    EXPECT_EQ(reply_text(d.h().call("verify_llm_connection", {{"llmConfig", openai}})),
              R"(ok "OK.")");
    // The first log line carries terminal colour codes. They must be gone from the prompt, which
    // is checked once the requests are read.
    const auto detected =
        d.h().call("detect_log_format", {{"rawInput", "\x1b[1mzork 1\x1b[0m\nzork 2"},
                                         {"parserType", "GROK"},
                                         {"llmConfig", openai}});
    EXPECT_EQ(detected.at("value"), json::parse(kSchema)) << detected;
    // Both arguments are given as arrays, read by position in the order of the fields. In
    // `llmConfig` the provider comes second and the other four are null. The parser type asked for
    // is regex, yet the grok schema in the answer is still accepted.
    const auto refined = d.h().call(
        "refine_pattern",
        {{"refineParams",
          json::array{json::array{"zork 1"}, json::array{}, "zork %{INT:n}", "no match", "regex"}},
         {"llmConfig", json::array{nullptr, "openai", nullptr, nullptr, nullptr}}});
    ASSERT_EQ(refined.at("ok"), true) << refined;
    EXPECT_EQ(refined.at("value").at("schema"), json::parse(kSchema));
    // The raw response keeps the fence that was removed to parse the schema, so a user can see
    // exactly what the model wrote.
    EXPECT_EQ(refined.at("value").at("raw_response"),
              json::value(std::string("```json\n") + kSchema + "\n```"));
    const std::string prompt(refined.at("value").at("prompt").as_string());
    // The opening words come from the requested parser type, not from the type in the answer.
    EXPECT_EQ(prompt.rfind("The following regex pattern", 0), 0u);

    // One request per command, in call order: 0 is the connection check, 1 the detection and 2 the
    // refinement.
    const auto requests = d.provider().requests();
    ASSERT_EQ(requests.size(), 3u);
    const auto detection_prompt =
        std::string(json::parse(requests[1].body).at("messages").at(0).at("content").as_string());
    EXPECT_NE(detection_prompt.find("RAW LOG INPUT:\nzork 1\nzork 2\n"), std::string::npos);
    // A configuration without a key still sends the header, with nothing after the scheme, instead
    // of failing beforehand.
    EXPECT_EQ(requests[2].header("Authorization"), "Bearer ");
}

// Some cases hold more than one mistake, and the message expected shows which check comes first.
// The provider must see no traffic at all.
TEST(LlmCommands, ArgumentsAreCheckedInTheirOrderBeforeAnyRequest) {
    DetectionHarness d([](const FakeRequest&) { return FakeReply{500, "unused"}; });
    struct Case {
        const char* command;
        json::value args;
        const char* expected;
    };
    // The trailing space in the parser type is deliberate: case is ignored in this value, but
    // blanks are not trimmed.
    const json::value refine{{"successfulSamples", json::array{}},
                             {"failedSamples", json::array{}},
                             {"failedPattern", "p"},
                             {"error", "e"},
                             {"parserType", "grok "}};
    // In the first case the provider "azure" is just as unknown as the parser type, and the parser
    // type is the one reported. Structural faults are reported with the argument and the command:
    // an array of 2 where 5 elements are needed, or one of 6 where 5 are the most.
    const Case cases[] = {
        {"detect_log_format",
         {{"rawInput", ""}, {"parserType", "json"}, {"llmConfig", {{"provider", "azure"}}}},
         "error Unknown parser type: json"},
        {"refine_pattern",
         {{"refineParams", refine}, {"llmConfig", {{"provider", "openai"}}}},
         "error Unknown parser type: grok "},
        {"verify_llm_connection",
         {{"llmConfig", {{"provider", "Azure"}}}},
         "error Unknown LLM provider: Azure"},
        {"verify_llm_connection",
         {{"llmConfig", {{"provider", "custom"}}}},
         "error Custom provider requires base_url"},
        {"verify_llm_connection",
         {{"llmConfig",
           {{"provider", "custom"}, {"customBaseUrl", "http://x"}, {"customModel", nullptr}}}},
         "error Custom provider requires model"},
        {"verify_llm_connection",
         {{"llmConfig", {{"apiKey", "k"}}}},
         "error invalid args `llmConfig` for command `verify_llm_connection`: missing field "
         "`provider`"},
        {"verify_llm_connection",
         {{"llmConfig", json::array{nullptr, "openai"}}},
         "error invalid args `llmConfig` for command `verify_llm_connection`: invalid length 2, "
         "expected struct LlmProviderParams with 5 elements"},
        {"verify_llm_connection",
         {{"llmConfig", "openai"}},
         "error invalid args `llmConfig` for command `verify_llm_connection`: invalid type: string "
         "\"openai\", expected struct LlmProviderParams"},
        {"refine_pattern",
         {{"refineParams", json::array{json::array{}, json::array{}, "p", "e", "grok", 6}},
          {"llmConfig", {{"provider", "openai"}}}},
         "error invalid args `refineParams` for command `refine_pattern`: invalid length 6, "
         "expected fewer elements in array"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(reply_text(d.h().call(c.command, c.args)), c.expected);
    }
    // Checked once after the loop, so a request made by any of the cases would show up here.
    EXPECT_TRUE(d.provider().requests().empty());
}

TEST(AutoDetectCommands, SteerATabsDetection) {
    DetectionHarness d([](const FakeRequest&) { return FakeReply{500, "unused"}; });
    const auto tab = d.tab_with_tcp_source("t1");
    std::vector<std::string> lines;
    // 25 lines exceed the default limit of 20, so the first query below proves that the default
    // applies.
    for (int i = 0; i < 25; ++i)
        lines.push_back("odd line " + std::to_string(i));
    ASSERT_TRUE(d.send_lines(tab, lines));
    auto& h = d.h();
    EXPECT_EQ(h.call("get_unparsed_logs", {{"tabId", tab}}).at("value").as_array().size(), 20u);
    const auto five = h.call("get_unparsed_logs", {{"tabId", tab}, {"limit", 5}}).at("value");
    // The lines the tab's detection collected, in their order.
    EXPECT_EQ(five,
              json::parse(R"(["odd line 0","odd line 1","odd line 2","odd line 3","odd line 4"])"));
    // A limit of zero means no lines; it does not fall back to the default.
    EXPECT_EQ(h.call("get_unparsed_logs", {{"tabId", tab}, {"limit", 0}}).at("value"),
              json::array{});
    // Discards the events caused by sending the lines, so that the later comparison starts from an
    // empty list.
    d.detection_events(tab);

    // Asks the backend afresh at each call, so the checks see the state after the preceding
    // command and not a saved copy.
    const auto status = [&] {
        return h.call("get_auto_detect_status", {{"tabId", tab}}).at("value");
    };
    EXPECT_EQ(reply_text(h.call("set_auto_detect_enabled", {{"tabId", tab}, {"enabled", false}})),
              "ok null");
    EXPECT_EQ(status(), json::parse(R"({"type":"disabled"})"));
    EXPECT_EQ(reply_text(h.call("set_auto_detect_enabled", {{"tabId", tab}, {"enabled", true}})),
              "ok null");
    EXPECT_EQ(status(), json::parse(R"({"type":"idle"})"));
    // Each switch produced one event, in order, matching what the status query returned.
    EXPECT_EQ(d.detection_events(tab),
              (std::vector<std::string>{"status disabled", "status idle"}));

    // A failed run, then forgetting it.
    EXPECT_EQ(h.call("trigger_auto_detect", {{"tabId", tab}}).at("ok"), false);
    // The events of the failed run are dropped, since the next comparison is about the clear and
    // cancel commands alone.
    d.detection_events(tab);
    EXPECT_EQ(reply_text(h.call("clear_auto_detect_history", {{"tabId", tab}})), "ok null");
    EXPECT_EQ(status(), json::parse(R"({"type":"idle"})"));
    EXPECT_EQ(reply_text(h.call("cancel_auto_detect", {{"tabId", tab}})), "ok null");
    // Clearing and cancelling announce idle separately, even though nothing was running when the
    // cancel arrived.
    EXPECT_EQ(d.detection_events(tab), (std::vector<std::string>{"status idle", "status idle"}));

    for (const char* command : {"get_unparsed_logs", "get_auto_detect_status", "cancel_auto_detect",
                                "clear_auto_detect_history"})
        EXPECT_EQ(reply_text(h.call(command, {{"tabId", "nope"}})), "error Tab nope not found")
            << command;
    EXPECT_EQ(reply_text(h.call("set_auto_detect_enabled", {{"tabId", "nope"}, {"enabled", true}})),
              "error Tab nope not found");
    // A refused command must not announce a status for a tab that does not exist.
    EXPECT_TRUE(d.detection_events("nope").empty());
}

// The key goes into the provider's header and nowhere else: not into a reply,
// an event, a log line (at trace level) or a file, in whatever form the
// provider echoes it back, in an error or in an answer.
TEST(LlmSecrets, NoEchoedFormOfTheApiKeyReachesAnOutputLogOrFile) {
    // The slash and the plus sign give the key characters that JSON and percent encoding write
    // differently. The word SENTINEL stays intact in all the forms below, so one search finds a
    // leak in any of them.
    const std::string key = "sk-SENTINEL/7f3a+9c2e1d";
    struct Echo {
        const char* label;
        std::string text;  // as the provider writes it, inside a JSON string where there is one
    };
    // The doubled backslashes produce JSON escapes inside the provider's body. The last form puts
    // real line break characters inside a JSON string, which makes the text invalid JSON, so the
    // key must be hidden even when parsing fails.
    const std::vector<Echo> echoes = {
        {"literal", key},
        {"inside quotes", "\\\"" + key + "\\\""},
        {"the optional slash escape", "sk-SENTINEL\\/7f3a+9c2e1d"},
        {"a \\u escape", "sk-SENTINEL\\u002f7f3a+9c2e1d"},
        {"percent-encoded", "sk-SENTINEL%2F7f3a%2B9c2e1d"},
        {"split across a line break", "sk-SENTINEL/7f3a\\n  +9c2e1d"},
        {"split across a raw line break", "sk-SENTINEL/7f3a\r\n+9c2e1d"},
    };
    enum class Mode { Refuse, Answer };
    // The loop sets these while the callback reads them, possibly on another thread. They and
    // `echoes` are declared before the harness, so they outlive the callback that refers to them.
    std::atomic<Mode> mode{Mode::Refuse};
    std::atomic<std::size_t> form{0};
    std::atomic<int> calls{0};
    DetectionHarness d(
        [&](const FakeRequest& r) {
            ++calls;
            const std::string& echo = echoes[form.load()].text;
            // Each provider's own key header is echoed beside the form under test.
            std::string headers;
            // The providers do not share one key header, so all received headers are echoed. This
            // puts the literal key in the refusal alongside whatever form is being tried.
            for (const auto& [n, v] : r.headers)
                headers += n + ": " + v + "\\n";
            if (mode.load() == Mode::Refuse)
                return FakeReply{401, R"({"error":{"message":"Incorrect API key provided: )" +
                                          echo + R"(","request_headers":")" + headers + R"("}})"};
            // A schema that reads the tab's lines and names the key.
            const std::string schema =
                R"({"name":"Zork","description":"key )" + echo +
                R"(","fields":[],"parser_type":{"type":"grok","pattern":"zork\\|%{INT:n}\\|%{WORD:w}"}})";
            // The answer must have the shape that the calling provider's format expects, or the
            // schema would not be read. The request path decides: "messages" and "generateContent"
            // select their own shapes, and the rest use the OpenAI one.
            std::string body = openai_answer(schema);
            if (r.target.find("messages") != std::string::npos)
                body = json::serialize(json::value{{"content", json::array{{{"text", schema}}}}});
            else if (r.target.find("generateContent") != std::string::npos)
                body = json::serialize(json::value{
                    {"candidates",
                     json::array{{{"content", {{"parts", json::array{{{"text", schema}}}}}}}}}});
            return FakeReply{200, body};
        },
        {"LOG_LEVEL=trace"});
    auto& h = d.h();
    // The file is placed under the harness root, so the final scan covers it too.
    const fs::path lines_file = d.root() / "zork.log";
    std::ofstream(lines_file) << "zork|1|alpha\nzork|2|beta\n";
    const std::string base = d.provider().base_url();
    // The last configuration also carries the key in its base URL, so an error or log line that
    // quotes the address would expose it.
    const std::vector<json::value> configs = {
        {{"provider", "openai"}, {"apiKey", key}},
        {{"provider", "anthropic"}, {"apiKey", key}},
        {{"provider", "gemini"}, {"apiKey", key}},
        {{"provider", "custom"}, {"apiKey", key}, {"customBaseUrl", base}, {"customModel", "m"}},
        {{"provider", "custom"},
         {"apiKey", key},
         {"customBaseUrl", base + "/?token=" + key},
         {"customModel", "m"},
         {"customApiFormat", "anthropic"}},
    };
    const json::value refine{{"successfulSamples", json::array{"zork|1|alpha"}},
                             {"failedSamples", json::array{"zork|x"}},
                             {"failedPattern", "%{WORD:w}"},
                             {"error", "no match"},
                             {"parserType", "grok"}};
    std::string replies;
    int tabs = 0;
    // 7 forms, 5 configurations and 2 modes make 70 rounds. Replies are collected in one string
    // and searched at the end.
    for (std::size_t f = 0; f < echoes.size(); ++f) {
        form = f;
        for (const auto& config : configs) {
            for (const Mode m : {Mode::Refuse, Mode::Answer}) {
                mode = m;
                replies +=
                    json::serialize(h.call("verify_llm_connection", {{"llmConfig", config}}));
                replies += json::serialize(h.call(
                    "detect_log_format",
                    {{"rawInput", "zork|1|alpha"}, {"parserType", "grok"}, {"llmConfig", config}}));
                replies += json::serialize(
                    h.call("refine_pattern", {{"refineParams", refine}, {"llmConfig", config}}));
                // A tab of its own, whose lines no stored definition reads yet.
                const std::string tab = "t" + std::to_string(tabs++);
                h.call("create_tab", {{"tabId", tab}});
                h.call("import_file_content", {{"tabId", tab}, {"path", lines_file.string()}});
                // The import's lines reach the tab later than the reply, so this polls for both of
                // them, at most 200 times with 10 ms pauses, about two seconds. Detection started
                // earlier could find no lines to work on.
                for (int i = 0;
                     i < 200 &&
                     h.call("get_tab_logs", {{"tabId", tab}}).at("value").as_array().size() < 2;
                     ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                replies += json::serialize(
                    h.call("trigger_auto_detect", {{"tabId", tab}, {"llmConfig", config}}));
                // The status is collected as well, because a failure can leave its message there
                // after the trigger has answered.
                replies += json::serialize(h.call("get_auto_detect_status", {{"tabId", tab}}));
                h.call("close_tab", {{"tabId", tab}});
                // What a detection saved would match the next tab's lines.
                for (const char* kind : {"processor", "pipeline"}) {
                    const std::string name(kind);
                    // Holding the list in a local keeps it alive and unchanged while the loop
                    // deletes items from the backend.
                    const json::value stored = h.call("list_" + name + "s").at("value");
                    for (const auto& item : stored.as_array())
                        if (item.at("isBuiltIn") == false)
                            h.call("delete_" + name, {{"id", item.at("id")}});
                }
            }
        }
    }
    // The three direct commands, 2 modes, 7 forms and 5 configurations give 210 requests.
    // Detection adds its own on top, hence a lower bound.
    ASSERT_GE(calls.load(), 3 * 2 * 7 * 5);
    std::size_t failures = 0;
    // Events can carry error text too, so they join the searched output. The comparison adds one
    // for a failed detection and zero otherwise.
    for (const auto& e : h.events) {
        replies += json::serialize(e);
        failures += e.at("event") == "auto-detect-status-changed" &&
                    e.at("payload").at("status").at("type") == "failed";
    }
    // In refusing mode the detection fails for each pairing of form and configuration, so at least
    // 35 failures are due. Fewer would mean that the error path was not really exercised.
    EXPECT_GE(failures, echoes.size() * configs.size());
    // Closing the input lets the backend finish. Its remaining output is read to the end and
    // searched as well, and the files are scanned after it has exited.
    h.close_input();
    while (auto line = h.read_line())
        replies += *line;
    EXPECT_EQ(h.wait(), 0);
    // The streamed excerpt is evaluated on failure alone. It shows up to 200 characters before the
    // leak; without a match the position arithmetic would be out of range, but then it is never
    // run.
    EXPECT_EQ(replies.find("SENTINEL"), std::string::npos) << replies.substr(
        replies.find("SENTINEL") - std::min<std::size_t>(200, replies.find("SENTINEL")), 400);
    // An absent key proves little if no echo came through, so the replacement mark has to be
    // present.
    EXPECT_NE(replies.find("[redacted]"), std::string::npos);
    // Every echo reached a reply that shows where it was.
    EXPECT_NE(replies.find("key [redacted]"), std::string::npos);

    // The log at trace level went to standard error and the log file; every
    // file the backend could write lies under the test's directory.
    std::size_t files = 0;
    bool saw_trace_log = false;
    for (const auto& entry : fs::recursive_directory_iterator(d.root())) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        // Files are read as raw bytes, so the search does not depend on their format.
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        saw_trace_log |= text.str().find("[AutoDetect] Starting detection") != std::string::npos;
        EXPECT_EQ(text.str().find("SENTINEL"), std::string::npos) << entry.path();
    }
    // The test wrote zork.log itself, so at least two further files must exist for the scan to
    // mean anything.
    EXPECT_GE(files, 3u);
    // Without this, a log that was never written would pass the search above.
    EXPECT_TRUE(saw_trace_log);
}

}  // namespace
}  // namespace tarnwick::commands
