/*
 * Tests the harness at two levels: its reply writing inside the test process, and the whole
 * program as a child that takes JSON requests line by line and answers the same way. The reply
 * tests build one answer in several forms and compare the bytes written to a temporary file. The
 * process tests start a child over the fixture's own home directory, send commands and check the
 * replies, which share the output with events. Importing answers before the tab is known to hold
 * the entries, so a test that reads entries first waits for a window event or polls the tab's
 * count. Tests that check the exit close the input, read the output to its end and then wait.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "event/payloads.hpp"
#include "lib/harness.hpp"
#include "lib/harness_process.hpp"
#include "log_store.hpp"
#include "log_store_window_text.hpp"

namespace tarnwick::lib {
namespace {

namespace fs = std::filesystem;
using tarnwick::testing::HarnessProcess;

// The inherited `home_` is both where a test puts its input files and the root of the child's
// data: the tests expect its stores under `home_ / "data"`.
class Harness : public tarnwick::testing::HarnessHomeTest {};

// What `write(out)` puts out through a line output, read back whole.
template <class Write>
std::string written_lines(Write write) {
    // A temporary file has no name to clean up and is removed by the fclose below.
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    {
        // The output works on the descriptor of `file`, so both share one file offset. The inner
        // block ends the output before the rewind, since a write made later would land wherever
        // the reading had got to.
        LineOutput out(::fileno(file));
        write(out);
        out.close();
    }
    std::string text;
    std::rewind(file);
    char buf[1 << 16];
    std::size_t n = 0;
    // Appending by count keeps zero bytes. A read error ends the loop like the end of the file
    // does, and then shows up as a text that is too short.
    while ((n = std::fread(buf, 1, sizeof buf, file)) > 0)
        text.append(buf, n);
    std::fclose(file);
    return text;
}

// A window's reply sent from the parts its text was written in is the very
// line of the same reply written whole: an empty window, one entry, windows
// of many parts, one cut at the window text budget, between other lines.
TEST(HarnessReply, AWindowRepliedFromItsPartsIsTheLineOfTheWholeText) {
    struct Case {
        const char* label;
        std::size_t entries;
        std::size_t entry_bytes;
        bool budget;  // cut to the window text budget
    };
    // The last case must overflow the budget: 34000 entries of 2048 filler bytes are 69,632,000
    // bytes before any JSON around them. If the budget grows past that, nothing is cut and the
    // ASSERT_LT below fails.
    const Case cases[] = {
        {"an empty window", 0, 0, false},
        {"one entry", 1, 40, false},
        {"a window of many parts", 70000, 30, false},
        {"a window at the text budget", 34000, 2048, true},
    };
    for (const auto& c : cases) {
        // The empty case still gets a store with room for one entry, and below a limit of one, so
        // what it tests is a window without entries and not a size of zero.
        const log_store::LogStore store(std::max<std::size_t>(c.entries, 1));
        // The quotes around the number have to be escaped in JSON, so the text that is split into
        // parts carries escapes as well.
        for (std::size_t i = 0; i < c.entries; ++i)
            store.add_log(boost::json::object{
                {"Plain", "line \"" + std::to_string(i) + "\" " + std::string(c.entry_bytes, 'x')},
                {"n", i}});
        auto window = store.get_window(std::nullopt, log_store::WindowDirection::Latest,
                                       std::max<std::size_t>(c.entries, 1));
        if (c.budget) {
            // Trims the window in place before any text is made, so the whole text, the parts and
            // the stream below all start from the same entries.
            log_store::keep_newest_within(window, event::kWindowTextBudget);
            ASSERT_LT(window.logs.size(), c.entries) << c.label;
        } else {
            ASSERT_EQ(window.logs.size(), c.entries) << c.label;
        }
        const std::string whole = window.to_json_text();
        // The cut must not drop much more than it has to. One entry takes a little over 2 KiB, so
        // a result more than 1 MiB (1 << 20 = 1048576 bytes) short of the budget would mean
        // hundreds of entries lost for nothing.
        if (c.budget) {
            EXPECT_GT(whole.size(), event::kWindowTextBudget - (1u << 20)) << c.label;
        }
        const std::vector<std::string> parts = log_store::window_text_parts(window);
        // Only the case of 70000 entries gets here. It proves that a long text really is split;
        // with a single part, the comparisons below would pass without testing any joins.
        if (c.entries > 60000) {
            EXPECT_GT(parts.size(), 1u) << c.label;
        }

        // The id is handed over as JSON text, quotes included, and reply_line adds no line break.
        // The short lines before and after show that the large reply neither swallows a neighbour
        // nor loses its own line end.
        const std::string expected = "{}\n" + reply_line(R"("a")", json::Answer::written(whole)) +
                                     "\n" +
                                     R"({"id":2})"
                                     "\n";
        // The same three lines as in `expected`, but the middle one goes through write_reply,
        // which gets the parts and not the joined text.
        const std::string sent = written_lines([&](LineOutput& out) {
            out.write("{}", LineKind::Reply);
            write_reply(out, R"("a")", json::Answer::written_in_parts(parts));
            out.write(R"({"id":2})", LineKind::Reply);
        });
        // A failure of the size check prints two numbers, which already tells a lost part from a
        // changed one. The texts run to megabytes, so they are compared under EXPECT_TRUE, which
        // does not print them.
        EXPECT_EQ(sent.size(), expected.size()) << c.label;
        EXPECT_TRUE(sent == expected) << c.label;
        // A caller that wants the reply as one string must get the same line from the parts as
        // from the whole text.
        EXPECT_EQ(reply_line(R"("a")", json::Answer::written_in_parts(parts)),
                  reply_line(R"("a")", json::Answer::written(whole)))
            << c.label;

        // Streamed while its runs are written: the same line, and the same
        // text for every caller that takes the answer whole.
        const std::string streamed = written_lines([&](LineOutput& out) {
            out.write("{}", LineKind::Reply);
            write_reply(out, R"("a")",
                        json::Answer::streamed(log_store::window_text_stream(window)));
            out.write(R"({"id":2})", LineKind::Reply);
        });
        EXPECT_EQ(streamed.size(), expected.size()) << c.label;
        EXPECT_TRUE(streamed == expected) << c.label;
        // One streamed answer is used three times here, as a line, for its size and as text, so
        // reading it must not use it up. The size has to be that of the text alone, without the
        // reply around it.
        const auto answer = json::Answer::streamed(log_store::window_text_stream(window));
        EXPECT_TRUE(reply_line(R"("a")", answer) ==
                    reply_line(R"("a")", json::Answer::written(whole)))
            << c.label;
        EXPECT_EQ(answer.written_size(), whole.size()) << c.label;
        EXPECT_TRUE(answer.to_text() == whole) << c.label;
    }
}

// Replies that are no written text, an error and one without an id go out
// as reply_line writes them.
TEST(HarnessReply, OtherRepliesAreTheirReplyLine) {
    // 3 << 20 is 3145728 bytes, enough to make the error, the object and the written text large
    // replies, next to the short error and the null.
    const std::string large(std::size_t{3} << 20, 'e');
    const command_api::CommandResult results[] = {
        Err{std::string("Command x not found")},
        Err{large},
        boost::json::value(boost::json::object{{"b", 1}, {"a", large}}),
        json::Answer::written(R"({"a":")" + large + R"("})"),
        nullptr,
    };
    for (const auto& result : results) {
        // An empty id means a reply without one. With five results and two ids, ten replies are
        // compared.
        for (const std::string_view id : {std::string_view(), std::string_view("7")}) {
            const std::string line = reply_line(id, result);
            const std::string sent =
                written_lines([&](LineOutput& out) { write_reply(out, id, result); });
            // reply_line gives the line without its end and write_reply adds it. The message shows
            // 40 characters only, since some lines are megabytes long.
            EXPECT_TRUE(sent == line + "\n") << line.substr(0, 40);
        }
    }
}

// One child answers good and bad requests in turn, so each reply after a refused request also
// proves that the refusal did not end the loop.
TEST_F(Harness, AnswersEachLineAndEndsWhenInputCloses) {
    HarnessProcess h(home_);
    ASSERT_TRUE(h.started());
    h.send(R"({"cmd":"get_system_info","id":1})");
    // The whole reply is compared, platform and build values included, so this literal has to
    // follow whenever the harness reports others. The line break in the raw string falls between
    // JSON tokens, where the parser skips it.
    EXPECT_EQ(h.read_reply(), boost::json::parse(R"({"id":1,"ok":true,"value":
        {"arch":"x86_64","os":"linux","build_number":"459","build_commit":"ff729cb"}})"));
    // A request without an id gets a reply without one: the expected object has no "id" member,
    // and the comparison would fail on an extra key.
    h.send(R"({"cmd":"get_logz"})");
    EXPECT_EQ(h.read_reply(),
              boost::json::parse(R"({"ok":false,"error":"Command get_logz not found"})"));
    h.send(R"({"cmd":"set_tab_name","args":{}})");
    EXPECT_EQ(h.read_reply(), boost::json::parse(R"({"ok":false,"error":
        "invalid args `tabId` for command `set_tab_name`: command set_tab_name missing required key tabId"})"));
    h.send("not json");
    // Only the failure is checked, not the wording of the parse error. The next request shows that
    // the harness reads on after a line it could not parse.
    auto bad = h.read_reply();
    EXPECT_EQ(bad.at("ok"), false);
    h.send(R"({"args":{}})");
    EXPECT_EQ(
        h.read_reply(),
        boost::json::parse(R"({"ok":false,"error":"invalid request: \"cmd\" must be a string"})"));
    h.close_input();
    // No line is left over: all the requests were answered above, so the first read after closing
    // the input finds the end of the output. The exit status is asked for after that.
    EXPECT_EQ(h.read_line(), std::nullopt);
    EXPECT_EQ(h.wait(), 0);
}

// The two commands that take arguments get them, so the error has to come from the absent window
// and not from a missing key.
TEST_F(Harness, WindowCommandsAnswerAnError) {
    HarnessProcess h(home_);
    for (const char* line :
         {R"({"cmd":"center_window","args":{"widthRatio":0.5,"heightRatio":0.5}})",
          R"({"cmd":"focus_child_window","args":{"label":"x"}})", R"({"cmd":"save_window_state"})",
          R"({"cmd":"restore_window_state"})"}) {
        h.send(line);
        auto reply = h.read_reply();
        // Stops here if the reply is no object, for instance because the output ended; the `at`
        // calls below would throw on it.
        ASSERT_TRUE(reply.is_object()) << line;
        EXPECT_EQ(reply.at("ok"), false) << line;
        EXPECT_NE(std::string(reply.at("error").as_string()).find("needs a window"),
                  std::string::npos)
            << line;
    }
}

// Fifty requests are sent and the input is closed before a single reply is read, so replies may
// still be outstanding when the harness sees the end of its input.
TEST_F(Harness, PendingAsynchronousRepliesAreWrittenBeforeExit) {
    HarnessProcess h(home_);
    for (int i = 0; i < 50; ++i)
        h.send(R"({"cmd":"infer_grok_pattern_ai","args":{"logSamples":["a"]},"id":)" +
               std::to_string(i) + "}");
    h.close_input();
    std::vector<int> seen(50, 0);
    // Reading to the end of the output comes before waiting for the exit, so the child cannot hang
    // on a full pipe that has no reader.
    while (auto line = h.read_line()) {
        auto v = boost::json::parse(*line);
        EXPECT_EQ(v.at("error"), "Apple Intelligence is disabled in this build");
        // The replies may come in any order, so they are counted by id. A lost reply leaves a 0
        // and a doubled one a 2, and both fail the check for 1 below.
        ++seen[static_cast<std::size_t>(v.at("id").as_int64())];
    }
    EXPECT_EQ(h.wait(), 0);
    for (int n : seen)
        EXPECT_EQ(n, 1);
}

TEST_F(Harness, ApplicationCommandsUseTheXdgDirectories) {
    HarnessProcess h(home_);
    h.send(R"({"cmd":"get_settings_file_path"})");
    // The settings file lies in a directory named after the application's identifier, while the
    // processor store checked further down lies in `data/tarnwick`. The two must not be confused.
    const auto data_dir = home_ / "data" / "co.quillmere.tarnwick";
    EXPECT_EQ(h.read_reply(),
              (boost::json::value{{"ok", true}, {"value", (data_dir / "settings.json").string()}}));
    // In a fresh home there is no saved state, which is answered as a successful null and not as
    // an error.
    h.send(R"({"cmd":"load_window_state"})");
    EXPECT_EQ(h.read_reply(), boost::json::parse(R"({"ok":true,"value":null})"));

    // The profile's content is a string to the harness: it comes back character for character, not
    // as a parsed object. The requests are serialized because the path and the quotes in the
    // content need escaping.
    const auto profile = (home_ / "profile.json").string();
    h.send(boost::json::serialize(boost::json::value{
        {"cmd", "export_profile"}, {"args", {{"path", profile}, {"content", "{\"a\":1}"}}}}));
    EXPECT_EQ(h.read_reply(), boost::json::parse(R"({"ok":true,"value":null})"));
    h.send(boost::json::serialize(
        boost::json::value{{"cmd", "import_profile"}, {"args", {{"path", profile}}}}));
    EXPECT_EQ(h.read_reply(), boost::json::parse(R"({"ok":true,"value":"{\"a\":1}"})"));
    h.send(boost::json::serialize(boost::json::value{
        {"cmd", "import_profile"}, {"args", {{"path", (home_ / "missing").string()}}}}));
    // Only the start of the message is fixed; what follows it is left open.
    auto missing = h.read_reply();
    EXPECT_EQ(missing.at("ok"), false);
    EXPECT_TRUE(
        std::string(missing.at("error").as_string()).starts_with("Failed to read profile: "));

    h.send(R"({"cmd":"get_memory_usage"})");
    auto memory = h.read_reply();
    // The amounts differ from run to run, so they only have to be above zero. `to_number<double>`
    // takes them whether they were parsed as integers or as floating point.
    ASSERT_EQ(memory.at("ok"), true);
    EXPECT_GT(memory.at("value").at("physical_mem").to_number<double>(), 0);
    EXPECT_GT(memory.at("value").at("virtual_mem").to_number<double>(), 0);
}

}  // namespace
}  // namespace tarnwick::lib

namespace tarnwick::lib {
namespace {

using tarnwick::testing::HarnessProcess;
namespace json = boost::json;

// From the alias above on, `json` is boost::json in this file. The reply tests use a
// `json::Answer`, which boost::json does not have, so they cannot be moved below the alias.
json::value ok(json::value v) {
    return json::object{{"ok", true}, {"value", std::move(v)}};
}
json::value failed(std::string_view error) {
    return json::object{{"ok", false}, {"error", error}};
}
// `call` gives its requests an id that the tests do not choose, so it is removed before a reply is
// compared whole. The parameter is a copy, and erasing an absent key does nothing.
json::value without_id(json::value v) {
    v.as_object().erase("id");
    return v;
}

// A tab-window-updated event of `tab` whose window holds `n` logs.
auto window_of(std::string tab, std::size_t n) {
    // The name and the count are captured by copy, since the predicate is used after this function
    // has returned. The event's kind is tested first: `at` throws on a missing key, and other
    // events need not have these members.
    return [tab, n](const json::value& e) {
        return e.at("event") == "tab-window-updated" &&
               e.at("payload").at("tabId") == json::value(tab) &&
               e.at("payload").at("window").at("logs").as_array().size() == n;
    };
}

TEST_F(Harness, TabsImportPinMarkAndQuery) {
    HarnessProcess h(home_);
    const auto file = home_ / "import.log";
    {
        std::ofstream out(file, std::ios::binary);
        // Four lines, of which the second is blank once its carriage return is gone, so three
        // entries are expected. The last line has no line end and must still count. Binary mode
        // writes the bytes as they stand.
        out << "a\r\n\r\n  b  \n{\"level\":\"warn\",\"message\":\"c\"}";
    }
    EXPECT_EQ(without_id(h.call("create_tab", {{"tabId", "t1"}, {"name", "Errors"}})), ok(nullptr));
    EXPECT_EQ(without_id(h.call("create_tab", {{"tabId", "t2"}})), ok(nullptr));
    // The name clashes with "Errors" although case and outer spaces differ, so names are compared
    // trimmed and without regard to case. The message quotes the name as it was sent.
    EXPECT_EQ(without_id(h.call("set_tab_name", {{"tabId", "t2"}, {"name", " errors "}})),
              failed("Tab name ' errors ' already exists"));
    EXPECT_EQ(without_id(h.call("list_tabs")), ok(json::array{"t1", "t2"}));

    EXPECT_EQ(without_id(h.call("import_file_content", {{"tabId", "t1"}, {"path", file.string()}})),
              ok(3));
    // The count in the reply is not yet proof that the tab shows the entries; the queries below
    // rely on this event.
    ASSERT_TRUE(h.wait_event(window_of("t1", 3)));

    // Two of three entries fit, and without a direction the window is the newest part: `total`
    // still says 3 and one entry lies before it.
    auto window = h.call("query_logs_window", {{"tabId", "t1"}, {"limit", 2}});
    ASSERT_EQ(window.at("ok"), true) << window;
    const auto& value = window.at("value");
    EXPECT_EQ(value.at("total"), 3);
    EXPECT_EQ(value.at("has_more_before"), true);
    ASSERT_EQ(value.at("logs").as_array().size(), 2u);
    // The id of the newest entry, the JSON line. It is the one pinned below, and the one that must
    // survive the clearing.
    const json::string last_id = value.at("last_id").as_string();

    auto queried = h.call("query_logs_window", {{"tabId", "t1"}, {"query", "level:\"warn\""}});
    ASSERT_EQ(queried.at("ok"), true) << queried;
    // With a query, `total` counts the matches and not the tab's entries: only the JSON line has a
    // level, so it is 1 of 3.
    EXPECT_EQ(queried.at("value").at("total"), 1) << queried;

    // The reply is the state after the toggle, so true means pinned; a second call would take the
    // pin off again.
    EXPECT_EQ(without_id(h.call("toggle_tab_pin", {{"tabId", "t1"}, {"logId", last_id}})),
              ok(true));
    EXPECT_EQ(without_id(h.call("get_tab_pinned_ids", {{"tabId", "t1"}})),
              ok(json::array{last_id}));
    auto marker = h.call("add_tab_marker", {{"tabId", "t1"}, {"label", "here"}});
    ASSERT_EQ(marker.at("ok"), true);
    // The id is built from the tab's id and a number that starts at 1, and the update below relies
    // on that form.
    EXPECT_EQ(marker.at("value"), "marker-t1-1");
    // Only the colour is sent. The list read next must still show the label "here", so an update
    // leaves the members it does not name as they were.
    EXPECT_EQ(without_id(h.call("update_tab_marker",
                                {{"tabId", "t1"}, {"markerId", "marker-t1-1"}, {"color", "red"}})),
              ok(nullptr));
    auto markers = h.call("list_tab_markers", {{"tabId", "t1"}});
    ASSERT_EQ(markers.at("value").as_array().size(), 1u);
    EXPECT_EQ(markers.at("value").at(0).at("label"), "here");
    EXPECT_EQ(markers.at("value").at(0).at("color"), "red");

    auto logs = h.call("get_tab_logs", {{"tabId", "t1"}});
    ASSERT_EQ(logs.at("value").as_array().size(), 3u);
    // The empty array does not mean an empty tab: the pinned entry is still there, as the count of
    // 1 in the next reply shows.
    EXPECT_EQ(without_id(h.call("clear_tab_logs", {{"tabId", "t1"}, {"keepPinned", true}})),
              ok(json::array{}));
    EXPECT_EQ(h.call("get_tab_logs", {{"tabId", "t1"}}).at("value").as_array().size(), 1u);

    EXPECT_EQ(without_id(h.call("close_tab", {{"tabId", "t2"}})), ok(nullptr));
    EXPECT_EQ(without_id(h.call("list_tabs")), ok(json::array{"t1"}));
}

// Numbers at full precision, as writers of shortest round-trip doubles print
// them: stored, shown and found as the lines wrote them.
TEST_F(Harness, FullPrecisionNumbersAreShownAndFoundAsTheLinesWroteThem) {
    HarnessProcess h(home_);
    // These need 16 or 17 significant digits. 0.30000000000000004, for example, becomes 0.3 when
    // it is rounded to 16, so a printer or a query that drops the last digit fails here.
    const char* numbers[] = {"901731.7300948333", "0.30000000000000004", "1705312800.1234567",
                             "-2.718281828459045"};
    const auto file = home_ / "numbers.log";
    {
        std::ofstream out(file, std::ios::binary);
        for (const char* n : numbers)
            out << R"({"v":)" << n << "}\n";
    }
    ASSERT_EQ(h.call("create_tab", {{"tabId", "t1"}}).at("ok"), true);
    ASSERT_EQ(h.call("import_file_content", {{"tabId", "t1"}, {"path", file.string()}}).at("ok"),
              true);
    ASSERT_TRUE(h.wait_event(window_of("t1", std::size(numbers))));
    for (const char* n : numbers) {
        auto queried =
            h.call("query_logs_window", {{"tabId", "t1"}, {"query", std::string("v=") + n}});
        ASSERT_EQ(queried.at("ok"), true) << queried;
        // Exactly one match means the query found its own line and none of the other three.
        EXPECT_EQ(queried.at("value").at("total"), 1) << n;
    }
    // The reply's own text, not as this test's reader would round it.
    h.send(R"({"cmd":"get_tab_logs","args":{"tabId":"t1"},"id":"logs"})");
    std::optional<std::string> reply;
    // Skips events until the line with this id. The comparison works on raw text, so it needs the
    // reply to begin with its id; at the end of the output `reply` is empty and the assertion
    // below reports it.
    while ((reply = h.read_line()) && !reply->starts_with(R"({"id":"logs")")) {
    }
    ASSERT_TRUE(reply);
    // The closing brace belongs to what is searched for: without it, a number printed with further
    // digits would still match.
    for (const char* n : numbers)
        EXPECT_NE(reply->find(std::string(R"("v":)") + n + "}"), std::string::npos)
            << n << " in " << *reply;
}

// The raw line of a reply to `cmd`, read past events.
std::string raw_reply(HarnessProcess& h, std::string_view cmd, const boost::json::value& args) {
    // The command name is pasted in without escaping, so it must be a plain word. The id is the
    // same for each call, which lets two replies be compared byte for byte.
    h.send(R"({"cmd":")" + std::string(cmd) + R"(","args":)" + boost::json::serialize(args) +
           R"(,"id":"raw"})");
    std::optional<std::string> line;
    while ((line = h.read_line()) && !line->starts_with(R"({"id":"raw")")) {
    }
    // Empty when the output ended before the reply came. A caller that compares two results has to
    // rule that out, since two empty strings are equal.
    return line.value_or("");
}

// Tab "t1" of `h`, of `lines` entries at most, filled with the `lines` lines
// of `file`.
void fill_tab(HarnessProcess& h, const std::filesystem::path& file, int lines) {
    // The tab's limit equals the number of lines, so no entry is pushed out while it fills. A
    // failed ASSERT only leaves this helper, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(h.call("create_tab", {{"tabId", "t1"}, {"maxLogs", lines}}).at("ok"), true);
    ASSERT_EQ(h.call("import_file_content", {{"tabId", "t1"}, {"path", file.string()}}).at("ok"),
              true);
    // The import's reply comes before the entries are all in, so the count is polled: up to 600
    // pauses of 100 ms, about a minute besides the calls themselves.
    for (int tries = 0;
         h.call("get_tab_stats", {{"tabId", "t1"}}).at("value").at("log_count") != lines; ++tries) {
        ASSERT_LT(tries, 600) << "the tab never filled";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// A query over a whole tab whose every match is in the window (the newest,
// with a limit of at least the tab's size) is filtered and written in one
// pass while it is sent: its reply is the very line of the window cut from
// the matches (a limit just below the tab's size, which every match still
// fits; the tab's own window for a query that keeps every entry), for
// queries that keep some, none and all entries, and in either newest
// direction.
TEST_F(Harness, AWindowOfEveryMatchIsTheWindowCutFromTheMatches) {
    constexpr int kLines = 40000;
    const auto file = home_ / "lines.log";
    {
        std::ofstream out(file, std::ios::binary);
        // Each third line is an error, from 0 to 39999, which makes (40000 + 2) / 3 = 13334. Each
        // message holds "done" and a number in escaped quotes, so the streamed text has escapes to
        // write.
        for (int i = 0; i < kLines; ++i)
            out << R"({"level":")" << (i % 3 == 0 ? "error" : "info") << R"(","n":)" << i
                << R"(,"msg":"request \")" << i << R"(\" done"})"
                << "\n";
    }
    HarnessProcess h(home_);
    ASSERT_NO_FATAL_FAILURE(fill_tab(h, file, kLines));
    struct Case {
        const char* query;
        const char* direction;  // nullptr: none
        std::size_t total;
    };
    // The totals decide how the second request is made. 13334 matches and 0 matches both fit a
    // limit of 39999; 40000 matches would not, so that case drops the query and keeps the limit.
    const Case cases[] = {
        {R"(level="error")", nullptr, (kLines + 2) / 3},
        {R"(level="error")", "older", (kLines + 2) / 3},
        {R"(level="warn")", nullptr, 0},
        {"done", nullptr, kLines},
    };
    for (const auto& c : cases) {
        boost::json::object args{{"tabId", "t1"}, {"query", c.query}, {"limit", kLines}};
        if (c.direction)
            args["direction"] = c.direction;
        // The first request has a limit equal to the tab's size, which lets all the matches into
        // the window whatever the query.
        const std::string whole = raw_reply(h, "query_logs_window", args);
        // A query that keeps every entry: the tab's own window.
        if (c.total == kLines)
            args.erase("query");
        else
            args["limit"] = kLines - 1;
        const std::string cut = raw_reply(h, "query_logs_window", args);
        // Without this, two replies that never came would count as equal. The message below shows
        // 200 characters of each, as the lines are very long.
        ASSERT_FALSE(whole.empty()) << c.query;
        EXPECT_TRUE(whole == cut) << c.query << ": " << whole.substr(0, 200) << " / "
                                  << cut.substr(0, 200);
        const auto value = boost::json::parse(whole).at("value");
        // Equal replies could still be wrong in the same way, so the numbers are checked against
        // those known from the file.
        EXPECT_EQ(value.at("total"), c.total) << c.query;
        EXPECT_EQ(value.at("logs").as_array().size(), c.total) << c.query;
        EXPECT_EQ(value.at("has_more_before"), false) << c.query;
    }
    // An anchored window keeps its own path, and an error stays an error.
    const auto newest =
        h.call("query_logs_window", {{"tabId", "t1"}, {"query", "done"}, {"limit", 1}});
    const auto anchored =
        h.call("query_logs_window", {{"tabId", "t1"},
                                     {"query", "done"},
                                     {"anchorId", newest.at("value").at("last_id")},
                                     {"direction", "older"},
                                     {"limit", kLines}});
    auto every =
        boost::json::parse(raw_reply(h, "query_logs_window",
                                     {{"tabId", "t1"}, {"query", "done"}, {"limit", kLines}}))
            .at("value")
            .at("logs")
            .as_array();
    // The logs run from oldest to newest, so dropping the last one removes the anchor, and the
    // rest must be the anchored window.
    every.pop_back();
    EXPECT_EQ(anchored.at("value").at("logs").as_array(), every);
    EXPECT_EQ(without_id(h.call("query_logs_window", {{"tabId", "nope"}, {"limit", kLines}})),
              failed("failed to get tab window: Tab nope not found"));
}

// A large reply reaches its reader through a pipe of 1 MiB where the
// system grants one: a sixteenth of the wake-ups of its default.
TEST_F(Harness, TheOutputPipeIsWidenedWhereTheSystemAllows) {
    int probe[2];
    ASSERT_EQ(::pipe(probe), 0);
    // The probe pipe asks the system first. The call returns the size granted, or -1 when it is
    // refused, and either a smaller size or -1 skips the test.
    const int granted = ::fcntl(probe[1], F_SETPIPE_SZ, 1 << 20);
    ::close(probe[0]);
    ::close(probe[1]);
    if (granted < (1 << 20))
        GTEST_SKIP() << "this system grants no 1 MiB pipe";
    HarnessProcess h(home_);
    // An answered call shows that the child has come through its start, so the size is not read
    // before the harness could set it.
    ASSERT_EQ(h.call("create_tab", {{"tabId", "t1"}}).at("ok"), true);
    // At least, not exactly: the kernel may round a pipe's size up. Either end of the pipe reports
    // the same size.
    EXPECT_GE(::fcntl(h.output_fd(), F_GETPIPE_SZ), 1 << 20);
}

// Input that ends while a large window's reply still streams: the reply
// goes out whole, then the harness ends cleanly, its writers done.
TEST_F(Harness, InputEndingWhileALargeWindowStreamsEndsAfterTheWholeReply) {
    constexpr int kLines = 40000;
    const auto file = home_ / "lines.log";
    {
        std::ofstream out(file, std::ios::binary);
        for (int i = 0; i < kLines; ++i)
            out << R"({"level":"info","n":)" << i << R"(,"msg":"request done"})"
                << "\n";
    }
    HarnessProcess h(home_);
    ASSERT_NO_FATAL_FAILURE(fill_tab(h, file, kLines));
    // The limit is written out in the request and has to stay equal to kLines; a smaller one would
    // not bring back all the entries that are counted below.
    h.send(R"({"cmd":"query_logs_window","args":{"tabId":"t1","query":"done","limit":40000},)"
           R"("id":"last"})");
    h.close_input();
    std::optional<std::string> line;
    while ((line = h.read_line()) && !line->starts_with(R"({"id":"last")")) {
    }
    ASSERT_TRUE(line);
    // Parsing is part of the test: a reply cut off when the input ended would not be valid JSON.
    const auto reply = boost::json::parse(*line);
    EXPECT_EQ(reply.at("value").at("total"), kLines);
    EXPECT_EQ(reply.at("value").at("logs").as_array().size(), std::size_t{kLines});
    // Whatever follows (the tab's window) is read to the end of the output.
    while (h.read_line()) {
    }
    // Waiting comes last, after the output is drained. A child still writing into a full pipe
    // could not exit, and this would hang.
    EXPECT_EQ(h.wait(), 0);
}

// The calls for the unknown tab "nope" also pin down which check comes first when several things
// are wrong at once.
TEST_F(Harness, TabCommandsReportTheOperationsErrors) {
    HarnessProcess h(home_);
    EXPECT_EQ(without_id(h.call("get_tab_stats", {{"tabId", "nope"}})),
              failed("Tab nope not found"));
    EXPECT_EQ(without_id(h.call("remove_tab_marker", {{"tabId", "nope"}, {"markerId", "m"}})),
              failed("Tab nope not found"));
    const auto missing = (home_ / "missing.log").string();
    // Both the tab and the file are missing, and the file's error wins, so the file is read before
    // the tab is looked up.
    auto reply = h.call("import_file_content", {{"tabId", "nope"}, {"path", missing}});
    ASSERT_EQ(reply.at("ok"), false);
    EXPECT_TRUE(std::string(reply.at("error").as_string())
                    .starts_with("Failed to read file '" + missing + "': "))
        << reply;
    // Nothing but blank lines gives 0 entries and a success although the tab does not exist; the
    // next file, with one real line, does get the tab's error. Each temporary stream is closed at
    // the end of its statement, so the file is complete before the request.
    const auto blank = home_ / "blank.log";
    std::ofstream(blank) << "  \n\n";
    EXPECT_EQ(
        without_id(h.call("import_file_content", {{"tabId", "nope"}, {"path", blank.string()}})),
        ok(0));
    const auto one = home_ / "one.log";
    std::ofstream(one) << "x\n";
    EXPECT_EQ(
        without_id(h.call("import_file_content", {{"tabId", "nope"}, {"path", one.string()}})),
        failed("Tab nope not found"));
    EXPECT_EQ(without_id(h.call("query_logs_window", {{"tabId", "nope"}})),
              failed("failed to get tab window: Tab nope not found"));
    // With a query, an unknown tab is an empty result, while the same request without one, just
    // above, is an error. Callers can see both.
    auto fallback = h.call("query_logs_window", {{"tabId", "nope"}, {"query", "x"}});
    EXPECT_EQ(fallback.at("ok"), true);
    EXPECT_EQ(fallback.at("value").at("total"), 0);
    EXPECT_EQ(
        without_id(h.call("set_hidden_fields", {{"tabId", "nope"}, {"fields", json::array{}}})),
        failed("Tab nope not found"));
}

TEST_F(Harness, HiddenFieldsSendAFreshSummary) {
    HarnessProcess h(home_);
    const auto file = home_ / "fields.log";
    std::ofstream(file) << R"({"level":"info","user":{"name":"a"}})"
                        << "\n"
                        << R"({"level":"info","user":{"name":"a"}})"
                        << "\n";
    h.call("create_tab", {{"tabId", "t1"}});
    EXPECT_EQ(without_id(h.call("import_file_content", {{"tabId", "t1"}, {"path", file.string()}})),
              ok(2));
    // The summary is made from stored entries, so they have to be in the tab before the fields are
    // hidden.
    ASSERT_TRUE(h.wait_event(window_of("t1", 2)));
    EXPECT_EQ(
        without_id(h.call("set_hidden_fields", {{"tabId", "t1"}, {"fields", json::array{"user"}}})),
        ok(nullptr));
    auto summary = h.wait_event([](const json::value& e) {
        return e.at("event") == "fields-aggregated" && e.at("payload").at("tabId") == "t1";
    });
    ASSERT_TRUE(summary);
    // Hiding "user" also hides what lies below it, which the summary would name "user.name". That
    // "level" is present shows the summary is not simply empty.
    const auto& fields = summary->at("payload").at("fields").as_object();
    EXPECT_TRUE(fields.contains("level"));
    EXPECT_FALSE(fields.contains("user.name"));

    auto computed =
        h.call("aggregate_fields",
               {{"tabId", "t1"}, {"messageField", "message"}, {"query", "level:\"info\""}});
    ASSERT_EQ(computed.at("ok"), true);
    // Both lines carry the same level, so they make one value with a count of 2 and not two
    // values.
    EXPECT_EQ(computed.at("value").at("level"), json::parse(R"([{"count":2,"value":"info"}])"));
    EXPECT_EQ(without_id(h.call("set_aggregation_interval", {{"seconds", 0}})), ok(nullptr));
    EXPECT_EQ(without_id(h.call("get_aggregated_fields")), ok(json::object{}));
}

TEST_F(Harness, TabPipelinesComeFromTheProcessorStore) {
    HarnessProcess h(home_);
    h.call("create_tab", {{"tabId", "t1"}});
    EXPECT_EQ(without_id(h.call("set_tab_pipeline", {{"tabId", "t1"}, {"pipeline", nullptr}})),
              ok(nullptr));
    // The pipeline travels whole in the request and was not saved beforehand. `json::array` is
    // spelled out because a braced list of key and value pairs would otherwise become an object.
    const json::value pipeline = {
        {"id", "6f9619ff-8b86-d011-b42d-00cf4fc964ff"},
        {"steps", json::array{{{"processorId", "00000000-0000-4000-8000-000000000001"}}}}};
    EXPECT_EQ(without_id(h.call("set_tab_pipeline", {{"tabId", "t1"}, {"pipeline", pipeline}})),
              ok(nullptr));
    EXPECT_EQ(without_id(h.call("set_tab_pipeline", {{"tabId", "nope"}, {"pipeline", pipeline}})),
              failed("Tab nope not found"));
    // `steps` must be a list, so the number 5 is refused while the arguments are read; the message
    // names the argument and the command.
    auto bad = h.call("set_tab_pipeline", {{"tabId", "t1"}, {"pipeline", {{"steps", 5}}}});
    EXPECT_EQ(bad.at("ok"), false);
    EXPECT_TRUE(std::string(bad.at("error").as_string())
                    .starts_with("invalid args `pipeline` for command `set_tab_pipeline`: "))
        << bad;
    // The stores live under the data directory of the environment.
    EXPECT_TRUE(fs::is_directory(home_ / "data" / "tarnwick" / "processors"));
    EXPECT_EQ(without_id(h.call("set_tab_log_limit", {{"tabId", "t1"}, {"limit", 10}})),
              ok(json::array{}));
}

}  // namespace
}  // namespace tarnwick::lib
