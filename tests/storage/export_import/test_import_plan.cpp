/*
 * Checks what an import would do with processors, pattern packs and pipelines: reuse a stored
 * item, create a new one, or create it under a free name. Content is compared first, so a name
 * matters once no stored item is equal. Tests fill the stores through the fixture's save helpers
 * where they need stored items and compare the planned action as text made by shown. The first
 * ones call the per-item checks; the later ones send whole documents through analyze_import, which
 * adds item order, version handling and warnings.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "export_import_fixture.hpp"
#include "storage/export_import/export_builder.hpp"
#include "storage/export_import/import_plan.hpp"

using namespace tarnwick;
using namespace tarnwick::storage::export_import;
using namespace tarnwick::testing;

namespace {

constexpr std::string_view kBuiltInJson = "00000000-0000-0000-0000-000000000001";

// The id is random on each call, so a use_existing result has to come from equal content and not
// from a shared id.
ExportedProcessor imported(std::string name, log_parser::ProcessorConfig config,
                           bool built_in = false) {
    ExportedProcessor p;
    p.original_id = Uuid::random_v4();
    p.is_built_in = built_in;
    p.name = std::move(name);
    p.config = std::move(config);
    return p;
}

// The random id leaves the patterns as the ground for a match. The category has no part in it: the
// empty pack stored under "c" is still matched by one with "Custom".
ExportedPatternPack imported_pack(std::string name,
                                  std::vector<log_parser::NamedPattern> patterns) {
    ExportedPatternPack p;
    p.original_id = Uuid::random_v4();
    p.name = std::move(name);
    p.category = "Custom";
    p.patterns = std::move(patterns);
    return p;
}

/// "use_existing <id>", "create" or "create_with_rename <name>".
std::string shown(const ImportAction& action) {
    if (const auto* existing = std::get_if<UseExistingItem>(&action))
        return "use_existing " + existing->existing_id.to_string();
    if (const auto* renamed = std::get_if<CreateRenamedItem>(&action))
        return "create_with_rename " + renamed->new_name;
    if (std::holds_alternative<CreateItem>(action))
        return "create";
    // What is left must be a SkipItem. std::get throws for another alternative, so a kind added to
    // ImportAction needs its own branch above.
    return "skip " + std::get<SkipItem>(action).reason;
}

class ImportPlan : public ExportImportStores {};

}  // namespace

// Candidates come in a fixed order: the name itself, "(imported)", "(1)" to "(99)", then eight hex
// digits. The list grows so that each stage is reached with the earlier ones used up.
TEST(UniqueNames, TakenNamesGetTheFirstFreeSuffix) {
    // Case counts: the lower-case "web (imported)" does not block "Web (imported)".
    std::vector<std::string> taken = {"Web", "web (imported)"};
    EXPECT_EQ(generate_unique_name("Fresh", taken), "Fresh");
    EXPECT_EQ(generate_unique_name("Web", taken), "Web (imported)");
    taken.push_back("Web (imported)");
    EXPECT_EQ(generate_unique_name("Web", taken), "Web (1)");
    for (int n = 1; n <= 98; ++n)
        taken.push_back("Web (" + std::to_string(n) + ")");
    EXPECT_EQ(generate_unique_name("Web", taken), "Web (99)");
    taken.push_back("Web (99)");
    const std::string last = generate_unique_name("Web", taken);
    // The digits cannot be foretold, so the form is checked: 5 characters of "Web (", 8 digits and
    // a bracket make 14. A wrong length stops here, before substr, which throws on a start past
    // the end.
    ASSERT_EQ(last.size(), std::string("Web (12345678)").size()) << last;
    EXPECT_TRUE(last.starts_with("Web (") && last.ends_with(")")) << last;
    EXPECT_EQ(last.substr(5, 8).find_first_not_of("0123456789abcdef"), std::string::npos) << last;
}

// Both comparisons are exact. Grok definitions in another order make the content different, and a
// name in another case counts as free.
TEST_F(ImportPlan, ProcessorsAreReusedByContentAndRenamedByName) {
    const Uuid web = save_processor("Web", grok("%{WORD:verb}", {{"A", "a"}, {"B", "b"}}));
    const Uuid twin = save_processor("Twin", grok("%{WORD:verb}", {{"A", "a"}, {"B", "b"}}));
    (void)twin;
    // The id is dropped, which is why the regex row expects a bare "use_existing" and accepts
    // whichever id follows.
    save_processor("Rx", log_parser::RegexConfig{"(?P<x>x)"});
    struct Case {
        const char* label;
        ExportedProcessor item;
        std::string action;
    };
    const Case cases[] = {
        {"any json equals the built-in one, whatever its name",
         imported("Mine", log_parser::JsonConfig{}), "use_existing " + std::string(kBuiltInJson)},
        {"of two equal processors the first is reused",
         imported("Other", grok("%{WORD:verb}", {{"A", "a"}, {"B", "b"}})),
         "use_existing " + web.to_string()},
        {"grok definitions in another order differ",
         imported("Other", grok("%{WORD:verb}", {{"B", "b"}, {"A", "a"}})), "create"},
        {"regex by its pattern", imported("Other", log_parser::RegexConfig{"(?P<x>x)"}),
         "use_existing"},
        {"name taken, content different", imported("Web", grok("%{NUMBER:n}")),
         "create_with_rename Web (imported)"},
        {"names differ in case: no collision", imported("web", grok("%{NUMBER:n}")), "create"},
        {"a built-in's name is taken like any other",
         imported("JSON", log_parser::RegexConfig{"(?P<j>.)"}),
         "create_with_rename JSON (imported)"},
    };
    for (const Case& c : cases) {
        const std::string action = shown(check_processor_action(processors(), c.item));
        if (std::string_view(c.action) == "use_existing")
            EXPECT_TRUE(action.starts_with("use_existing ")) << c.label << ": " << action;
        else
            EXPECT_EQ(action, c.action) << c.label;
    }
}

// The three patterns differ in their field name, so nothing is reused. "Web" and "Web (imported)"
// are taken, which leaves "Web (1)".
TEST_F(ImportPlan, RenamingWalksTheChainOfTakenNames) {
    save_processor("Web", grok("%{WORD:a}"));
    save_processor("Web (imported)", grok("%{WORD:b}"));
    EXPECT_EQ(shown(check_processor_action(processors(), imported("Web", grok("%{WORD:c}")))),
              "create_with_rename Web (1)");
}

// Order is part of a pack's content, its own name is not. An empty list is compared like any other
// and can match.
TEST_F(ImportPlan, PacksCompareTheirPatternsPairByPair) {
    const Uuid empty_a = [&] {
        // The store refuses empty packs; one made elsewhere may still be stored.
        log_parser::GrokPatternPack pack;
        pack.id = Uuid::random_v4();
        pack.name = "Empty";
        pack.category = "c";
        put(pack);
        return pack.id;
    }();
    const Uuid pair = save_pack("Pair", {{"A", "a"}, {"B", "b"}});
    // Copied, because the rows use its name, patterns and id later. The test relies on a built-in
    // pack being listed first, although two other packs were stored before this call.
    const auto built_in = library().list().front();
    struct Case {
        const char* label;
        ExportedPatternPack item;
        std::string action;
    };
    const Case cases[] = {
        {"same pairs, other name", imported_pack("X", {{"A", "a"}, {"B", "b"}}),
         "use_existing " + pair.to_string()},
        {"same pairs in another order", imported_pack("X", {{"B", "b"}, {"A", "a"}}), "create"},
        {"an empty pack equals the first empty stored one", imported_pack("X", {}),
         "use_existing " + empty_a.to_string()},
        {"a built-in pack's definitions reuse it", imported_pack("Mine", built_in.patterns),
         "use_existing " + built_in.id.to_string()},
        {"a built-in pack's name with other content", imported_pack(built_in.name, {{"Z", "z"}}),
         "create_with_rename " + built_in.name + " (imported)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shown(check_pattern_pack_action(library(), c.item)), c.action) << c.label;
}

// Exported steps name processors by index, stored ones by id. The ids in the dependencies are
// random, so the two sides can meet only through the processors' content.
TEST_F(ImportPlan, PipelinesCompareStepsProcessorsAndRules) {
    const Uuid kv = save_processor("kv", log_parser::LogfmtConfig{});
    log_parser::LogPipelineStep second = step(id(kBuiltInJson), false);
    second.input_from_field = "msg";
    second.preview_limit_bytes = 100;
    const Uuid plain = save_pipeline("Plain", {step(kv), second});
    // Just the start pattern is given. The row with reordered keys matches this rule, so its other
    // values are grok, no blank lines and a timeout of 100.
    const Uuid ruled = save_pipeline("Ruled", {step(kv)}, log_parser::MultilineRule{"^x"});

    ExportDependencies deps;
    // Order counts here, since a step's first member is an index into this list: 0 is kv, 1 is
    // JSON.
    deps.processors = {imported("kv", log_parser::LogfmtConfig{}),
                       imported("JSON", log_parser::JsonConfig{}, true)};
    const auto content = [](std::string name, std::vector<ExportedPipelineStep> steps,
                            std::optional<std::string_view> rule = std::nullopt) {
        ExportedPipelineContent c;
        c.name = std::move(name);
        c.steps = std::move(steps);
        // With no text the member stays untouched, while "null" stores a JSON null. The rows
        // expect both to mean no rule.
        if (rule)
            c.multiline_rule = boost::json::parse(*rule);
        return c;
    };
    const ExportedPipelineStep first{0, true, {}, {}};
    // The last member is left unset, which differs from false: the row with {1, false, "msg",
    // false} no longer equals Plain.
    const ExportedPipelineStep json_step{1, false, "msg", {}};
    struct Case {
        const char* label;
        ExportedPipelineContent item;
        std::string action;
    };
    // Rules are compared as JSON values: key order is ignored, but 100.0 is not the integer 100,
    // and a missing key is not filled with its default. Index 2 lies past the two dependencies, so
    // that pipeline equals none stored and is created without an error.
    const Case cases[] = {
        {"same steps, the preview limit not compared", content("Any", {first, json_step}),
         "use_existing " + plain.to_string()},
        {"a null rule is no rule", content("Any", {first, json_step}, "null"),
         "use_existing " + plain.to_string()},
        {"a step setting differs", content("Plain", {first, {1, false, "msg", false}}),
         "create_with_rename Plain (imported)"},
        {"a reference past the dependencies", content("Any", {first, {2, false, "msg", {}}}),
         "create"},
        {"rule keys in another order",
         content(
             "Any", {first},
             R"({"timeoutMs":100,"startPattern":"^x","includeBlankLines":false,"patternType":"grok"})"),
         "use_existing " + ruled.to_string()},
        {"a timeout of 100.0 is no timeout of 100",
         content(
             "Any", {first},
             R"({"startPattern":"^x","patternType":"grok","includeBlankLines":false,"timeoutMs":100.0})"),
         "create"},
        {"a rule leaving out a defaulted key",
         content("Any", {first},
                 R"({"startPattern":"^x","patternType":"grok","includeBlankLines":false})"),
         "create"},
    };
    // Planning must leave the stores alone: "Any" is answered with create in three rows, and a
    // stored "Any" would turn the later ones into a rename.
    for (const Case& c : cases)
        EXPECT_EQ(shown(check_pipeline_action(pipelines(), processors(), c.item, deps)), c.action)
            << c.label;
}

// With its processor gone, a stored step has no content to compare, so the pipeline does not even
// equal its own export. Its name is still taken, hence the rename.
TEST_F(ImportPlan, AStoredPipelineWithADeletedProcessorMatchesNothing) {
    const Uuid kv = save_processor("kv", log_parser::RegexConfig{"(?P<kv>.+)"});
    const Uuid pipeline = save_pipeline("p", {step(kv)});
    // Exported before the removal, so that the document still carries the config of kv.
    auto document = export_pipeline(pipeline, pipelines(), processors(), library());
    ASSERT_TRUE(document);
    ASSERT_TRUE(processors().remove(kv));
    const auto content = read_pipeline_content(document->content);
    EXPECT_EQ(
        shown(check_pipeline_action(pipelines(), processors(), *content, document->dependencies)),
        "create_with_rename p (imported)");
}

// The order is processors, then pattern packs, then the pipeline, whichever type the file exports.
TEST_F(ImportPlan, AnalysisListsItemsInHandlingOrder) {
    const Uuid web = save_processor("Web", grok("%{WORD:w}", {{"W", "\\w+"}}));
    // Web's pattern and definitions use nothing from this pack, yet both exports are expected to
    // carry it.
    save_pack("Pack", {{"A", "a"}});
    const Uuid pipeline = save_pipeline("Pipe", {step(id(kBuiltInJson)), step(web)});
    auto pipeline_doc = export_pipeline(pipeline, pipelines(), processors(), library());
    auto processor_doc = export_processor(web, processors(), library());
    ASSERT_TRUE(pipeline_doc && processor_doc);

    const auto items = [&](const ExportFile& file) {
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
        // in a lambda that returns a vector.
        auto analysis =
            analyze_import(processors(), pipelines(), library(), export_file_text(file));
        EXPECT_TRUE(analysis) << (analysis ? "" : analysis.error());
        std::vector<std::string> out;
        // Ids change from run to run, so the action is cut at its first space. One without a
        // space, such as "create", stays whole.
        if (analysis)
            for (const auto& item : analysis->items)
                out.push_back(std::string(export_type_name(item.item_type)) + " " + item.name +
                              ": " + shown(item.action).substr(0, shown(item.action).find(' ')));
        return out;
    };
    // The built-in JSON processor stands in for itself and is not listed.
    EXPECT_EQ(items(*pipeline_doc), (std::vector<std::string>{"processor Web: use_existing",
                                                              "pattern_pack Pack: use_existing",
                                                              "pipeline Pipe: use_existing"}));
    EXPECT_EQ(items(*processor_doc), (std::vector<std::string>{"processor Web: use_existing",
                                                               "pattern_pack Pack: use_existing"}));
    auto analysis =
        analyze_import(processors(), pipelines(), library(), export_result_text(*pipeline_doc));
    ASSERT_TRUE(analysis);
    EXPECT_EQ(analysis->file_type, ExportType::Pipeline);
    // Pins the JSON form of an item: a renamed key or a changed key order fails here.
    EXPECT_EQ(json::write_text(analysis->items[0]),
              R"({"itemType":"processor","name":"Web","action":{"type":"use_existing",)"
              R"("existing_id":")" +
                  web.to_string() + R"("}})");
    EXPECT_TRUE(analysis->warnings.empty());
}

// Version 2 is above the supported 1 and adds a warning, while 0 and 1 pass silently. Unreadable
// text gives an error and no plan.
TEST_F(ImportPlan, AnalysisWarnsOfNewerVersionsAndStopsAtUnreadableDocuments) {
    const auto analyse = [&](std::string_view text) {
        auto analysis = analyze_import(processors(), pipelines(), library(), text);
        if (!analysis)
            return "error " + analysis.error();
        std::string out = std::string(export_type_name(analysis->file_type));
        for (const auto& w : analysis->warnings)
            out += "; " + w;
        return out;
    };
    // The document without its opening brace and version, so that each call can put its own
    // version in front.
    const std::string pack =
        R"("exportedAt":"2024-01-15T10:30:00Z","exportType":"pattern_pack","content":)"
        R"({"originalId":"6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a03","isBuiltIn":false,"name":"p",)"
        R"("category":"c","patterns":[{"name":"A","pattern":"a"}]}})";
    EXPECT_EQ(analyse(R"({"version":2,)" + pack),
              "pattern_pack; Export file version 2 is newer than supported version 1");
    EXPECT_EQ(analyse(R"({"version":0,)" + pack), "pattern_pack");
    EXPECT_EQ(analyse(R"({"version":1,)" + pack), "pattern_pack");
    // The leading n is read as the start of null. The second character is o and not u, hence
    // column 2.
    EXPECT_EQ(analyse("not json"), "error Invalid export file: expected ident at line 1 column 2");
    // A content that does not fit its type: the reader's message alone.
    EXPECT_EQ(
        analyse(
            R"({"version":1,"exportedAt":"2024-01-15T10:30:00Z","exportType":"processor","content":[]})"),
        "error invalid type: sequence, expected struct ExportedProcessor");
}

// What a store keeps, an analysis plans; what would not compile in a tab it
// names under "warnings", and a step naming no processor of the file is
// planned like any other pipeline that equals none stored.
TEST_F(ImportPlan, AnalysisPlansWhatDoesNotCompileAndWarnsOfIt) {
    const auto analyse = [&](std::string_view content, std::string_view processors_json) {
        const std::string text =
            R"({"version":1,"exportedAt":"2024-01-15T10:30:00Z","exportType":"pipeline",)"
            R"("content":)" +
            std::string(content) + R"(,"dependencies":{"processors":[)" +
            std::string(processors_json) + "]}}";
        auto analysis = analyze_import(processors(), pipelines(), library(), text);
        std::vector<std::string> out;
        if (!analysis)
            return std::vector<std::string>{"error " + analysis.error()};
        for (const auto& item : analysis->items)
            out.push_back(std::string(export_type_name(item.item_type)) + " " + item.name + ": " +
                          shown(item.action));
        // Keeps the text before the first ": ", so the details that follow are not pinned. Without
        // that separator the whole warning stays.
        for (const auto& w : analysis->warnings)
            out.push_back("warning " + w.substr(0, w.find(": ")));
        return out;
    };
    // MYPACK_WORD is defined neither in additional_patterns nor in a pack of the document.
    const std::string grok_pack_name =
        R"({"originalId":"6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a0a","isBuiltIn":false,)"
        R"("name":"Uses a pack","type":"grok","pattern":"%{MYPACK_WORD:w}","additional_patterns":[]})";
    const std::string bad_regex =
        R"({"originalId":"6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a0b","isBuiltIn":false,)"
        R"("name":"Bad regex","type":"regex","pattern":"(?P<x>[a"})";
    // A pattern that does not compile turns no item into a skip: all three are planned as create.
    // Warnings follow the items' order, with the pipeline last for its unclosed group "(".
    EXPECT_EQ(
        analyse(R"({"name":"P","steps":[{"processorRef":0,"stopOnSuccess":true},)"
                R"({"processorRef":1,"stopOnSuccess":true}],)"
                R"("multilineRule":{"startPattern":"(","patternType":"regex"}})",
                grok_pack_name + "," + bad_regex),
        (std::vector<std::string>{
            "processor Uses a pack: create", "processor Bad regex: create", "pipeline P: create",
            ("warning Processor 'Uses a pack' is imported as it is, but its pattern does not "
             "compile"),
            "warning Processor 'Bad regex' is imported as it is, but its pattern does not compile",
            ("warning Pipeline 'P' is imported as it is, but its multi-line start pattern does not "
             "compile")}));
    // Index 3 meets an empty processor list. The exact vector also shows that no warning is added.
    EXPECT_EQ(analyse(R"({"name":"P","steps":[{"processorRef":3,"stopOnSuccess":true}]})", ""),
              std::vector<std::string>{"pipeline P: create"});
}
