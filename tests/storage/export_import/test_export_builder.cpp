/*
 * Pins what an export of a pipeline, a processor or a pattern pack contains. Definitions go into
 * the stores of a fresh data directory, an export function collects one of them with what it
 * depends on into an ExportFile, and the tests compare its text or read its content back. In a
 * pipeline export, steps point at processors by their index in the dependency list, so the order
 * of that list is part of the result. Custom packs are added according to the grok processors
 * involved, and a fixed clock keeps the golden texts stable.
 */
#include <gtest/gtest.h>

#include "export_import_fixture.hpp"
#include "storage/export_import/export_builder.hpp"

using namespace tarnwick;
using namespace tarnwick::storage::export_import;
using namespace tarnwick::testing;

namespace {

// Fixed ids, because the golden texts quote them. Definitions stored with the save helpers get new
// ids and could not be compared that way.
constexpr std::string_view kAccessId = "6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a01";
constexpr std::string_view kVerbId = "6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a02";
constexpr std::string_view kPackId = "6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a03";
constexpr std::string_view kPipelineId = "6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a04";

// Supplies the exportedAt value of the golden texts; with a running clock they would differ on
// each run.
const storage::Clock kExportClock = [] { return export_time(); };

// GoogleTest builds a new fixture object for each test, so each starts with its own data directory
// and nothing stored by one test reaches another.
class ExportBuilder : public ExportImportStores {
  protected:
    // On failure this records the error text and returns an empty ExportFile, so the caller goes
    // on with a valid object instead of reading a missing result.
    ExportFile pipeline_export(const Uuid& pipeline) {
        auto built = export_pipeline(pipeline, pipelines(), processors(), library(), kExportClock);
        EXPECT_TRUE(built) << (built ? "" : built.error());
        return built ? *built : ExportFile{};
    }

    // Keeps the order of the file, since a position in this list is what a step's processorRef
    // means.
    static std::vector<Uuid> original_ids(const ExportFile& file) {
        std::vector<Uuid> out;
        for (const auto& p : file.dependencies.processors)
            out.push_back(p.original_id);
        return out;
    }
    static std::vector<std::string> pack_names(const ExportFile& file) {
        std::vector<std::string> out;
        for (const auto& p : file.dependencies.pattern_packs)
            out.push_back(p.name);
        return out;
    }
    // The file must come from a pipeline export, since the parsed content is read straight away.
    // The result has one number per step, in step order.
    static std::vector<std::uint64_t> refs(const ExportFile& file) {
        std::vector<std::uint64_t> out;
        const auto content = read_pipeline_content(file.content);
        for (const auto& s : content->steps)
            out.push_back(s.processor_ref);
        return out;
    }

    /// The web pipeline of the golden texts: a grok processor with a
    /// definition of its own, a regex processor on a field, one custom pack.
    void put_web_pipeline() {
        log_parser::LogProcessor access;
        access.id = id(kAccessId);
        access.name = "Access";
        // SERVICE is defined by the processor itself, and having such a definition is what brings
        // the custom pack into the export. WORD is not defined here and appears in the output only
        // within the pattern.
        access.config = grok("%{SERVICE:service} %{WORD:verb}", {{"SERVICE", "svc-[0-9]+"}});
        access.created_at = access.updated_at = base_time();
        // Set although it is not exported: the golden texts have no key for the last use, nor for
        // the creation and update times, so a leak of any of them would break the comparison.
        access.last_used_at = base_time();
        access.usage_notes = "Matches the router's lines";
        put(access);
        log_parser::LogProcessor verb;
        verb.id = id(kVerbId);
        verb.name = "Verb";
        verb.description = "The verb, in capitals";
        verb.config = log_parser::RegexConfig{"(?<verb>[A-Z]+)"};
        verb.created_at = verb.updated_at = base_time();
        verb.sample_logs = {"GET"};
        put(verb);
        log_parser::GrokPatternPack pack;
        pack.id = id(kPackId);
        pack.name = "Services";
        pack.description = "Service names";
        pack.category = "Custom";
        pack.patterns = {{"SERVICE", "svc-[0-9]+"}};
        // Another value that must stay behind; the exported pack has no sourceFile key.
        pack.source_file = "services.grok";
        pack.created_at = pack.updated_at = base_time();
        put(pack);
        log_parser::PipelineTemplate web;
        web.id = id(kPipelineId);
        web.name = "Web access";
        web.description = "Access lines of the web tier";
        web.steps = {step(id(kAccessId)), step(id(kVerbId), false)};
        // A setting the export drops. It needs a value here, or
        // StepSettingsTravelButThePreviewLimitDoesNot would prove nothing.
        web.steps[0].preview_limit_bytes = 512;
        // Only the second step sets the input field and the replace flag, so the golden texts show
        // both forms: null for the first step, "verb" and true for the second.
        web.steps[1].input_from_field = "verb";
        web.steps[1].replace_input_field = true;
        // The start pattern is ^\S once C++ has read the literal. JSON escapes the backslash
        // again, which is why the raw golden texts show two.
        web.multiline_rule =
            log_parser::MultilineRule{"^\\S", log_parser::MultilinePatternType::Regex, false, 250};
        web.created_at = web.updated_at = base_time();
        web.sample_logs = {"svc-7 GET"};
        put(web);
    }
};

// Compared character by character, so the two-space indent, the key order and the lack of a final
// newline all count. Keys inside content are sorted, while the outer keys and those of the
// dependencies keep a fixed order of their own, such as originalId before isBuiltIn before name.
// The ~ in the delimiter is needed because the verb pattern contains a parenthesis followed by a
// quote, which would end a plain raw string.
constexpr std::string_view kWebExportFile = R"~({
  "version": 1,
  "exportedAt": "2024-01-15T10:30:00.123Z",
  "exportType": "pipeline",
  "content": {
    "description": "Access lines of the web tier",
    "multilineRule": {
      "includeBlankLines": false,
      "patternType": "regex",
      "startPattern": "^\\S",
      "timeoutMs": 250
    },
    "name": "Web access",
    "steps": [
      {
        "inputFromField": null,
        "processorRef": 0,
        "replaceInputField": null,
        "stopOnSuccess": true
      },
      {
        "inputFromField": "verb",
        "processorRef": 1,
        "replaceInputField": true,
        "stopOnSuccess": false
      }
    ]
  },
  "examples": {
    "sampleLogs": [
      "svc-7 GET"
    ],
    "usageNotes": null
  },
  "dependencies": {
    "processors": [
      {
        "originalId": "6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a01",
        "isBuiltIn": false,
        "name": "Access",
        "description": null,
        "type": "grok",
        "pattern": "%{SERVICE:service} %{WORD:verb}",
        "additional_patterns": [
          {
            "name": "SERVICE",
            "pattern": "svc-[0-9]+"
          }
        ],
        "sampleLogs": [],
        "usageNotes": "Matches the router's lines"
      },
      {
        "originalId": "6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a02",
        "isBuiltIn": false,
        "name": "Verb",
        "description": "The verb, in capitals",
        "type": "regex",
        "pattern": "(?<verb>[A-Z]+)",
        "sampleLogs": [
          "GET"
        ],
        "usageNotes": null
      }
    ],
    "patternPacks": [
      {
        "originalId": "6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a03",
        "isBuiltIn": false,
        "name": "Services",
        "description": "Service names",
        "category": "Custom",
        "patterns": [
          {
            "name": "SERVICE",
            "pattern": "svc-[0-9]+"
          }
        ],
        "sampleLogs": [],
        "usageNotes": null
      }
    ]
  }
})~";

// The same data as kWebExportFile without white space, so a change to put_web_pipeline that shows
// in one text must be made in both. The adjacent literals join into one line.
constexpr std::string_view kWebExportResult =
    R"~({"version":1,"exportedAt":"2024-01-15T10:30:00.123Z","exportType":"pipeline",)~"
    R"~("content":{"description":"Access lines of the web tier","multilineRule":)~"
    R"~({"includeBlankLines":false,"patternType":"regex","startPattern":"^\\S","timeoutMs":250},)~"
    R"~("name":"Web access","steps":[{"inputFromField":null,"processorRef":0,)~"
    R"~("replaceInputField":null,"stopOnSuccess":true},{"inputFromField":"verb",)~"
    R"~("processorRef":1,"replaceInputField":true,"stopOnSuccess":false}]},)~"
    R"~("examples":{"sampleLogs":["svc-7 GET"],"usageNotes":null},"dependencies":{"processors":)~"
    R"~([{"originalId":"6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a01","isBuiltIn":false,"name":"Access",)~"
    R"~("description":null,"type":"grok","pattern":"%{SERVICE:service} %{WORD:verb}",)~"
    R"~("additional_patterns":[{"name":"SERVICE","pattern":"svc-[0-9]+"}],"sampleLogs":[],)~"
    R"~("usageNotes":"Matches the router's lines"},{"originalId":)~"
    R"~("6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a02","isBuiltIn":false,"name":"Verb",)~"
    R"~("description":"The verb, in capitals","type":"regex","pattern":"(?<verb>[A-Z]+)",)~"
    R"~("sampleLogs":["GET"],"usageNotes":null}],"patternPacks":[{"originalId":)~"
    R"~("6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a03","isBuiltIn":false,"name":"Services",)~"
    R"~("description":"Service names","category":"Custom","patterns":[{"name":"SERVICE",)~"
    R"~("pattern":"svc-[0-9]+"}],"sampleLogs":[],"usageNotes":null}]}})~";

}  // namespace

TEST_F(ExportBuilder, PipelineExportHasTheGoldenFileTextAndCommandResult) {
    put_web_pipeline();
    // One ExportFile goes through both writers, so the two texts can differ only in layout and not
    // in data.
    const ExportFile file = pipeline_export(id(kPipelineId));
    EXPECT_EQ(export_file_text(file), kWebExportFile);
    EXPECT_EQ(export_result_text(file), kWebExportResult);
}

TEST_F(ExportBuilder, ProcessorsComeOnceInOrderOfFirstUse) {
    const Uuid a = save_processor("A", log_parser::LogfmtConfig{});
    const Uuid b = save_processor("B", log_parser::RegexConfig{"(?P<x>x)"});
    // Processor a is used by the first and third steps. It is listed once, at index 0, and its
    // second use points back there, which gives the refs 0, 1, 0.
    const ExportFile file = pipeline_export(save_pipeline("p", {step(a), step(b), step(a)}));
    EXPECT_EQ(original_ids(file), (std::vector<Uuid>{a, b}));
    EXPECT_EQ(refs(file), (std::vector<std::uint64_t>{0, 1, 0}));
}

TEST_F(ExportBuilder, PipelineWithoutStepsHasNoDependencies) {
    const ExportFile file = pipeline_export(save_pipeline("empty", {}));
    EXPECT_TRUE(read_pipeline_content(file.content)->steps.empty());
    EXPECT_TRUE(file.dependencies.processors.empty());
    EXPECT_TRUE(file.dependencies.pattern_packs.empty());
    EXPECT_TRUE(file.examples.sample_logs.empty());
    // Missing notes stay unset and do not turn into an empty string.
    EXPECT_EQ(file.examples.usage_notes, std::nullopt);
    // Absent description and rule are written, as null.
    EXPECT_EQ(json::to_text(file.content),
              R"({"description":null,"multilineRule":null,"name":"empty","steps":[]})");
}

TEST_F(ExportBuilder, StepOfADeletedProcessorStaysAndNamesNoExportedProcessor) {
    const Uuid gone = save_processor("gone", log_parser::LogfmtConfig{});
    const Uuid kept = save_processor("kept", log_parser::LogfmtConfig{});
    const Uuid pipeline = save_pipeline("p", {step(gone), step(kept)});
    // Removed only after the pipeline was saved, so the stored step still holds an id that no
    // processor has.
    ASSERT_TRUE(processors().remove(gone));
    const ExportFile file = pipeline_export(pipeline);
    EXPECT_EQ(original_ids(file), (std::vector<Uuid>{kept}));
    // Past the end of the processor list: the import refuses it rather than
    // take whatever processor happens to stand first.
    EXPECT_EQ(refs(file), (std::vector<std::uint64_t>{1, 0}));
}

// What decides is whether a grok processor has definitions of its own, not whether a pack defines
// the names its pattern uses. If one step's processor does, the custom packs of the library come
// along, each once; otherwise none do.
TEST_F(ExportBuilder, CustomPacksComeWithGrokProcessorsThatHaveDefinitionsOfTheirOwn) {
    struct Case {
        const char* label;
        std::vector<log_parser::ProcessorConfig> steps;
        std::vector<std::string> packs;
        std::vector<std::string> expected;
    };
    // Defines X itself, while the packs below define only SERVICE. They are exported all the same,
    // which shows that names are not matched.
    const log_parser::ProcessorConfig own = grok("%{X:x}", {{"X", "x"}});
    // The opposite case: the pattern uses a name that the pack defines, but the processor has no
    // definitions, so no pack is expected.
    const log_parser::ProcessorConfig uses_pack_name = grok("%{SERVICE:s}");
    const Case cases[] = {
        {"no definitions of its own: none, even when a pack defines its names",
         {uses_pack_name},
         {"Services"},
         {}},
        {"only built-in packs in the library", {own}, {}, {}},
        {"every custom pack in library order", {own}, {"c", "a", "b"}, {"c", "a", "b"}},
        {"two such processors list each pack once",
         {own, grok("%{Y:y}", {{"Y", "y"}})},
         {"a", "b"},
         {"a", "b"}},
        {"regex, json and logfmt bring none",
         {log_parser::RegexConfig{"(?P<x>x)"}, log_parser::JsonConfig{},
          log_parser::LogfmtConfig{}},
         {"a"},
         {}},
    };
    for (const Case& c : cases) {
        // Each case needs its own data directory; in shared stores the packs of one case would
        // still be in the library for the next and turn up in its export.
        DefinitionStores fresh;
        std::vector<log_parser::LogPipelineStep> steps;
        for (std::size_t i = 0; i < c.steps.size(); ++i)
            steps.push_back(step(fresh.save_processor("p" + std::to_string(i), c.steps[i])));
        // All packs get the same pattern and differ only by name, so the names show the order.
        // Given as c, a, b, they must come back that way and not sorted.
        for (const auto& name : c.packs)
            fresh.save_pack(name, {{"SERVICE", "svc"}});
        // Called directly because pipeline_export reads the fixture's stores, not the fresh ones.
        auto file = export_pipeline(fresh.save_pipeline("p", steps), fresh.pipelines(),
                                    fresh.processors(), fresh.library(), kExportClock);
        ASSERT_TRUE(file) << c.label;
        EXPECT_EQ(pack_names(*file), c.expected) << c.label;
    }
}

TEST_F(ExportBuilder, StepSettingsTravelButThePreviewLimitDoesNot) {
    put_web_pipeline();
    const ExportFile file = pipeline_export(id(kPipelineId));
    const auto content = read_pipeline_content(file.content);
    ASSERT_TRUE(content);
    // The fields are the processor index, stop on success, the input field and the replace flag.
    // Unset options come back as unset, not as empty or false.
    EXPECT_EQ(content->steps[0], (ExportedPipelineStep{0, true, std::nullopt, std::nullopt}));
    EXPECT_EQ(content->steps[1], (ExportedPipelineStep{1, false, "verb", true}));
    // Searches the text rather than the parsed steps, since a parsed step would not reveal an
    // extra key.
    EXPECT_EQ(json::to_text(file.content).find("preview"), std::string::npos);
}

TEST_F(ExportBuilder, ProcessorExportCarriesItselfAndItsPacks) {
    put_web_pipeline();
    auto file = export_processor(id(kAccessId), processors(), library(), kExportClock);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->export_type, ExportType::Processor);
    EXPECT_EQ(pack_names(*file), (std::vector<std::string>{"Services"}));
    // The exported processor is itself the content, so it is not listed among its own
    // dependencies.
    EXPECT_TRUE(file->dependencies.processors.empty());
    // Sorted keys in content; time stamps left behind.
    EXPECT_EQ(json::to_text(file->content),
              R"~({"additional_patterns":[{"name":"SERVICE","pattern":"svc-[0-9]+"}],)~"
              R"("description":null,"isBuiltIn":false,"name":"Access",)"
              R"("originalId":"6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a01",)"
              R"("pattern":"%{SERVICE:service} %{WORD:verb}","sampleLogs":[],"type":"grok",)"
              R"("usageNotes":"Matches the router's lines"})");
    // The notes appear twice in the file: within the content, as above, and again in the examples.
    EXPECT_EQ(file->examples.usage_notes, "Matches the router's lines");

    // One of the built-in processors, present without being stored by this test. It is of type
    // logfmt, so it brings no packs although Services is in the library.
    auto logfmt = export_processor(id("00000000-0000-0000-0000-000000000002"), processors(),
                                   library(), kExportClock);
    ASSERT_TRUE(logfmt);
    EXPECT_TRUE(logfmt->dependencies.pattern_packs.empty());
    EXPECT_EQ(logfmt->content.at("type"), "logfmt");
}

TEST_F(ExportBuilder, BuiltInPackExportsWithItsFlagAndNoDependencies) {
    const auto built_in = library().list().front();
    // The test relies on a built-in pack standing first in the list; if that changes, it stops
    // here rather than checking a custom pack.
    ASSERT_TRUE(built_in.is_built_in);
    auto file = export_pattern_pack(built_in.id, library(), kExportClock);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->export_type, ExportType::PatternPack);
    EXPECT_EQ(file->content.at("isBuiltIn"), true);
    // The key must be absent altogether; a null would fail too.
    EXPECT_FALSE(file->content.as_object().contains("sourceFile"));
    EXPECT_TRUE(file->dependencies.processors.empty());
    EXPECT_TRUE(file->dependencies.pattern_packs.empty());
    EXPECT_EQ(file->examples.sample_logs, built_in.sample_logs);
}

TEST_F(ExportBuilder, UnknownIdsFailWithTheirKindsText) {
    // Well formed but stored nowhere, so the lookup fails and not the parsing of the id. The clock
    // is left out because a failed export has no time to show.
    const Uuid unknown = id("6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1aff");
    EXPECT_EQ(export_pipeline(unknown, pipelines(), processors(), library()).error(),
              "Pipeline not found");
    EXPECT_EQ(export_processor(unknown, processors(), library()).error(), "Processor not found");
    EXPECT_EQ(export_pattern_pack(unknown, library()).error(), "Pattern pack not found");
}
