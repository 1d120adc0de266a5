/*
 * Takes definitions through export to a file and import from it, all in a running harness, and
 * checks that they come back working and unchanged. The first test deletes a pipeline's processor,
 * imports the pair again and runs the result on real lines. The second goes through the kinds of
 * definition: it records each one, exports it, deletes it together with what it depends on,
 * imports the file and compares. Imported definitions get new ids, so the helpers look things up
 * by name and leave ids out of the comparison.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <filesystem>
#include <fstream>

#include "lib/harness_process.hpp"

namespace tarnwick::lib {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using tarnwick::testing::HarnessProcess;

class HarnessExportImport : public tarnwick::testing::HarnessHomeTest {
  protected:
    /// The value of a call that must succeed.
    static json::value ok(HarnessProcess& h, std::string_view cmd, json::value args) {
        // A failed call is recorded without ending the test, and the message names the command,
        // since many calls share this line.
        auto reply = h.call(cmd, std::move(args));
        EXPECT_EQ(reply.at("ok"), true) << cmd << ": " << reply;
        // An error reply has no "value", so the caller goes on with null. Reading a member of that
        // null throws, which ends the test soon after the recorded failure.
        return reply.as_object().contains("value") ? reply.at("value") : json::value();
    }
};

TEST_F(HarnessExportImport, AnExportedPipelineRunsAgainAfterItsProcessorWasDeleted) {
    HarnessProcess h(home_);
    ASSERT_TRUE(h.started());
    // VERB is defined by the processor itself, so the export has to carry that definition for the
    // pattern to compile after the import.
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
    // The export has to come before the deletion: the file is then the only place left that
    // describes the processor.
    EXPECT_EQ(ok(h, "cmd_export_pipeline_to_file",
                 {{"id", pipeline.at("id")}, {"filePath", file.string()}}),
              nullptr);
    ok(h, "delete_processor", {{"id", processor.at("id")}});

    const auto text = ok(h, "cmd_read_import_file", {{"filePath", file.string()}});
    // Item 0 is the processor and item 1 the pipeline, as in the result of the import below. The
    // pipeline was not deleted, so its name is still taken and the copy gets "(imported)" added.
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
    // The step must point at the processor just created. The old id in the file names a deleted
    // one, and a pipeline that kept it would parse nothing below.
    ASSERT_EQ(imported.at("steps").at(0).at("processorId"), result.at("itemIds").at(0));

    ok(h, "create_tab", {{"tabId", "t1"}});
    ok(h, "set_tab_pipeline",
       {{"tabId", "t1"},
        {"pipeline", {{"id", imported.at("id")}, {"steps", imported.at("steps")}}}});
    const fs::path lines = home_ / "lines.log";
    // Both lines fit the pattern. The first, "GET 200", must give verb = GET and code = 200, with
    // the code kept as a string.
    std::ofstream(lines) << "GET 200\nPOST 404\n";
    EXPECT_EQ(ok(h, "import_file_content", {{"tabId", "t1"}, {"path", lines.string()}}), 2);
    // The tab's id is not tested because this child has only one tab.
    ASSERT_TRUE(h.wait_event([](const json::value& e) {
        return e.at("event") == "tab-window-updated" &&
               e.at("payload").at("window").at("logs").as_array().size() == 2;
    }));
    const auto logs = ok(h, "get_tab_logs", {{"tabId", "t1"}}).as_array();
    ASSERT_EQ(logs.size(), 2u);
    // Searching the serialized entry finds the parsed fields wherever they sit in it, so the test
    // does not depend on the entry's layout.
    const std::string first = json::serialize(logs[0]);
    EXPECT_NE(first.find(R"("verb":"GET")"), std::string::npos) << first;
    EXPECT_NE(first.find(R"("code":"200")"), std::string::npos) << first;
    h.close_input();
    EXPECT_EQ(h.wait(), 0);
}

// What a definition is, ids and times aside: a pipeline's steps name their
// processors by name, since an import gives them new ids.
json::value definition(HarnessProcess& h, const char* getter, const json::value& id) {
    auto reply = h.call(getter, {{"id", id}});
    EXPECT_EQ(reply.at("ok"), true) << reply;
    json::object record = reply.at("value").as_object();
    // Keys a record does not have are passed over, so one list serves processors, pipelines and
    // packs.
    for (const char* key : {"id", "createdAt", "updatedAt", "lastUsedAt"})
        record.erase(key);
    // Only a pipeline has steps; the other kinds skip this.
    if (auto* steps = record.if_contains("steps")) {
        for (auto& step : steps->as_array()) {
            // Uses `call` and not the checked `ok`, because a step may name a processor that is
            // gone. Such a step gets "(none)", which still differs from a record that had the
            // processor.
            auto processor = h.call("get_processor", {{"id", step.at("processorId")}});
            const auto* found = processor.as_object().if_contains("value");
            step.as_object()["processorId"] =
                found && found->is_object() ? found->at("name") : json::value("(none)");
        }
    }
    return record;
}

// Every kind of definition a store holds comes back from its export file:
// each kind of processor, pipelines with and without a multi-line rule, a
// pack, a processor whose definitions come with the packs of its file, one
// whose pattern does not compile, and a built-in step.
TEST_F(HarnessExportImport, EveryKindOfDefinitionComesBackFromItsExportFile) {
    HarnessProcess h(home_);
    ASSERT_TRUE(h.started());
    // The same patterns go into the pack and into the processor G, so MYWORD is known to G through
    // its own definitions and through the pack.
    const json::array mine_patterns{{{"name", "MYWORD"}, {"pattern", "[a-z]+"}}};
    ok(h, "save_grok_pattern_pack",
       {{"request",
         {{"name", "Mine"},
          {"description", "my words"},
          {"category", "Custom"},
          {"patterns", mine_patterns},
          {"sampleLogs", json::array{"abc"}},
          {"usageNotes", "for words"}}}});
    // Fills in the optional texts for each processor, so an export that drops one of them shows up
    // in the comparison. The request is taken by value and can be changed freely; the result is
    // the new id.
    const auto processor = [&](json::object request) {
        request["description"] = "about " + std::string(request.at("name").as_string());
        request["sampleLogs"] = json::array{"a line"};
        request["usageNotes"] = "notes";
        return ok(h, "save_processor", {{"request", request}}).at("id");
    };
    processor({{"name", "J"}, {"type", "json"}});
    processor({{"name", "L"}, {"type", "logfmt"}});
    const auto regex_id = processor({{"name", "R"}, {"type", "regex"}, {"pattern", "(?P<n>\\d+)"}});
    const auto grok_id = processor({{"name", "G"},
                                    {"type", "grok"},
                                    {"pattern", "%{MYWORD:w} %{INT:n}"},
                                    {"additional_patterns", mine_patterns}});
    // Saving accepts a pattern that names something undefined, so such a processor can exist and
    // has to survive the export too.
    const auto broken_id =
        processor({{"name", "Broken"}, {"type", "grok"}, {"pattern", "%{NOT_DEFINED_HERE:x}"}});
    const json::value built_in_json = "00000000-0000-0000-0000-000000000001";
    const auto pipeline = [&](json::object request) {
        request["sampleLogs"] = json::array{"x 1"};
        request["usageNotes"] = "pipeline notes";
        return ok(h, "save_pipeline_template", {{"request", request}}).at("id");
    };
    // The two steps differ in their options, and only the second has an input field, so options
    // that get lost or mixed up between steps are noticed.
    pipeline({{"name", "Plain"},
              {"description", "no rule"},
              {"steps", json::array{{{"processorId", built_in_json}, {"stopOnSuccess", true}},
                                    {{"processorId", regex_id},
                                     {"stopOnSuccess", false},
                                     {"inputFromField", "message"},
                                     {"replaceInputField", true}}}}});
    // The rule's start pattern uses MYWORD, which is why the pack is among the dependencies of
    // this pipeline. The other two are the processors of its steps.
    pipeline({{"name", "Grouped"},
              {"steps", json::array{{{"processorId", grok_id}, {"stopOnSuccess", true}},
                                    {{"processorId", broken_id}, {"stopOnSuccess", true}}}},
              {"multilineRule",
               {{"startPattern", "^%{MYWORD}"},
                {"patternType", "grok"},
                {"includeBlankLines", true},
                {"timeoutMs", 250}}}});

    // Items and dependencies are named, and found by name each time: an
    // import gives what it brings back new ids.
    struct Case {
        const char* label;
        const char* kind;
        const char* name;
        // What the import must bring back besides the item: deleted before it.
        std::vector<std::pair<const char*, const char*>> dependencies;
        // When set, the import is expected to reuse a built-in processor, so no processor of the
        // old name comes back.
        bool built_in_stands_in = false;
    };
    // Pipelines first: the later cases give their processors new ids.
    const Case cases[] = {
        {"a pipeline with a built-in step and no rule", "pipeline", "Plain", {{"processor", "R"}}},
        {"a pipeline with a rule, a pack and a pattern that does not compile",
         "pipeline",
         "Grouped",
         {{"processor", "G"}, {"processor", "Broken"}, {"pattern_pack", "Mine"}}},
        {"a pack", "pattern_pack", "Mine", {}},
        // A json or logfmt processor equals the built-in one of its kind,
        // which stands in for it.
        {"a json processor", "processor", "J", {}, true},
        {"a logfmt processor", "processor", "L", {}, true},
        {"a regex processor", "processor", "R", {}},
        {"a grok processor with the packs of its file",
         "processor",
         "G",
         {{"pattern_pack", "Mine"}}},
        {"a processor whose pattern does not compile", "processor", "Broken", {}},
    };
    // The command names of one kind of definition, which let a single loop handle all three.
    struct Kind {
        const char* lister;
        const char* getter;
        const char* deleter;
        const char* exporter;
    };
    const auto kind_of = [](std::string_view kind) {
        if (kind == "processor")
            return Kind{"list_processors", "get_processor", "delete_processor",
                        "cmd_export_processor_to_file"};
        if (kind == "pipeline")
            return Kind{"list_pipelines", "get_pipeline", "delete_pipeline",
                        "cmd_export_pipeline_to_file"};
        // Whatever is neither a processor nor a pipeline is taken for a pattern pack, so a
        // misspelt kind in a case ends up here.
        return Kind{"list_grok_pattern_packs", "get_grok_pattern_pack", "delete_grok_pattern_pack",
                    "cmd_export_pattern_pack_to_file"};
    };
    // Reads the list afresh on each call, since ids change with each import. If two records shared
    // a name, the later one in the list would win; a name that is not found fails the check and
    // gives null.
    const auto id_of = [&](const Kind& kind, std::string_view name) {
        json::value found;
        const json::value listed = ok(h, kind.lister, json::object());
        for (const auto& stored : listed.as_array())
            if (stored.at("name").as_string() == name)
                found = stored.at("id");
        EXPECT_FALSE(found.is_null()) << name;
        return found;
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Kind kind = kind_of(c.kind);
        const json::value id = id_of(kind, c.name);
        // Recorded while the definition and its dependencies still exist. After the deletion the
        // steps' processors could no longer be named, and the record would read "(none)".
        const json::value before = definition(h, kind.getter, id);
        std::vector<json::value> dependencies_before;
        for (const auto& [dependency_kind, name] : c.dependencies) {
            const Kind k = kind_of(dependency_kind);
            dependencies_before.push_back(definition(h, k.getter, id_of(k, name)));
        }
        const fs::path file = home_ / ("export-" + std::to_string(n++) + ".json");
        // The number gives each case a file of its own, so an import cannot read the export of an
        // earlier case.
        EXPECT_EQ(ok(h, kind.exporter, {{"id", id}, {"filePath", file.string()}}), nullptr);
        ok(h, kind.deleter, {{"id", id}});
        // The dependencies go only after the export has been written. What the cases do not list,
        // such as the built-in step of Plain, stays in place.
        for (const auto& [dependency_kind, name] : c.dependencies) {
            const Kind k = kind_of(dependency_kind);
            ok(h, k.deleter, {{"id", id_of(k, name)}});
        }

        const auto text = ok(h, "cmd_read_import_file", {{"filePath", file.string()}});
        const auto result = ok(h, "cmd_execute_import", {{"content", text}});
        ASSERT_TRUE(result.is_object()) << result;
        // For J and L the single item is counted as reused, and its id leads to the built-in
        // processor of the same type. Looking for the old name would fail here, so the case ends
        // early.
        if (c.built_in_stands_in) {
            EXPECT_EQ(result.at("reusedCount"), 1) << result;
            const auto built_in = ok(h, kind.getter, {{"id", result.at("itemIds").at(0)}});
            EXPECT_EQ(built_in.at("isBuiltIn"), true) << built_in;
            EXPECT_EQ(built_in.at("type"), before.at("type")) << built_in;
            continue;
        }
        // Nothing may be reused: a count above 0 would mean that something deleted above was still
        // there. The old names are free again, so no copy is renamed and the lookup by name works.
        EXPECT_EQ(result.at("reusedCount"), 0) << result;
        EXPECT_EQ(definition(h, kind.getter, id_of(kind, c.name)), before) << result;
        // The dependencies came back under their own names, with their content.
        for (std::size_t i = 0; i < c.dependencies.size(); ++i) {
            // Same index, same dependency: `dependencies_before` was filled in the order of this
            // list.
            const auto& [dependency_kind, name] = c.dependencies[i];
            const Kind k = kind_of(dependency_kind);
            EXPECT_EQ(definition(h, k.getter, id_of(k, name)), dependencies_before[i]) << name;
        }
    }
    // The pipeline of the built-in step still names the built-in.
    EXPECT_EQ(definition(h, "get_pipeline", id_of(kind_of("pipeline"), "Plain"))
                  .at("steps")
                  .at(0)
                  .at("processorId"),
              ok(h, "get_processor", {{"id", built_in_json}}).at("name"));
    h.close_input();
    EXPECT_EQ(h.wait(), 0);
}

}  // namespace
}  // namespace tarnwick::lib
