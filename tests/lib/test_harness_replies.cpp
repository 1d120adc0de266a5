// Every typed record that a command answers reaches the front end with its
// keys in the order the record declares them, as the harness writes the reply.

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "commands/app.hpp"
#include "commands/font.hpp"
#include "commands/memory_stats.hpp"
#include "commands/processor_test.hpp"
#include "event/payloads.hpp"
#include "lib/dispatcher_commands.hpp"
#include "lib/harness_process.hpp"
#include "llm/schema.hpp"
#include "log_parser/grok_pattern_pack.hpp"
#include "log_parser/pipeline_template.hpp"
#include "log_parser/pipeline_trace.hpp"
#include "log_parser/preview_parse.hpp"
#include "log_parser/processor.hpp"
#include "log_parser/stored_pattern.hpp"
#include "log_parser/wrapper_preset.hpp"
#include "log_source.hpp"
#include "server/ingest_support.hpp"
#include "storage/export_import/export_file.hpp"
#include "storage/export_import/import_execution.hpp"
#include "storage/export_import/import_plan.hpp"
#include "storage/pattern_store.hpp"
#include "support/fake_http_server.hpp"
#include "support/scoped_temp_dir.hpp"
#include "tabs/auto_detect.hpp"
#include "tabs/summaries.hpp"

namespace tarnwick::lib {
namespace {

namespace fs = std::filesystem;
namespace bj = boost::json;
namespace ei = storage::export_import;
using tarnwick::testing::HarnessProcess;
using Keys = std::vector<std::string>;

/// The keys a record declares, in order; "*" stands for a flattened member's.
template <class T>
Keys declared_keys() {
    // Walks the tuple json::Record<T>::fields at compile time. The fold over the comma operator
    // runs left to right, which is what keeps the keys in declaration order.
    Keys keys;
    std::apply(
        [&](const auto&... d) {
            (
                [&] {
                    using D = std::decay_t<decltype(d)>;
                    // The branch has to be if constexpr: it keeps d.key from being compiled for a
                    // flattened member, which gets the placeholder instead.
                    if constexpr (json::detail::is_flatten<D>::value)
                        keys.emplace_back("*");
                    else
                        keys.emplace_back(d.key);
                }(),
                ...);
        },
        json::Record<T>::fields);
    return keys;
}

// A tagged record: its tag, then the keys of the variant.
template <class T>
Keys tagged_keys() {
    // The tag is put first, so a reply that writes "type" after one of the variant's own keys
    // fails the order check.
    Keys keys{"type"};
    const Keys fields = declared_keys<T>();
    keys.insert(keys.end(), fields.begin(), fields.end());
    return keys;
}

// The six keys that a window of logs is written with.
Keys window_keys() {
    // Written out by hand, unlike the other lists, so a change to the keys of the window reply has
    // to be made here as well.
    return {"logs", "has_more_before", "has_more_after", "total", "first_id", "last_id"};
}

// Each key of `object` at its place in `declared` (an undeclared key at the
// flattened member's place); the places must never go back, and a key
// declared nowhere is wrong too.
::testing::AssertionResult in_declared_order(const bj::object& object, const Keys& declared) {
    // The place of the latest key seen, which may only grow or stay. With a, *, b declared, the
    // keys a, x, b give places 0, 1, 2 and pass, while b, a give 2 then 0 and fail. A declared key
    // that is absent goes unnoticed, so optional members may be left out, and an empty object
    // passes.
    std::size_t last = 0;
    std::string written;
    for (const auto& member : object) {
        written += std::string(member.key()) + " ";
        auto at = std::find(declared.begin(), declared.end(), member.key());
        // An unknown key is accepted only when the record has a flattened member, whose own keys
        // are not checked by name or among themselves.
        if (at == declared.end())
            at = std::find(declared.begin(), declared.end(), "*");
        if (at == declared.end())
            return ::testing::AssertionFailure() << "undeclared key " << member.key();
        const auto place = static_cast<std::size_t>(at - declared.begin());
        // Equal places are allowed because several keys of one flattened member all land on the
        // same "*".
        if (place < last)
            return ::testing::AssertionFailure() << "keys out of order: " << written;
        last = place;
    }
    return ::testing::AssertionSuccess();
}

enum class Shape {
    Record,  // the reply is the record
    Each,    // the reply is a list of records, at least one
    Listed,  // the reply is {"<member>": [records]}, the list possibly empty
};

// A record inside the reply: the object at `pointer`, or each element of
// the list there.
struct Nested {
    // A JSON pointer from the root of the reply's value, such as "/dependencies/processors", not
    // from an enclosing nested record.
    const char* pointer;
    // A plain function pointer, so an instance of declared_keys or tagged_keys can be named in the
    // table and is called only when the row is checked.
    Keys (*declared)();
};

// One command to call and what its reply must look like. The rows run in table order on one
// backend, so a row may rely on the state and the replies that earlier ones left.
struct Row {
    const char* command;
    std::function<bj::value()> args;  // built when the row runs, from what earlier rows made
    // With nullptr the command still has to succeed, but its reply is not checked for key order,
    // nor are any nested records.
    Keys (*declared)();
    Shape shape = Shape::Record;
    // Read only for Shape::Listed, where it must name the list inside the reply; the other shapes
    // leave it null.
    const char* member = nullptr;
    std::vector<Nested> nested = {};
};

// The answer of a stand-in model: a format with every optional part, so that
// each nested record is written.
constexpr const char* kProposal =
    R"({"name":"Zork","description":"d","fields":[{"name":"n","extract_pattern":"%{INT:n}",)"
    R"("data_type":"number"}],"multiline":{"enabled":false},)"
    R"("parser_type":{"type":"grok","pattern":"zork\\|%{INT:n}\\|%{WORD:w}"},)"
    R"("wrapper":{"wrapper_type":"none"}})";

// Wraps the content in the choices, message, content envelope of a chat completion. The content
// goes in as a string, so a JSON proposal is escaped there and has to be parsed a second time by
// its reader.
std::string model_reply(std::string_view content) {
    return bj::serialize(bj::value{
        {"choices", bj::array{bj::object{{"message", bj::object{{"content", content}}}}}}});
}

// Unwraps a reply. A failed call is recorded as a test failure but does not stop the caller, and a
// reply without "value" gives null, which suits commands that only acknowledge.
bj::value ok_value(const bj::value& reply) {
    EXPECT_EQ(reply.at("ok"), true) << reply;
    return reply.as_object().contains("value") ? reply.at("value") : bj::value();
}

TEST(HarnessReplies, TypedRecordsKeepTheirDeclaredKeyOrder) {
    tarnwick::testing::ScopedTempDir home;
    // Gives the same proposal to every request, whatever is asked, so both detection and
    // refinement get a complete format from it.
    test_support::FakeHttpServer model([](const test_support::FakeRequest&) {
        return test_support::FakeReply{200, model_reply(kProposal)};
    });
    // The model server must exist before the backend starts, because its address is handed over in
    // the environment. Locals are destroyed in reverse, so the backend goes before the server and
    // the home directory.
    HarnessProcess h(home.path(), {"TARNWICK_OPENAI_BASE_URL=" + model.base_url()});
    ok_value(h.call("create_tab", {{"tabId", "t1"}}));
    const bj::value llm_config = {{"provider", "openai"}, {"apiKey", "k"}};
    // A tab holding lines that no stored definition reads, for a detection.
    const auto zork_file = home.path() / "zork.log";
    std::ofstream(zork_file) << "zork|1|alpha\nzork|2|beta\n";
    ok_value(h.call("create_tab", {{"tabId", "t2"}}));
    ok_value(h.call("import_file_content", {{"tabId", "t2"}, {"path", zork_file.string()}}));
    // And one that nothing reads, not even what the detection above makes.
    const auto other_file = home.path() / "other.log";
    std::ofstream(other_file) << "~~ 1 ~~\n~~ 2 ~~\n";
    ok_value(h.call("create_tab", {{"tabId", "t3"}}));
    ok_value(h.call("import_file_content", {{"tabId", "t3"}, {"path", other_file.string()}}));
    const bj::value tcp = {{"type", "tcp"}, {"port", test::free_port()}};
    // The built-in definitions are merged by a start-up task.
    bj::value processors;
    // Asks at once, then up to 199 more times with 50 ms between, so it gives up after about ten
    // seconds of waiting. The is_array test covers the null that processors holds before the first
    // call.
    for (int i = 0; i < 200 && !(processors.is_array() && !processors.as_array().empty()); ++i) {
        if (i > 0)
            ::usleep(50 * 1000);
        processors = ok_value(h.call("list_processors"));
    }
    ASSERT_FALSE(processors.as_array().empty());
    const bj::value pipelines = ok_value(h.call("list_pipelines"));
    const bj::value packs = ok_value(h.call("list_grok_pattern_packs"));
    // The lines below take element 0 of both lists, so an empty one has to end the test here.
    ASSERT_FALSE(pipelines.as_array().empty());
    ASSERT_FALSE(packs.as_array().empty());
    const bj::value pipeline = pipelines.at(0);
    const bj::value pipeline_id = pipeline.at("id");
    // Taken from the first step of a pipeline, so the processor is known to have a pipeline that
    // depends on it when get_processor_dependents asks.
    const bj::value used_processor = pipeline.at("steps").at(0).at("processorId");
    const bj::value pack_id = packs.at(0).at("id");
    const auto grok_file = home.path() / "mine.grok";
    std::ofstream(grok_file) << "MYWORD \\w+\n";
    // Carries the id of the stored pipeline but a single step of its own. Because of that id,
    // setting it on tab t1 ties the tab to the pipeline that get_pipeline_dependents asks about
    // later.
    const bj::value step_pipeline = {{"id", pipeline_id},
                                     {"name", "t"},
                                     {"steps", bj::array{{{"processorId", used_processor}}}}};
    // Keyed by command name, so a second row for the same command would replace the reply of the
    // first.
    std::map<std::string, bj::value, std::less<>> replies;
    // Throws when the command has not run yet, so a row that uses it must stand below the row it
    // names.
    auto reply = [&](const char* command) { return replies.at(command); };

    using namespace log_parser;
    namespace pt = tarnwick::commands::processor_test;
    auto none = [] { return bj::value(bj::object()); };
    auto tab = [] { return bj::value{{"tabId", "t1"}}; };
    // The inner lambda keeps its own copy of the id, as the parameter v is gone by the time the
    // row runs.
    auto id = [](bj::value v) { return [v] { return bj::value{{"id", v}}; }; };
    // The order of the rows matters: list rows with Shape::Each need an element, which a source,
    // marker or pattern added just above them supplies.
    const Row rows[] = {
        // Tabs and their sources.
        {"add_tab_source",
         [&] {
             // Gives t1 the source that the next two rows list; without it list_tab_sources could
             // come back empty and fail.
             return bj::value{{"tabId", "t1"}, {"sourceType", tcp}};
         },
         &declared_keys<source_manager::LogSource>},
        {"list_tab_sources", tab, &declared_keys<source_manager::LogSource>, Shape::Each},
        {"get_all_tab_sources", none, &declared_keys<tabs::TabInfo>, Shape::Each},
        {"get_tab_stats", tab, &declared_keys<tabs::TabStats>},
        {"add_tab_marker",
         [] {
             // Makes the marker that list_tab_markers needs to have at least one element.
             return bj::value{{"tabId", "t1"}, {"label", "here"}};
         },
         nullptr},
        {"list_tab_markers", tab, &declared_keys<event::TabMarker>, Shape::Each},
        {"query_logs_window", tab, &window_keys},
        // Application.
        {"get_system_info", none, &declared_keys<commands::SystemInfo>},
        {"get_memory_usage", none, &declared_keys<tarnwick::commands::ProcessMemory>},
        {"get_detailed_memory_stats", none,
         &declared_keys<tarnwick::commands::app::DetailedMemoryStats>},
        {"list_monospace_fonts", none, &declared_keys<tarnwick::commands::font::FontInfo>,
         Shape::Each},
        // Processors.
        {"list_processors", none, &declared_keys<LogProcessor>, Shape::Each},
        {"list_processor_summaries", none, &declared_keys<LogProcessorSummary>, Shape::Each},
        {"get_processor", id(used_processor), &declared_keys<LogProcessor>},
        {"duplicate_processor", id(used_processor), &declared_keys<LogProcessor>},
        {"save_processor",
         [] {
             return bj::value{{"request", {{"name", "kv"}, {"type", "logfmt"}}}};
         },
         &declared_keys<LogProcessor>},
        {"get_processor_dependents", id(used_processor), &declared_keys<PipelineTemplateSummary>,
         Shape::Listed, "pipelines"},
        {"list_wrapper_presets", none, &declared_keys<WrapperPreset>, Shape::Each},
        // Pipelines.
        {"list_pipelines", none, &declared_keys<PipelineTemplate>, Shape::Each},
        {"list_pipeline_summaries", none, &declared_keys<PipelineTemplateSummary>, Shape::Each},
        {"get_pipeline", id(pipeline_id), &declared_keys<PipelineTemplate>},
        {"duplicate_pipeline", id(pipeline_id), &declared_keys<PipelineTemplate>},
        {"set_tab_pipeline",
         [&] {
             return bj::value{{"tabId", "t1"}, {"pipeline", step_pipeline}};
         },
         nullptr},
        {"get_pipeline_dependents", id(pipeline_id), &declared_keys<tabs::TabDependentInfo>,
         Shape::Listed, "tabs"},
        // Saved patterns.
        {"save_pattern",
         [] {
             return bj::value{{"request", {{"name", "w"}, {"pattern", "%{WORD:w}"}}}};
         },
         &declared_keys<StoredPattern>},
        {"list_patterns", none, &declared_keys<StoredPattern>, Shape::Each},
        {"list_pattern_summaries", none, &declared_keys<StoredPatternSummary>, Shape::Each},
        {"export_pattern",
         [&] {
             // Uses the id that the backend gave the pattern when save_pattern ran.
             return bj::value{{"id", reply("save_pattern").at("id")}};
         },
         &declared_keys<storage::PatternExportResult>},
        // Grok pattern packs.
        {"list_grok_pattern_packs", none, &declared_keys<GrokPatternPack>, Shape::Each},
        {"list_grok_pattern_pack_summaries", none, &declared_keys<GrokPatternPackSummary>,
         Shape::Each},
        {"get_grok_pattern_pack", id(pack_id), &declared_keys<GrokPatternPack>},
        {"get_grok_pack_dependents", id(pack_id), &declared_keys<LogProcessorSummary>,
         Shape::Listed, "processors"},
        {"list_all_library_patterns", none, &declared_keys<NamedPattern>, Shape::Each},
        {"import_grok_file",
         [&] {
             return bj::value{{"filePath", grok_file.string()}};
         },
         &declared_keys<GrokPatternPack>},
        // Previews and tests.
        {"get_parse_detail",
         [&] {
             return bj::value{{"request", {{"rawLog", "a=1"}, {"pipeline", step_pipeline}}}};
         },
         &declared_keys<ParseDetailResponse>},
        {"preview_pipeline",
         [&] {
             return bj::value{{"request", {{"rawInput", "a=1"}, {"pipeline", step_pipeline}}}};
         },
         &declared_keys<PipelinePreviewResponse>},
        {"preview_parse",
         [&] {
             // Refers to the saved pattern by id in place of its text. That pattern is %{WORD:w},
             // so for the input hello the field w is the whole word.
             const bj::value step = {
                 {"parser", "grok"},
                 {"id", "a"},
                 {"pattern",
                  {{"source",
                    {{"kind", "stored"}, {"pattern_id", reply("save_pattern").at("id")}}}}}};
             return bj::value{
                 {"request", {{"rawInput", "hello"}, {"pipeline", {{"steps", bj::array{step}}}}}}};
         },
         &declared_keys<PreviewParseResponse>},
        {"test_processor_config",
         [] {
             return bj::value{{"processorType", "logfmt"}, {"testInput", "a=1\nb=2"}};
         },
         &declared_keys<pt::TestProcessorResult>, Shape::Each},
        {"test_processor_pattern",
         [] {
             return bj::value{
                 {"processorType", "grok"}, {"pattern", "%{WORD:w}"}, {"input", "hello"}};
         },
         &declared_keys<pt::TestPatternResult>},
        // Export and import.
        {"cmd_export_pipeline",
         id(pipeline_id),
         &declared_keys<ei::ExportFile>,
         Shape::Record,
         nullptr,
         {{"/examples", &declared_keys<ei::ExportExamples>},
          {"/dependencies", &declared_keys<ei::ExportDependencies>},
          {"/dependencies/processors", &declared_keys<ei::ExportedProcessor>},
          {"/dependencies/patternPacks", &declared_keys<ei::ExportedPatternPack>}}},
        {"cmd_export_processor", id(used_processor), &declared_keys<ei::ExportFile>},
        {"cmd_export_pattern_pack", id(pack_id), &declared_keys<ei::ExportFile>},
        {"cmd_analyze_import",
         [&] {
             // The export goes back in as text, not as an object, and is taken from the reply that
             // cmd_export_pipeline gave earlier.
             return bj::value{{"content", bj::serialize(reply("cmd_export_pipeline"))}};
         },
         &declared_keys<ei::ImportAnalysis>,
         Shape::Record,
         nullptr,
         {{"/items", &declared_keys<ei::ImportItem>}}},
        {"cmd_execute_import",
         [&] {
             // The same export is then imported into the backend it came from, where the pipeline
             // and its processors already exist.
             return bj::value{{"content", bj::serialize(reply("cmd_export_pipeline"))}};
         },
         &declared_keys<ei::ImportResult>},
        // The model and detection.
        {"detect_log_format",
         [&] {
             // The sample fits the model's proposal: zork|1|alpha gives n = 1 and w = alpha.
             return bj::value{
                 {"rawInput", "zork|1|alpha"}, {"parserType", "grok"}, {"llmConfig", llm_config}};
         },
         &declared_keys<tarnwick::llm::FormatSchema>,
         Shape::Record,
         nullptr,
         {{"/fields", &declared_keys<tarnwick::llm::FieldSchema>},
          {"/multiline", &declared_keys<tarnwick::llm::MultilineConfig>},
          {"/parser_type", &tagged_keys<tarnwick::llm::parser::Grok>},
          {"/wrapper", &declared_keys<tarnwick::llm::WrapperDetection>}}},
        {"refine_pattern",
         [&] {
             // The failed sample has x where the proposal wants an integer, so %{INT:n} does not
             // match it, while the successful one has 1 there.
             return bj::value{{"refineParams",
                               {{"successfulSamples", bj::array{"zork|1|alpha"}},
                                {"failedSamples", bj::array{"zork|x"}},
                                {"failedPattern", "zork %{INT:n}"},
                                {"error", "no match"},
                                {"parserType", "grok"}}},
                              {"llmConfig", llm_config}};
         },
         &declared_keys<tarnwick::llm::LlmResponseWithDebug>,
         Shape::Record,
         nullptr,
         {{"/schema", &declared_keys<tarnwick::llm::FormatSchema>}}},
        {"trigger_auto_detect",
         [&] {
             // The lines of t2 fit the model's proposal, so this run can end in a result and not
             // in a failure.
             return bj::value{{"tabId", "t2"}, {"llmConfig", llm_config}};
         },
         &declared_keys<tabs::auto_detect::AutoDetectResult>},
        {"get_auto_detect_status",
         [&] {
             // A run that fails leaves the status with the most keys.
             EXPECT_EQ(h.call("trigger_auto_detect", {{"tabId", "t3"}}).at("ok"), false);
             // The failing run above happens while the arguments are built, hence just before the
             // status is asked for. It is sent without an llmConfig, so that call names no model
             // to help with lines nothing reads.
             return bj::value{{"tabId", "t3"}};
         },
         &tagged_keys<tabs::auto_detect::status::Failed>},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.command);
        // Arguments are built only now, after all earlier rows have stored their replies.
        const bj::value value = ok_value(h.call(row.command, row.args()));
        // Stored before the checks and also for rows without a key list, so later rows can use any
        // reply.
        replies[row.command] = value;
        if (!row.declared)
            continue;
        for (const auto& nested : row.nested) {
            SCOPED_TRACE(nested.pointer);
            boost::system::error_code missing;
            // Gives a null pointer when a part of the path is absent. The assertion then ends the
            // whole test, because a nested record that is not written would otherwise go
            // unchecked.
            const bj::value* inner = value.find_pointer(nested.pointer, missing);
            ASSERT_NE(inner, nullptr) << value;
            const Keys declared = nested.declared();
            // A list at the pointer is checked element by element, and an empty one passes; a
            // single object takes the other branch, and anything else ends the test.
            if (inner->is_array()) {
                for (const auto& item : inner->as_array())
                    EXPECT_TRUE(in_declared_order(item.as_object(), declared)) << item;
            } else {
                ASSERT_TRUE(inner->is_object()) << *inner;
                EXPECT_TRUE(in_declared_order(inner->as_object(), declared)) << *inner;
            }
        }
        const Keys declared = row.declared();
        switch (row.shape) {
            case Shape::Record:
                ASSERT_TRUE(value.is_object()) << value;
                EXPECT_TRUE(in_declared_order(value.as_object(), declared)) << value;
                break;
            case Shape::Each:
            case Shape::Listed: {
                // Each and Listed differ only in where the list is: the reply itself, or the
                // member that the row names.
                const bj::value& list = row.shape == Shape::Each ? value : value.at(row.member);
                ASSERT_TRUE(list.is_array()) << value;
                // An empty list would pass the loop below without checking a single key, so Each
                // demands an element. Listed does not, as a thing may have no dependents.
                if (row.shape == Shape::Each) {
                    EXPECT_FALSE(list.as_array().empty());
                }
                for (const auto& item : list.as_array())
                    EXPECT_TRUE(in_declared_order(item.as_object(), declared)) << item;
                break;
            }
        }
    }
}

}  // namespace
}  // namespace tarnwick::lib
