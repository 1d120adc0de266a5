/*
 * Runs execute_import against stores and checks what ends up in them. A document is made as text,
 * either by exporting a stored pipeline or by joining JSON pieces, and is handled in a fixed
 * order: the whole file is read, then its pattern packs are saved, then its processors, and last
 * the pipeline or processor it is about. A fault in the first stage leaves the stores untouched,
 * while a later one keeps what was already saved. Definitions equal to stored ones are reused, and
 * steps are pointed at the ids in the target store.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "export_import_fixture.hpp"
#include "storage/export_import/export_builder.hpp"
#include "storage/export_import/import_document.hpp"
#include "storage/export_import/import_execution.hpp"

using namespace tarnwick;
using namespace tarnwick::storage::export_import;
using namespace tarnwick::testing;

namespace {

// Refers to the built-in json processor. The tests expect this id in the target stores too, which
// is why a step can keep it across an import.
constexpr std::string_view kBuiltInJson = "00000000-0000-0000-0000-000000000001";

// The fixture's own stores are both the source for web_export and the target of import_here.
// import_into aims at a second set, for a file exported from one place and imported into another.
class ImportExecution : public ExportImportStores {
  protected:
    Result<ImportResult, std::string> import_into(DefinitionStores& target, std::string_view text) {
        return execute_import(target.processors(), target.pipelines(), target.library(), text);
    }
    Result<ImportResult, std::string> import_here(std::string_view text) {
        return execute_import(processors(), pipelines(), library(), text);
    }

    /// A pipeline of two user processors (one grok with a definition of its
    /// own), a built-in step and a custom pack, exported as file text.
    std::string web_export() {
        save_pack("Services", {{"SERVICE", "svc-[0-9]+"}});
        const Uuid access = save_processor(
            "Access", grok("%{SERVICE:s} %{WORD:verb}", {{"SERVICE", "svc-[0-9]+"}}));
        const Uuid verb = save_processor("Verb", log_parser::RegexConfig{"(?P<v>[A-Z]+)"});
        storage::SavePipelineRequest request;
        request.name = "Web";
        // The processors had to be saved first, since the steps need their ids. The second step
        // does not stop on success and takes its input from the verb field that the first one
        // extracts.
        request.steps = {step(access), step(verb, false), step(id(kBuiltInJson))};
        request.steps[1].input_from_field = "verb";
        request.multiline_rule = log_parser::MultilineRule{"^svc"};
        request.sample_logs = {"svc-1 GET"};
        request.usage_notes = "router lines";
        web_id = pipelines().save(std::move(request))->id;
        auto file = export_pipeline(web_id, pipelines(), processors(), library());
        EXPECT_TRUE(file);
        return export_file_text(*file);
    }

    // Leaves out the built-ins that a new store already holds, so a test can state the exact list
    // it expects.
    static std::vector<std::string> user_names(const storage::ProcessorStore& store) {
        std::vector<std::string> out;
        for (const auto& p : store.list())
            if (!p.is_built_in)
                out.push_back(p.name);
        return out;
    }
    static std::size_t user_count(const storage::GrokLibraryStore& store) {
        std::size_t n = 0;
        for (const auto& p : store.list())
            n += p.is_built_in ? 0 : 1;
        return n;
    }

    /// A document's text around a pipeline content and its dependencies.
    static std::string pipeline_document(std::string_view content, std::string_view processors,
                                         std::string_view packs = "") {
        // No examples key is written, which the reader accepts. Processors and packs are
        // comma-separated JSON objects, and a step's processorRef is a position in the processors
        // list, counted from 0.
        return R"({"version":1,"exportedAt":"2024-01-15T10:30:00Z","exportType":"pipeline",)"
               R"("content":)" +
               std::string(content) + R"(,"dependencies":{"processors":[)" +
               std::string(processors) + R"(],"patternPacks":[)" + std::string(packs) + "]}}";
    }
    static std::string processor_json(std::string_view uuid, std::string_view name,
                                      std::string_view config, bool built_in = false) {
        // config is a run of JSON members, such as "type":"json", set directly before the closing
        // brace, so it must not be empty or end in a comma.
        return R"({"originalId":")" + std::string(uuid) + R"(","isBuiltIn":)" +
               (built_in ? "true" : "false") + R"(,"name":")" + std::string(name) + "\"," +
               std::string(config) + "}";
    }

    // Set by web_export, so it names a pipeline only after that has run.
    Uuid web_id;
};

constexpr std::string_view kA = "6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a0a";
constexpr std::string_view kB = "6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a0b";

}  // namespace

// Four items are created: the pack, two processors and the pipeline. Only three ids come back,
// because the pack's is not listed, and the built-in step adds to neither. On the second run these
// items equal stored ones, so nothing is added, and the ids hold just the pipeline, without the
// reused processors.
TEST_F(ImportExecution, ImportIntoAnEmptyFolderThenAgainReusesEverything) {
    const std::string text = web_export();
    DefinitionStores empty;
    auto first = import_into(empty, text);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->created_count, 4u);
    EXPECT_EQ(first->reused_count, 0u);
    EXPECT_EQ(first->skipped_count, 0u);
    EXPECT_EQ(first->messages, (std::vector<std::string>{
                                   "Created pattern pack 'Services'", "Created processor 'Access'",
                                   "Created processor 'Verb'", "Created pipeline 'Web'"}));
    ASSERT_EQ(first->item_ids.size(), 3u);
    EXPECT_EQ(first->sample_logs, std::vector<std::string>{"svc-1 GET"});

    // The pipeline runs the new processors and the built-in one, as before.
    const auto pipeline = empty.pipelines().get(first->item_ids[2]);
    ASSERT_TRUE(pipeline);
    ASSERT_EQ(pipeline->steps.size(), 3u);
    EXPECT_EQ(pipeline->steps[0].processor_id, first->item_ids[0]);
    EXPECT_EQ(pipeline->steps[1].processor_id, first->item_ids[1]);
    EXPECT_EQ(pipeline->steps[1].input_from_field, "verb");
    EXPECT_FALSE(pipeline->steps[1].stop_on_success);
    EXPECT_EQ(pipeline->steps[2].processor_id, id(kBuiltInJson));
    EXPECT_EQ(pipeline->multiline_rule, log_parser::MultilineRule{"^svc"});
    EXPECT_EQ(pipeline->usage_notes, "router lines");
    EXPECT_FALSE(pipeline->is_auto_detected);

    auto second = import_into(empty, text);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->created_count, 0u);
    EXPECT_EQ(second->reused_count, 4u);
    EXPECT_EQ(second->item_ids, std::vector<Uuid>{first->item_ids[2]});
    EXPECT_EQ(second->messages, (std::vector<std::string>{
                                    "Reused pattern pack 'Services'", "Reused processor 'Access'",
                                    "Reused processor 'Verb'", "Reused pipeline 'Web'"}));
    EXPECT_EQ(user_names(empty.processors()), (std::vector<std::string>{"Access", "Verb"}));
}

TEST_F(ImportExecution, ReusedDependenciesAreWhatTheStepsRun) {
    const std::string text = web_export();
    // The pipeline changes, its processors stay: they are reused, it is created anew.
    auto stored = *pipelines().get(web_id);
    // persist has to succeed before the write access is given up. Moving the access into a local
    // that ends at its closing brace destroys it before import_here saves through the same stores.
    auto access = pipelines().write();
    // Drops the built-in step, leaving two steps against the document's three. The pipelines now
    // differ, so the import creates a new one, and since the name Web is taken it becomes 'Web
    // (imported)'.
    access.file().pipelines.back().steps.pop_back();
    ASSERT_TRUE(access.persist());
    { auto released = std::move(access); }
    auto result = import_here(text);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->messages.back(), "Created pipeline 'Web (imported)'");
    EXPECT_EQ(result->created_count, 1u);
    const auto created = pipelines().get(result->item_ids.back());
    ASSERT_TRUE(created);
    // The stored processors' ids, which here are also the documents' originals.
    EXPECT_EQ(created->steps[0].processor_id, stored.steps[0].processor_id);
    EXPECT_EQ(created->steps[1].processor_id, stored.steps[1].processor_id);
}

TEST_F(ImportExecution, ReusedDependencyIdsReplaceTheDocumentsOriginals) {
    // The stored processor differs from the document's in name and id but has the same config, and
    // that is enough for reuse. The message shows the document's name, while the step receives the
    // stored id in place of kA.
    const Uuid stored = save_processor("kv here", log_parser::RegexConfig{"(?P<k>\\w+)"});
    const std::string text = pipeline_document(
        R"({"name":"P","steps":[{"processorRef":0,"stopOnSuccess":true}]})",
        processor_json(kA, "kv there", R"~("type":"regex","pattern":"(?P<k>\\w+)")~"));
    auto result = import_here(text);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->messages.front(), "Reused processor 'kv there'");
    EXPECT_EQ(pipelines().get(result->item_ids.back())->steps[0].processor_id, stored);
}

TEST_F(ImportExecution, BuiltInDependenciesStandInSilently) {
    // A built-in that the target store has produces no message, and position 0 leads the step
    // straight to its id.
    const std::string text =
        pipeline_document(R"({"name":"P","steps":[{"processorRef":0,"stopOnSuccess":false}]})",
                          processor_json(kBuiltInJson, "JSON", R"("type":"json")", true));
    auto result = import_here(text);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->messages, std::vector<std::string>{"Created pipeline 'P'"});
    EXPECT_EQ(pipelines().get(result->item_ids.back())->steps[0].processor_id, id(kBuiltInJson));
}

TEST_F(ImportExecution, ABuiltInThatThisStoreLacksIsImportedLikeAnyOther) {
    // Another version's built-in: without it here, the step would name nothing.
    const std::string text = pipeline_document(
        R"({"name":"P","steps":[{"processorRef":0,"stopOnSuccess":true}]})",
        processor_json(kA, "Future", R"~("type":"regex","pattern":"(?P<f>f+)")~", true));
    auto result = import_here(text);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->messages,
              (std::vector<std::string>{"Created processor 'Future'", "Created pipeline 'P'"}));
    // The copy gets a new id and is stored as an ordinary user processor, although the document
    // marks it as built-in.
    const Uuid created = result->item_ids.front();
    EXPECT_NE(created, id(kA));
    EXPECT_EQ(pipelines().get(result->item_ids.back())->steps[0].processor_id, created);
    EXPECT_FALSE(processors().get(created)->is_built_in);
}

// Both processors carry kA, so a lookup by original id would give the two steps the same one.
// Steps have to be resolved by position: 0 leads to "first" and 1 to "second".
TEST_F(ImportExecution, DuplicateOriginalIdsStillGiveEachStepItsProcessor) {
    const std::string text = pipeline_document(
        R"({"name":"P","steps":[{"processorRef":0,"stopOnSuccess":true},{"processorRef":1,"stopOnSuccess":true}]})",
        processor_json(kA, "first", R"~("type":"regex","pattern":"(?P<a>a)")~") + "," +
            processor_json(kA, "second", R"~("type":"regex","pattern":"(?P<b>b)")~"));
    auto result = import_here(text);
    ASSERT_TRUE(result) << result.error();
    const auto pipeline = pipelines().get(result->item_ids.back());
    EXPECT_EQ(processors().get(pipeline->steps[0].processor_id)->name, "first");
    EXPECT_EQ(processors().get(pipeline->steps[1].processor_id)->name, "second");
}

// Two sets of sample logs compete for the processor: "inner" in its content and "outer" in the
// file's examples. The examples win for the item the file is about, while the pack, a dependency,
// keeps its "pack line".
TEST_F(ImportExecution, OwnItemTakesTheExamplesAndDependenciesKeepTheirOwn) {
    const std::string text =
        R"({"version":1,"exportedAt":"2024-01-15T10:30:00Z","exportType":"processor","content":)" +
        processor_json(
            kA, "Web",
            R"("type":"grok","pattern":"%{W:w}","additional_patterns":[{"name":"W","pattern":"\\w+"}],"sampleLogs":["inner"])") +
        R"(,"examples":{"sampleLogs":["outer"],"usageNotes":"notes"},"dependencies":{"patternPacks":[)"
        R"({"originalId":")" +
        std::string(kB) +
        R"(","isBuiltIn":false,"name":"Pack","category":"c","patterns":[{"name":"W","pattern":"\\w+"}],"sampleLogs":["pack line"]}]}})";
    auto result = import_here(text);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->messages,
              (std::vector<std::string>{"Created pattern pack 'Pack'", "Created processor 'Web'"}));
    ASSERT_EQ(result->item_ids.size(), 1u);
    const auto processor = processors().get(result->item_ids[0]);
    EXPECT_EQ(processor->sample_logs, std::vector<std::string>{"outer"});
    EXPECT_EQ(processor->usage_notes, "notes");
    const auto pack = library().list().back();
    EXPECT_EQ(pack.sample_logs, std::vector<std::string>{"pack line"});

    // The processor is now found in the store, so the same id comes back, still together with the
    // sample logs.
    auto again = import_here(text);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->item_ids, result->item_ids);
    EXPECT_EQ(again->sample_logs, std::vector<std::string>{"outer"});
}

TEST_F(ImportExecution, MultilineRulesAreCompletedOrDroppedWhenUnreadable) {
    const auto document = [&](std::string_view rule) {
        return pipeline_document(
            R"({"name":"P","steps":[],"multilineRule":)" + std::string(rule) + "}", "");
    };
    // Defaults filled in on save: the stored rule no longer equals the document's.
    auto first = import_here(document(R"({"startPattern":"^x"})"));
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(pipelines().get(first->item_ids.back())->multiline_rule,
              log_parser::MultilineRule{"^x"});
    // The same text therefore gives two pipelines, P and 'P (imported)'. Web differs here: its
    // rule was completed in the store before the export, so importing that file twice does reuse
    // the pipeline.
    auto second = import_here(document(R"({"startPattern":"^x"})"));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->messages.back(), "Created pipeline 'P (imported)'");
    // This rule has no start pattern and cannot be read, which costs the pipeline its rule but
    // does not fail the import.
    auto without = import_here(document(R"({"patternType":"grok"})"));
    ASSERT_TRUE(without) << without.error();
    EXPECT_EQ(pipelines().get(without->item_ids.back())->multiline_rule, std::nullopt);
}

TEST_F(ImportExecution, AFailedSaveStopsTheImportWithTheStoresMessageAndKeepsWhatWasSaved) {
    // Saved in order: the good pack, then the empty one fails; nothing after it runs.
    const std::string packs =
        R"({"originalId":")" + std::string(kA) +
        R"(","isBuiltIn":false,"name":"Good","category":"c","patterns":[{"name":"G","pattern":"g"}]},)"
        R"({"originalId":")" +
        std::string(kB) + R"(","isBuiltIn":false,"name":"Empty","category":"c","patterns":[]})";
    const std::string text = pipeline_document(
        R"({"name":"P","steps":[{"processorRef":0,"stopOnSuccess":true}]})",
        processor_json(kA, "rx", R"~("type":"regex","pattern":"(?P<r>r)")~"), packs);
    auto result = import_here(text);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Pack must contain at least one pattern");
    // Only Good was saved. Six is the number of pipelines a new store starts with, so P was not
    // created.
    EXPECT_EQ(user_count(library()), 1u);
    EXPECT_TRUE(user_names(processors()).empty());
    EXPECT_EQ(pipelines().list().size(), 6u);

    // A blank own name, after the dependencies were saved.
    const std::string blank =
        R"({"version":1,"exportedAt":"2024-01-15T10:30:00Z","exportType":"processor","content":)" +
        processor_json(kA, " ", R"("type":"json")") + R"(,"dependencies":{"patternPacks":[)" +
        R"({"originalId":")" + std::string(kB) +
        R"(","isBuiltIn":false,"name":"Other","category":"c","patterns":[{"name":"O","pattern":"o"}]}]}})";
    // A json processor equals the built-in one, so give it a pattern kind.
    std::string regex_blank = blank;
    // The 13 characters replaced are exactly "type":"json". A reused processor would not be saved,
    // so its blank name would never reach the store's check.
    regex_blank.replace(regex_blank.find(R"("type":"json")"), 13,
                        R"~("type":"regex","pattern":"(?P<z>z)")~");
    auto refused = import_here(regex_blank);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Processor name cannot be empty");
    // Good from the first import and Other from this one, which was saved before the name was
    // refused.
    EXPECT_EQ(user_count(library()), 2u);
}

TEST_F(ImportExecution, AStoreFileThatCannotBeWrittenStopsTheImportWithTheStoresMessage) {
    const std::string text = web_export();
    // Each store's items are written with one rewrite of four file
    // operations (open, write, sync, rename): the packs' first, then the
    // processors', then the pipeline's.
    struct Case {
        int failing_operation;
        std::size_t pipelines;
    };
    // Operations are counted from 0: the packs take 0 to 3, so 4 is the open of the processors'
    // file and 8 the open of the pipelines' file. For 8 the list is expected to hold 7 pipelines,
    // one more than at the start, even though that import also returns an error.
    const Case cases[] = {{4, 6}, {8, 7}};
    for (const Case& c : cases) {
        // New stores for each case keep one failure's items out of the next. They are built before
        // the fault is armed, so the count begins with the import.
        DefinitionStores empty;
        util::fault_injection::fail_operation(c.failing_operation);
        auto result = import_into(empty, text);
        // Cleared ahead of the assertions, since a failing ASSERT_FALSE leaves the test at once
        // and the fault would stay armed for later tests.
        util::fault_injection::clear();
        ASSERT_FALSE(result) << c.failing_operation;
        EXPECT_TRUE(result.error().starts_with("Failed to create temporary file at "))
            << result.error();
        EXPECT_EQ(result.error().find("the import stopped"), std::string::npos) << result.error();
        // No pipeline names a processor that is not there.
        EXPECT_EQ(empty.pipelines().list().size(), c.pipelines);
        for (const auto& pipeline : empty.pipelines().list())
            for (const auto& s : pipeline.steps)
                EXPECT_TRUE(empty.processors().get(s.processor_id)) << pipeline.name;
    }
}

TEST_F(ImportExecution, BadDocumentsStoreNothing) {
    struct Case {
        const char* label;
        std::string text;
        std::string error;
    };
    const std::string good_pack =
        R"({"originalId":")" + std::string(kB) +
        R"(","isBuiltIn":false,"name":"Pack","category":"c","patterns":[{"name":"G","pattern":"g"}]})";
    // The second row has a valid pack, so finding none stored shows that the whole text is read
    // before the first save. Its column is the 83 characters up to the content plus 128 brackets,
    // 211; counting the outer object, that bracket opens level 129. The last row is one byte over
    // 4 * 1024 * 1024 and holds only spaces, yet the size is reported rather than the missing
    // value.
    const Case cases[] = {
        {"not JSON", "{nope", "Invalid export file: key must be a string at line 1 column 2"},
        {"content nested 10 000 deep",
         pipeline_document(std::string(10000, '[') + std::string(10000, ']'), "", good_pack),
         "Invalid export file: recursion limit exceeded at line 1 column 211"},
        {"far too large", std::string(kMaxExportFileBytes + 1, ' '),
         "Invalid export file: it holds 4194305 bytes, more than the 4194304 (4 MiB) an export "
         "file may hold"},
    };
    for (const Case& c : cases) {
        auto result = import_here(c.text);
        ASSERT_FALSE(result) << c.label;
        EXPECT_TRUE(result.error().starts_with(c.error)) << c.label << ": " << result.error();
        EXPECT_EQ(user_count(library()), 0u) << c.label;
        EXPECT_TRUE(user_names(processors()).empty()) << c.label;
        EXPECT_EQ(pipelines().list().size(), 6u) << c.label;
    }
}

TEST_F(ImportExecution, AContentThatDoesNotFitLeavesTheDependenciesSaved) {
    const std::string good_pack =
        R"({"originalId":")" + std::string(kB) +
        R"(","isBuiltIn":false,"name":"Pack","category":"c","patterns":[{"name":"G","pattern":"g"}]})";
    // An empty array is valid JSON, so the file itself reads without fault. Its shape is judged
    // only when the pipeline's turn comes, after the pack and the processor were saved. The error
    // has no position and no "Invalid export file" prefix because it comes from the content
    // reading.
    auto result = import_here(pipeline_document(
        "[]", processor_json(kA, "Dep", R"~("type":"regex","pattern":"(?P<d>d)")~"), good_pack));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "invalid length 0, expected struct ExportedPipelineContent with 4 "
              "elements");
    EXPECT_EQ(user_count(library()), 1u);
    EXPECT_EQ(user_names(processors()), std::vector<std::string>{"Dep"});
    EXPECT_EQ(pipelines().list().size(), 6u);
}

// The stores keep a pattern that does not compile, and a tab runs such a
// pipeline for single lines: the import keeps them as they are.
TEST_F(ImportExecution, DefinitionsThatDoNotCompileImportAsTheyAre) {
    struct Case {
        const char* label;
        std::string text;
        std::vector<std::string> messages;
    };
    const std::string one_step =
        R"({"name":"P","steps":[{"processorRef":0,"stopOnSuccess":true}]})";
    // The cases share one set of stores, so their order matters: the second pipeline is also
    // called P, which the first has taken, and is stored as 'P (imported)'. The last one, Q, has
    // to stay the newest for the check at the end.
    const Case cases[] = {
        {"a grok pattern naming no definition",
         pipeline_document(one_step,
                           processor_json(kA, "Broken", R"("type":"grok","pattern":"%{NOPE:x}")")),
         {"Created processor 'Broken'", "Created pipeline 'P'"}},
        {"a regex that does not compile",
         pipeline_document(
             one_step, processor_json(kA, "Bad regex", R"("type":"regex","pattern":"(?P<x>[a")")),
         {"Created processor 'Bad regex'", "Created pipeline 'P (imported)'"}},
        {"a start pattern that does not compile",
         pipeline_document(
             R"({"name":"Q","steps":[],"multilineRule":{"startPattern":"(","patternType":"regex","includeBlankLines":false,"timeoutMs":100}})",
             ""),
         {"Created pipeline 'Q'"}},
    };
    for (const Case& c : cases) {
        auto result = import_here(c.text);
        ASSERT_TRUE(result) << c.label << ": " << result.error();
        EXPECT_EQ(result->messages, c.messages) << c.label;
    }
    // Held in a variable because the iterator found below points into it.
    const auto stored = processors().list();
    const auto broken = std::find_if(stored.begin(), stored.end(),
                                     [](const auto& p) { return p.name == "Broken"; });
    ASSERT_NE(broken, stored.end());
    EXPECT_EQ(broken->config, log_parser::ProcessorConfig(grok("%{NOPE:x}")));
    const auto q = pipelines().list().back();
    ASSERT_TRUE(q.multiline_rule);
    EXPECT_EQ(q.multiline_rule->start_pattern, "(");
}

// An export of a pipeline whose processor was deleted names it by a position
// past the file's processors; it comes back as it was stored, a step that
// names no processor, which a tab skips.
TEST_F(ImportExecution, AStepNamingNoProcessorOfTheFileImportsAsAStepWithoutOne) {
    // Reference 2 meets an empty processors list. The step itself is kept, with a nil id for which
    // the store finds nothing.
    auto result = import_here(
        pipeline_document(R"({"name":"P","steps":[{"processorRef":2,"stopOnSuccess":true}]})", ""));
    ASSERT_TRUE(result) << result.error();
    const auto saved = pipelines().get(result->item_ids.back());
    ASSERT_EQ(saved->steps.size(), 1u);
    EXPECT_TRUE(saved->steps[0].processor_id.is_nil());
    EXPECT_FALSE(processors().get(saved->steps[0].processor_id));
}

TEST_F(ImportExecution, NewerVersionsImportWithoutAWarning) {
    std::string text = pipeline_document(R"({"name":"P","steps":[]})", "");
    // The 11 characters replaced are "version":1. Comparing the complete message list below is
    // what shows that version 7 adds no note.
    text.replace(text.find(R"("version":1)"), 11, R"("version":7)");
    auto result = import_here(text);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->messages, std::vector<std::string>{"Created pipeline 'P'"});
}
