/*
 * Sends commands by name with JSON arguments to the processor, pipeline and pattern pack stores
 * and checks the replies, which are texts starting with "ok " or "error ". `answer` is used where
 * the reply text itself matters and `value` where a JSON result is looked into. Within a test the
 * calls build on each other: a save appends to its store, and later calls use the id it returned.
 * The tests pin which requests are refused, what copies and updates keep, what summaries count,
 * how dependents are found, and what a failed write or an oversized pattern leaves behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "definition_fixture.hpp"
#include "util/atomic_file.hpp"

namespace tarnwick::testing {
namespace {

// Gives the id of the first entry flagged `isBuiltIn`, in list order, or an empty string when
// there is none. The refusal test below asserts on that, because with an empty id its built-in
// cases would not name a built-in at all.
std::string first_built_in(const boost::json::value& list) {
    for (const auto& item : list.as_array())
        if (item.at("isBuiltIn").as_bool())
            return std::string(item.at("id").as_string());
    return {};
}

// Every case here is a refusal, so the three stores must come out as they went in. The entry
// counts and the missing store files are checked once, after all the cases have run.
TEST_F(DefinitionCommands, SaveDeleteAndDuplicateErrorsOverTheThreeStores) {
    const std::string unknown = Uuid::random_v4().to_string();
    const std::string processor = first_built_in(value("list_processors"));
    const std::string pipeline = first_built_in(value("list_pipelines"));
    const std::string pack = first_built_in(value("list_grok_pattern_packs"));
    ASSERT_FALSE(processor.empty());
    ASSERT_FALSE(pipeline.empty());
    ASSERT_FALSE(pack.empty());
    // The body goes in as it is, without escaping, so it must already be valid JSON.
    const auto request = [](std::string body) { return R"({"request":)" + body + "}"; };
    // Gives `{"request":{"id":"<id>",<rest>}}`. `rest` holds the other members without braces and
    // must not be empty, or the comma before it would leave broken JSON.
    const auto with_id = [](const std::string& id, std::string rest) {
        return R"({"request":{"id":")" + id + "\"," + rest + "}}";
    };
    struct Case {
        const char* label;
        const char* command;
        std::string args;
        std::string answer;
    };
    // With name and pattern both blank the name is reported, which pins the order of the checks.
    // Blank means whitespace only, including the tab that `\t` becomes when the JSON is parsed. An
    // empty `patterns` list reaches the command's own check, while a missing `category` already
    // fails when the arguments are bound.
    const std::vector<Case> cases{
        {"processor name blank", "save_processor", request(R"({"name":"   ","type":"json"})"),
         "error Processor name cannot be empty"},
        {"processor name checked first", "save_processor",
         request(R"({"name":" ","type":"grok","pattern":" "})"),
         "error Processor name cannot be empty"},
        {"grok pattern blank", "save_processor",
         request(R"({"name":"g","type":"grok","pattern":" "})"),
         "error Grok pattern cannot be empty"},
        {"regex pattern blank", "save_processor",
         request(R"({"name":"r","type":"regex","pattern":"\t"})"),
         "error Regex pattern cannot be empty"},
        {"built-in processor", "save_processor", with_id(processor, R"("name":"x","type":"json")"),
         "error Cannot modify built-in processor"},
        {"unknown processor", "save_processor", with_id(unknown, R"("name":"x","type":"json")"),
         "error Processor not found"},
        {"delete built-in processor", "delete_processor", id_args(processor),
         "error Cannot delete built-in processor"},
        {"delete unknown processor", "delete_processor", id_args(unknown),
         "error Processor not found"},
        {"duplicate unknown processor", "duplicate_processor", id_args(unknown),
         "error Processor not found"},
        {"id not a UUID", "delete_processor", R"({"id":"abc"})",
         "error invalid args `id` for command `delete_processor`: "},
        {"pipeline name blank", "save_pipeline_template", request(R"({"name":"  "})"),
         "error Pipeline name cannot be empty"},
        {"built-in pipeline", "save_pipeline_template", with_id(pipeline, R"("name":"x")"),
         "error Cannot modify built-in pipeline"},
        {"unknown pipeline", "save_pipeline_template", with_id(unknown, R"("name":"x")"),
         "error Pipeline not found"},
        {"delete built-in pipeline", "delete_pipeline", id_args(pipeline),
         "error Cannot delete built-in pipeline"},
        {"delete unknown pipeline", "delete_pipeline", id_args(unknown),
         "error Pipeline not found"},
        {"duplicate unknown pipeline", "duplicate_pipeline", id_args(unknown),
         "error Pipeline not found"},
        {"pack name blank", "save_grok_pattern_pack",
         request(R"({"name":" ","category":"c","patterns":[]})"),
         "error Pack name cannot be empty"},
        {"pack without patterns", "save_grok_pattern_pack",
         request(R"({"name":"p","category":"c","patterns":[]})"),
         "error Pack must contain at least one pattern"},
        {"pack without category", "save_grok_pattern_pack",
         request(R"({"name":"p","patterns":[]})"),
         "error invalid args `request` for command `save_grok_pattern_pack`: "},
        {"built-in pack", "save_grok_pattern_pack",
         with_id(pack, R"("name":"p","category":"c","patterns":[{"name":"A","pattern":"a"}])"),
         "error Cannot modify built-in pattern pack"},
        {"unknown pack", "save_grok_pattern_pack",
         with_id(unknown, R"("name":"p","category":"c","patterns":[{"name":"A","pattern":"a"}])"),
         "error Pattern pack not found"},
        {"delete built-in pack", "delete_grok_pattern_pack", id_args(pack),
         "error Cannot delete built-in pattern pack"},
        {"delete unknown pack", "delete_grok_pattern_pack", id_args(unknown),
         "error Pattern pack not found"},
    };
    // Asks the list commands anew at each call, so `before` is a snapshot and the second call sees
    // the stores as the cases left them. The sizes are compared one by one, so a gain in one store
    // cannot hide a loss in another.
    const auto counts = [&] {
        return std::vector<std::size_t>{value("list_processors").as_array().size(),
                                        value("list_pipelines").as_array().size(),
                                        value("list_grok_pattern_packs").as_array().size()};
    };
    const auto before = counts();
    for (const auto& c : cases) {
        // If the reply is shorter than the expected start, the `substr` below returns all of it,
        // and the comparison fails instead of throwing.
        const std::string got = answer(c.command, c.args);
        // Binding errors are matched by their start; the cause is the reader's.
        EXPECT_EQ(got.substr(0, c.answer.size()), c.answer) << c.label;
    }
    EXPECT_EQ(counts(), before);
    // Nothing was written: the stores still run on their unwritten built-ins.
    for (const char* file :
         {"processors/processors.json", "pipelines/pipelines.json", "grok-library/packs.json"})
        EXPECT_FALSE(std::filesystem::exists(dir.path() / file)) << file;
}

// A copy differs from its original in id, name and built-in flag, while the type carries over. The
// second half follows a template's auto-detected flag: set on creation, kept by an update, dropped
// by duplication.
TEST_F(DefinitionCommands, DuplicatesOfBuiltInsAreTheUsersOwn) {
    const std::string processor = first_built_in(value("list_processors"));
    const auto original = value("get_processor", id_args(processor));
    const auto copy = value("duplicate_processor", id_args(processor));
    const auto again = value("duplicate_processor", id_args(processor));
    EXPECT_EQ(copy.at("name").as_string(),
              std::string(original.at("name").as_string()) + " (Copy)");
    // Copying the same original twice gives the same name, with no counter added, so names are not
    // unique and only the id tells the copies apart.
    EXPECT_EQ(copy.at("name"), again.at("name"));
    EXPECT_NE(copy.at("id"), again.at("id"));
    EXPECT_FALSE(copy.at("isBuiltIn").as_bool());
    EXPECT_EQ(copy.at("type"), original.at("type"));
    EXPECT_TRUE(copy.at("lastUsedAt").is_null());
    EXPECT_EQ(answer("delete_processor", id_args(id_of(copy))), "ok null");
    // Looking up a missing id is not an error: get answers null, while delete and duplicate report
    // that nothing was found.
    EXPECT_EQ(answer("get_processor", id_args(id_of(copy))), "ok null");

    // In the raw literal `\\d` is the JSON escape for `\d`, and the line break with its
    // indentation is only whitespace between members.
    auto detected = value("save_pipeline_template",
                          R"({"request":{"name":"auto","isAutoDetected":true,
                              "multilineRule":{"startPattern":"^\\d","patternType":"regex"}}})");
    EXPECT_TRUE(detected.at("isAutoDetected").as_bool());
    // The request's flag is ignored on update.
    auto updated =
        value("save_pipeline_template", R"({"request":{"id":")" + id_of(detected) +
                                            R"(","name":"auto 2","isAutoDetected":false}})");
    EXPECT_TRUE(updated.at("isAutoDetected").as_bool());
    // An update replaces the definition instead of merging into it: the rule saved above is gone
    // because the second request did not repeat it.
    EXPECT_TRUE(updated.at("multilineRule").is_null());
    auto copy_of_detected = value("duplicate_pipeline", id_args(id_of(detected)));
    EXPECT_FALSE(copy_of_detected.at("isAutoDetected").as_bool());
    // The copy takes its name from the template as updated, not as first saved.
    EXPECT_EQ(copy_of_detected.at("name"), "auto 2 (Copy)");
}

TEST_F(DefinitionCommands, IdsCompareAsUuidsAndRepliesUseTheLowerCaseForm) {
    const auto saved = value("save_processor", R"({"request":{"name":"p","type":"logfmt"}})");
    std::string upper = id_of(saved);
    // `toupper` is undefined for negative `char` values, hence the cast to `unsigned char` first.
    for (auto& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const auto found = value("get_processor", id_args(upper));
    // The id in the reply is the one given at save, not the spelling used in the request.
    EXPECT_EQ(found.at("id"), saved.at("id"));
    EXPECT_EQ(answer("get_pipeline", id_args(Uuid::random_v4().to_string())), "ok null");
    EXPECT_EQ(answer("get_grok_pattern_pack", id_args(Uuid::random_v4().to_string())), "ok null");
}

// New entries are read with `back()`, which relies on the stores appending what is saved.
// Comparing serialized text also pins the order of the members and that absent values are written
// as null.
TEST_F(DefinitionCommands, SummariesAndWrapperPresets) {
    // The literal needs the delimiter `J`: the pattern ends in `)` directly followed by a quote,
    // which would end a plain raw literal there.
    const auto saved =
        value("save_processor", R"J({"request":{"name":"p","type":"regex","pattern":"(?<a>x)"}})J");
    const auto rows = value("list_processor_summaries").as_array();
    EXPECT_EQ(
        boost::json::serialize(rows.back()),
        R"({"id":")" + id_of(saved) +
            R"(","name":"p","description":null,"processorType":"regex","isBuiltIn":false,"lastUsedAt":null})");
    EXPECT_EQ(rows.size(), value("list_processors").as_array().size());

    const auto empty = value("save_pipeline_template", R"({"request":{"name":"bare"}})");
    const auto pipelines = value("list_pipeline_summaries").as_array();
    EXPECT_EQ(
        boost::json::serialize(pipelines.back()),
        R"({"id":")" + id_of(empty) +
            R"(","name":"bare","description":null,"stepCount":0,"hasMultiline":false,"isBuiltIn":false})");

    // Two patterns of the same name are accepted and both counted, so `patternCount` is 2.
    const auto pack = value("save_grok_pattern_pack",
                            R"({"request":{"name":"mine","category":"c",
                                "patterns":[{"name":"A","pattern":"a"},{"name":"A","pattern":"b"}]}})");
    const auto packs = value("list_grok_pattern_pack_summaries").as_array();
    EXPECT_EQ(
        boost::json::serialize(packs.back()),
        R"({"id":")" + id_of(pack) +
            R"(","name":"mine","description":null,"category":"c","patternCount":2,"isBuiltIn":false})");

    const auto presets = value("list_wrapper_presets").as_array();
    std::vector<std::string> ids;
    for (const auto& p : presets)
        ids.emplace_back(p.at("id").as_string());
    // The vectors compare element by element, so the order of the presets is pinned along with
    // their ids.
    EXPECT_EQ(ids, (std::vector<std::string>{"k8s-cri", "docker-json", "syslog", "rfc5424",
                                             "timestamp-prefix"}));
}

TEST_F(DefinitionCommands, ProcessorDependentsAreTemplatesNamingItOnce) {
    const auto p = value("save_processor", R"({"request":{"name":"p","type":"json"}})");
    // Becomes `{"processorId":"<id>"}`, which is spliced into the `steps` arrays below.
    const auto step = R"({"processorId":")" + id_of(p) + R"("})";
    // Names the processor in two steps but must be listed once, ahead of the template saved after
    // it.
    const auto first = value("save_pipeline_template",
                             R"({"request":{"name":"twice","steps":[)" + step + "," + step + "]}}");
    value("save_pipeline_template", R"({"request":{"name":"none"}})");
    const auto second =
        value("save_pipeline_template", R"({"request":{"name":"once","steps":[)" + step + "]}}");
    const auto names = [&](const boost::json::value& v) {
        std::vector<std::string> out;
        for (const auto& row : v.at("pipelines").as_array())
            out.emplace_back(row.at("name").as_string());
        return out;
    };
    EXPECT_EQ(names(value("get_processor_dependents", id_args(id_of(p)))),
              (std::vector<std::string>{"twice", "once"}));
    // A deleted processor keeps its dependents: the templates still name it.
    EXPECT_EQ(answer("delete_processor", id_args(id_of(p))), "ok null");
    const auto after = value("get_processor_dependents", id_args(id_of(p)));
    EXPECT_EQ(names(after), (std::vector<std::string>{"twice", "once"}));
    EXPECT_EQ(after.at("pipelines").at(0).at("stepCount"), 2);
    // An id that no template names gives an empty list, not an error.
    EXPECT_EQ(answer("get_processor_dependents", id_args(Uuid::random_v4().to_string())),
              R"(ok {"pipelines":[]})");
    (void)first;
    (void)second;
}

// The first pack defines IP and HOST, the second only IP. A grok processor depends on a pack when
// one of its additional definitions has the same name as one of the pack's patterns; the pattern
// bodies play no part, as `a` and `x` differ here.
TEST_F(DefinitionCommands, PackDependentsMatchAdditionalDefinitionNamesExactly) {
    const auto pack = value("save_grok_pattern_pack",
                            R"({"request":{"name":"net","category":"c",
                                "patterns":[{"name":"IP","pattern":"x"},{"name":"HOST","pattern":"y"}]}})");
    const auto only_ip = value("save_grok_pattern_pack",
                               R"({"request":{"name":"ip","category":"c",
                                   "patterns":[{"name":"IP","pattern":"x"}]}})");
    // Matches the first pack through HOST alone. Its lower-case `ip` must not match IP, so this
    // processor is absent from the dependents of the second pack.
    const auto through_host = value("save_processor", R"({"request":{"name":"host","type":"grok",
        "pattern":"%{IP:ip}","additional_patterns":[{"name":"ip","pattern":"a"},{"name":"HOST","pattern":"b"}]}})");
    // Shares both names with the first pack and must still be listed only once for it.
    value("save_processor", R"({"request":{"name":"both","type":"grok","pattern":"%{HOST}",
        "additional_patterns":[{"name":"IP","pattern":"a"},{"name":"HOST","pattern":"b"}]}})");
    // Using HOST inside the pattern text does not make a dependent; only an additional definition
    // of that name does.
    value("save_processor", R"({"request":{"name":"reference only","type":"grok",
        "pattern":"%{HOST}"}})");
    value("save_processor", R"({"request":{"name":"regex","type":"regex","pattern":"HOST"}})");
    const auto names = [&](const std::string& id) {
        std::vector<std::string> out;
        // The reply is kept in a local because the loop walks an array inside it. Before C++23, a
        // temporary in the middle of a range expression is destroyed before the first pass.
        const auto dependents = value("get_grok_pack_dependents", id_args(id));
        for (const auto& row : dependents.at("processors").as_array())
            out.emplace_back(row.at("name").as_string());
        return out;
    };
    EXPECT_EQ(names(id_of(pack)), (std::vector<std::string>{"host", "both"}));
    EXPECT_EQ(names(id_of(only_ip)), (std::vector<std::string>{"both"}));
    EXPECT_TRUE(names(Uuid::random_v4().to_string()).empty());
    // `auto` makes `row` a value of its own, so it outlives the temporary reply it is taken from.
    const auto row = value("get_grok_pack_dependents", id_args(id_of(pack))).at("processors").at(0);
    EXPECT_EQ(row.at("id"), through_host.at("id"));
    EXPECT_EQ(row.at("processorType"), "grok");

    // Every library definition, pack by pack, duplicates kept.
    const auto all = value("list_all_library_patterns").as_array();
    std::size_t ips = 0;
    for (const auto& p : all)
        ips += p.at("name") == "IP" ? 1 : 0;
    // The two packs saved here give one IP each. The bound is a minimum because built-in packs may
    // define that name too.
    EXPECT_GE(ips, 2u);
    // The last entry belongs to the pack saved last, which holds a single pattern.
    EXPECT_EQ(boost::json::serialize(all.back()), R"({"name":"IP","pattern":"x"})");
}

TEST_F(DefinitionCommands, PipelineDependentsAreTheTabsRunningIt) {
    const std::string id = Uuid::random_v4().to_string();
    // No tab manager yet: nobody runs it.
    EXPECT_EQ(answer("get_pipeline_dependents", id_args(id)), R"(ok {"tabs":[]})");
    // `rfind` with position 0 can match only at the start, so a result of 0 means the reply begins
    // with this text.
    EXPECT_EQ(answer("get_pipeline_dependents", R"({"id":"x"})")
                  .rfind("error invalid args `id` for command `get_pipeline_dependents`", 0),
              0u);
}

TEST_F(DefinitionCommands, AFailedRewriteReportsTheErrorAndLeavesTheFileAsItWas) {
    // Saved before the fault is set, so that there is a file to compare with and an entry for the
    // later delete to remove.
    const auto kept = value("save_processor", R"({"request":{"name":"kept","type":"json"}})");
    const auto file = dir.path() / "processors/processors.json";
    const std::string before = read_file(file);
    // With 0 the save fails at creating its temporary file, before the real file is touched.
    util::fault_injection::fail_operation(0);
    const std::string got =
        answer("save_processor", R"({"request":{"name":"lost","type":"json"}})");
    // Has to come before the delete further down, whose rewrite must succeed.
    util::fault_injection::clear();
    EXPECT_EQ(got.rfind("error Failed to create temporary file at \"", 0), 0u) << got;
    // The system's reason comes with it.
    EXPECT_TRUE(got.ends_with("\": Input/output error (os error 5)")) << got;
    EXPECT_EQ(read_file(file), before);
    // The change stays in memory and reaches the file with the next rewrite.
    EXPECT_EQ(value("list_processors").as_array().back().at("name"), "lost");
    EXPECT_EQ(answer("delete_processor", id_args(id_of(kept))), "ok null");
    // Deleting `kept` rewrites the whole list, which carries `lost` to disk although nobody saved
    // it again.
    EXPECT_NE(read_file(file).find("\"lost\""), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::testing

namespace tarnwick::testing {
namespace {

std::string repeated(std::string_view unit, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += unit;
    return out;
}

// Goes through Boost.JSON instead of joining text, so the line break in the inline-definition case
// is escaped. `additional_patterns` is sent for grok only, and then even when empty.
std::string save_request(std::string_view type, const std::string& pattern,
                         const boost::json::array& additional = {}) {
    boost::json::object request{{"name", "limits"}, {"type", type}, {"pattern", pattern}};
    if (type == "grok")
        request.emplace("additional_patterns", additional);
    return boost::json::serialize(boost::json::object{{"request", request}});
}

}  // namespace

TEST_F(DefinitionCommands, APatternNoTabCouldRunIsRefusedAtSaveWithTheCompilerError) {
    // Grok refusals quote the reason inside a longer sentence, hence the opening quote at the end;
    // regex refusals give it straight after the shared prefix.
    const std::string refused =
        "error grok pattern compilation failed: Something unexpected happened during the "
        "compilation phase: \"";
    const std::string regex_refused = "error grok pattern compilation failed: ";
    // Each definition uses the next one twice: a few bytes that expand past
    // any length.
    boost::json::array doubling;
    // D0 to D18 each hold the next definition twice and D19 is `x`, so `%{D0}` grows to 2^19 =
    // 524288 letters, twice the 262144 bytes allowed, though no single definition is longer than
    // 12 bytes.
    for (int i = 0; i < 20; ++i)
        doubling.push_back(boost::json::object{
            {"name", "D" + std::to_string(i)},
            {"pattern",
             i == 19 ? std::string("x")
                     : "%{D" + std::to_string(i + 1) + "}%{D" + std::to_string(i + 1) + "}"}});
    struct Case {
        const char* label;
        std::string args;
        std::string answer;  // its start; empty for a save that succeeds
    };
    // The inline case puts the deep pattern on a second line as a definition of DEEP, so the first
    // line is only a short reference and the limit is reached through the definition.
    const Case cases[] = {
        {"grok nesting past the limit",
         save_request("grok", repeated("(", 200) + "a" + repeated(")", 200)),
         refused + "The pattern nests groups deeper than the limit of 128"},
        {"regex with too many captures", save_request("regex", repeated("(a)", 300)),
         regex_refused + "The pattern has 300 capture groups, more than the limit of 256"},
        {"grok longer than the limit", save_request("grok", repeated("a", 300'000)),
         refused + "The pattern is longer than the limit of 262144 bytes"},
        {"grok whose definitions expand past the limit", save_request("grok", "%{D0}", doubling),
         refused + "The expanded pattern is longer than 262144 bytes"},
        {"inline definitions count as well",
         save_request("grok", "%{DEEP}\nDEEP " + repeated("(", 200) + "a" + repeated(")", 200)),
         refused + "The pattern nests groups deeper than the limit of 128"},
        // Faults other than the limits stay the editor's and the tab's to report.
        {"an unknown definition name", save_request("grok", "%{NOT_DEFINED_ANYWHERE}"), ""},
        {"a regex that does not compile", save_request("regex", "(unclosed"), ""},
        {"a usual grok pattern", save_request("grok", "%{IP:client} %{WORD:verb}"), ""},
    };
    const auto before = value("list_processors").as_array().size();
    std::size_t saved = 0;
    for (const Case& c : cases) {
        const std::string got = answer("save_processor", c.args);
        if (c.answer.empty()) {
            EXPECT_TRUE(got.starts_with("ok ")) << c.label << ": " << got;
            ++saved;
        } else {
            EXPECT_EQ(got.substr(0, c.answer.size()), c.answer) << c.label << ": " << got;
        }
    }
    // Three of the eight cases are accepted, so the list must grow by exactly 3; a refused save
    // leaves no entry behind, not even in memory.
    EXPECT_EQ(value("list_processors").as_array().size(), before + saved);
}

}  // namespace tarnwick::testing
