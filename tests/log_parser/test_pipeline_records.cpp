/*
 * Pins the JSON form of the stored log-parsing records: key names, defaults, accepted shapes and
 * the wording of read errors. Most tests feed a table of texts through a read followed by a
 * compact write and compare the result with the expected text or error, so one string covers both
 * directions. Records read from objects or from positional arrays, and are written as objects with
 * their defaults filled in. The summaries are derived from full records that were read first. A
 * change to a key, a default or the field order will show up here as a text difference.
 */
#include <gtest/gtest.h>

#include <string>

#include "log_parser/grok_pattern_pack.hpp"
#include "log_parser/log_pipeline.hpp"
#include "log_parser/multiline_rule.hpp"
#include "log_parser/pipeline_config.hpp"
#include "log_parser/pipeline_template.hpp"
#include "log_parser/stored_pattern.hpp"

using namespace tarnwick;
using namespace tarnwick::log_parser;

namespace {

// Bare, without quotes; id() adds them for use as a JSON value.
constexpr const char* kId = "6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a00";

/// The compact written form of the record read from `text`, or the reading
/// error without its position.
template <class T>
std::string round_trip(const std::string& text) {
    // Reading and writing in one go means that a wrong default shows up in the written text, even
    // when the input left the key out.
    auto r = json::read_text<T>(text);
    return r ? json::write_text(*r) : "error: " + r.error().message();
}

// The result column holds either JSON or a line starting with "error: ", whichever round_trip
// gives.
struct Case {
    const char* label;
    std::string text;
    std::string result;
};

template <class T>
void run_table(const std::vector<Case>& cases) {
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the label tells
    // which row it was.
    for (const Case& c : cases)
        EXPECT_EQ(round_trip<T>(c.text), c.result) << c.label;
}

std::string id() {
    return std::string("\"") + kId + "\"";
}

}  // namespace

TEST(MultilineRuleRecord, ReadsAndWritesTheDeclaredForm) {
    // The start pattern is the only required key. Note that the record's own default type is grok,
    // so a rule meant as a regex has to say so.
    const std::string defaults =
        R"({"startPattern":"p","patternType":"grok","includeBlankLines":false,"timeoutMs":100})";
    // A positional array fills the fields in declared order and leaves missing trailing ones at
    // their defaults, so ["p"] equals the object with only a start pattern. Five elements are
    // rejected instead of the surplus being ignored. Null does not stand for "use the default" on
    // the flag or the timeout, type names are case-sensitive, and an empty pattern or a timeout of
    // 0 reads without complaint.
    run_table<MultilineRule>({
        {"only the start pattern", R"({"startPattern":"p"})", defaults},
        {"positional, one element", R"(["p"])", defaults},
        {"positional, all elements", R"(["p","regex",true,5])",
         R"({"startPattern":"p","patternType":"regex","includeBlankLines":true,"timeoutMs":5})"},
        {"empty positional form", "[]",
         "error: invalid length 0, expected struct MultilineRule with 4 elements"},
        {"too many elements", R"(["p","grok",true,5,1])",
         "error: invalid length 5, expected fewer elements in array"},
        {"type as a unit map", R"({"startPattern":"p","patternType":{"regex":null}})",
         R"({"startPattern":"p","patternType":"regex","includeBlankLines":false,"timeoutMs":100})"},
        {"type in capitals", R"({"startPattern":"p","patternType":"Grok"})",
         "error: unknown variant `Grok`, expected one of `grok`, `regex`"},
        {"type upper case", R"({"startPattern":"p","patternType":"REGEX"})",
         "error: unknown variant `REGEX`, expected one of `grok`, `regex`"},
        {"type as a number", R"({"startPattern":"p","patternType":1})",
         "error: invalid type: integer `1`, expected string or map"},
        {"timeout zero", R"({"startPattern":"p","timeoutMs":0})",
         R"({"startPattern":"p","patternType":"grok","includeBlankLines":false,"timeoutMs":0})"},
        {"negative timeout", R"({"startPattern":"p","timeoutMs":-5})",
         "error: invalid value: integer `-5`, expected u64"},
        {"fractional timeout", R"({"startPattern":"p","timeoutMs":1.5})",
         "error: invalid type: floating point `1.5`, expected u64"},
        {"null timeout", R"({"startPattern":"p","timeoutMs":null})",
         "error: invalid type: null, expected u64"},
        {"null blank-line flag", R"({"startPattern":"p","includeBlankLines":null})",
         "error: invalid type: null, expected a boolean"},
        {"missing start pattern", "{}", "error: missing field `startPattern`"},
        {"a string in place of the rule", R"("p")",
         "error: invalid type: string \"p\", expected struct MultilineRule"},
        {"empty start pattern", R"({"startPattern":""})",
         R"({"startPattern":"","patternType":"grok","includeBlankLines":false,"timeoutMs":100})"},
    });
    // This name differs from the JSON spelling, which is the lower-case "regex".
    EXPECT_EQ(diagnostic_name(MultilinePatternType::Regex), "Regex");
}

TEST(LogPipelineStepRecord, ReadsAndWritesTheDeclaredForm) {
    // Key and value without braces, so that rows can add further keys or repeat this one.
    const std::string pid = std::string(R"("processorId":)") + id();
    // The last three fields are optional, so null and absent read alike and are written as null.
    // The replace flag thereby has three states: an explicit false is written back as false and
    // not folded into null. A limit of 0 is likewise distinct from no limit. The stop flag is a
    // plain boolean with default true and refuses null. Unknown keys such as "x" are dropped, but
    // a repeated known key is an error.
    run_table<LogPipelineStep>({
        {"only the processor id", "{" + pid + "}",
         "{" + pid +
             R"(,"stopOnSuccess":true,"previewLimitBytes":null,"inputFromField":null,"replaceInputField":null})"},
        {"nulls read as absent",
         "{" + pid + R"(,"previewLimitBytes":null,"inputFromField":null,"replaceInputField":null})",
         "{" + pid +
             R"(,"stopOnSuccess":true,"previewLimitBytes":null,"inputFromField":null,"replaceInputField":null})"},
        {"false replace flag stays false", "{" + pid + R"(,"replaceInputField":false,"x":1})",
         "{" + pid +
             R"(,"stopOnSuccess":true,"previewLimitBytes":null,"inputFromField":null,"replaceInputField":false})"},
        {"limit zero", "{" + pid + R"(,"previewLimitBytes":0,"inputFromField":"content"})",
         "{" + pid +
             R"(,"stopOnSuccess":true,"previewLimitBytes":0,"inputFromField":"content","replaceInputField":null})"},
        {"null stop flag", "{" + pid + R"(,"stopOnSuccess":null})",
         "error: invalid type: null, expected a boolean"},
        {"positional form", "[" + id() + ",false]",
         "{" + pid +
             R"(,"stopOnSuccess":false,"previewLimitBytes":null,"inputFromField":null,"replaceInputField":null})"},
        {"empty positional form", "[]",
         "error: invalid length 0, expected struct LogPipelineStep with 5 elements"},
        {"not a uuid", R"({"processorId":"nope"})",
         "error: invalid value: string \"nope\", expected a UUID string"},
        {"a number in place of the step", "5",
         "error: invalid type: integer `5`, expected struct LogPipelineStep"},
        {"duplicate key", "{" + pid + "," + pid + "}", "error: duplicate field `processorId`"},
    });
}

TEST(LogPipelineRecord, Reads) {
    struct Row {
        const char* label;
        std::string text;
        // A successful read maps to the empty string below, so one comparison serves both
        // outcomes.
        std::string error;  // empty: reads
    };
    // Leaving out "steps" is accepted, but "steps":null is not: the default applies to a missing
    // key only. The rule and the name are optional, so null is fine for the name.
    const Row rows[] = {
        {"without steps", std::string(R"({"id":)") + id() + "}", ""},
        {"steps null", std::string(R"({"id":)") + id() + R"(,"steps":null})",
         "invalid type: null, expected a sequence"},
        {"without id", R"({"steps":[]})", "missing field `id`"},
        {"bad id", R"({"id":"x"})", "invalid value: string \"x\", expected a UUID string"},
        {"rule in positional form",
         std::string(R"({"id":)") + id() + R"(,"multilineRule":["^\\d"],"name":null})", ""},
        {"empty positional form", "[]",
         "invalid length 0, expected struct LogPipeline with 4 elements"},
        {"a string", R"("x")", "invalid type: string \"x\", expected struct LogPipeline"},
    };
    for (const Row& row : rows) {
        auto r = json::read_text<LogPipeline>(row.text);
        EXPECT_EQ(r ? std::string() : r.error().message(), row.error) << row.label;
    }
    // The rule sits in positional form inside a pipeline in object form, which shows that each
    // nested record picks its shape on its own. The raw string holds ^\\d, which JSON reads as
    // ^\d.
    auto p = json::read_text<LogPipeline>(std::string(R"({"id":)") + id() +
                                          R"(,"steps":[{"processorId":)" + id() +
                                          R"(}],"multilineRule":["^\\d"]})");
    // Stops the test on a failed read, since the lines below dereference the result; the check on
    // the rule further down does the same for its timeout.
    ASSERT_TRUE(p);
    EXPECT_EQ(p->steps.size(), 1u);
    ASSERT_TRUE(p->multiline_rule);
    // The nested rule gave only its pattern, so the timeout is the default of 100.
    EXPECT_EQ(p->multiline_rule->timeout_ms, 100u);
    EXPECT_FALSE(p->name);
}

TEST(PipelineConfigRecord, ReadsAndWritesTheDeclaredForm) {
    // Keys of the step itself use underscores while those inside "pattern" are in camel case; both
    // spellings are part of the format. A grok step without a pattern gets an inline source with
    // an empty pattern.
    const std::string default_grok =
        R"({"parser":"grok","id":"a","stop_on_success":true,"preview_limit_bytes":null,)"
        R"("pattern":{"source":{"kind":"inline","pattern":""},"additionalPatterns":[]}})";
    // The "parser" value decides which kind of step is read, and it may come after other keys, so
    // it has to be found before the rest can be interpreted. It is written first regardless. A
    // "pattern" on a json step is ignored and not written back. In positional form the tag is the
    // first element and is not counted in the length: ["json"] reports 0 of 3. The limit has to be
    // written as an integer, so 5.0 fails although its value is whole.
    run_table<PipelineStep>({
        {"grok step with only an id", R"({"parser":"grok","id":"a"})", default_grok},
        {"tag after the id, pattern ignored on json",
         R"({"id":"a","parser":"json","pattern":{"source":{"kind":"inline","pattern":"x"}}})",
         R"({"parser":"json","id":"a","stop_on_success":true,"preview_limit_bytes":null})"},
        {"unknown kind", R"({"parser":"regex","id":"a"})",
         "error: unknown variant `regex`, expected one of `json`, `grok`"},
        {"kind in capitals", R"({"parser":"JSON","id":"a"})",
         "error: unknown variant `JSON`, expected one of `json`, `grok`"},
        {"missing parser", R"({"id":"a"})", "error: missing field `parser`"},
        {"null stop flag", R"({"parser":"json","id":"a","stop_on_success":null})",
         "error: invalid type: null, expected a boolean"},
        {"null pattern", R"({"parser":"grok","id":"a","pattern":null})",
         "error: invalid type: null, expected struct GrokStepConfig"},
        {"limit zero and null", R"({"parser":"json","id":"a","preview_limit_bytes":0})",
         R"({"parser":"json","id":"a","stop_on_success":true,"preview_limit_bytes":0})"},
        {"limit 5.0", R"({"parser":"json","id":"a","preview_limit_bytes":5.0})",
         "error: invalid type: floating point `5.0`, expected u64"},
        {"positional grok step", R"(["grok","a"])", default_grok},
        {"positional json step without id", R"(["json"])",
         "error: invalid length 0, expected struct variant PipelineStep::Json with 3 elements"},
        {"empty positional form", "[]", "error: missing field `parser`"},
        {"a string", R"("json")",
         "error: invalid type: string \"json\", expected internally tagged enum PipelineStep"},
    });
    // Unlike the pipeline record tested above, this one requires "steps". In the positional row
    // the inner ["x"] is itself a positional rule and picks up the three rule defaults.
    run_table<PipelineConfig>({
        {"empty steps", R"({"steps":[]})", R"({"steps":[],"multilineRule":null})"},
        {"empty object", "{}", "error: missing field `steps`"},
        {"steps null", R"({"steps":null})", "error: invalid type: null, expected a sequence"},
        {"positional form", R"([[],["x"]])",
         R"({"steps":[],"multilineRule":{"startPattern":"x","patternType":"grok","includeBlankLines":false,"timeoutMs":100}})"},
        {"empty positional form", "[]",
         "error: invalid length 0, expected struct PipelineConfig with 2 elements"},
    });
}

TEST(GrokPatternPackRecord, ReadsAndWritesTheDeclaredForm) {
    // The two stamps differ on purpose: one has nanoseconds, which have to survive, and the other
    // an offset, which is converted to UTC. 12:00:00+02:00 is therefore written as 10:00:00Z.
    const std::string times =
        R"("createdAt":"2024-01-15T10:00:00.123456789Z","updatedAt":"2024-01-15T12:00:00+02:00")";
    // A complete object with the optional keys left out and one unknown key added; it is reused
    // below as the source of the pack for the summary.
    const std::string minimal =
        std::string(R"({"id":)") + id() +
        R"(,"name":"Web","category":"c","patterns":[{"name":"IP","pattern":"x"}],)" + times +
        R"(,"extra":1})";
    // The defaults row shows unset texts written as null, an empty list for the sample logs and
    // false for the built-in flag. An empty pattern list is allowed, but the key may not be
    // missing. For a short array the error gives the number of elements supplied, here 2 of 11.
    run_table<GrokPatternPack>({
        {"defaults are written back", minimal,
         std::string(R"({"id":)") + id() +
             R"(,"name":"Web","description":null,"category":"c","patterns":[{"name":"IP","pattern":"x"}],)"
             R"("isBuiltIn":false,"sourceFile":null,"createdAt":"2024-01-15T10:00:00.123456789Z",)"
             R"("updatedAt":"2024-01-15T10:00:00Z","sampleLogs":[],"usageNotes":null})"},
        {"missing createdAt",
         std::string(R"({"id":)") + id() +
             R"(,"name":"Web","category":"c","patterns":[],"updatedAt":"2024-01-15T10:00:00Z"})",
         "error: missing field `createdAt`"},
        {"missing patterns",
         std::string(R"({"id":)") + id() + R"(,"name":"Web","category":"c",)" + times + "}",
         "error: missing field `patterns`"},
        {"short positional form", "[" + id() + R"(,"Web"])",
         "error: invalid length 2, expected struct GrokPatternPack with 11 elements"},
        {"a number", "1", "error: invalid type: integer `1`, expected struct GrokPatternPack"},
    });
    auto pack = json::read_text<GrokPatternPack>(minimal);
    ASSERT_TRUE(pack);
    // Layout must not affect content: the indented text has to read back to an equal record,
    // nanoseconds included.
    EXPECT_EQ(
        json::read_text<GrokPatternPack>(json::write_text(*pack, json::Style::Pretty)).value(),
        *pack);
    // The name "A" appears twice so that the count shows what it counts: entries, giving 3, and
    // not distinct names, which would give 2.
    pack->patterns = {{"A", "a"}, {"A", "b"}, {"B", "c"}};
    EXPECT_EQ(
        json::write_text(GrokPatternPackSummary::from(*pack)),
        std::string(R"({"id":)") + id() +
            R"(,"name":"Web","description":null,"category":"c","patternCount":3,"isBuiltIn":false})");
}

TEST(StoredPatternRecord, ReadsAndWritesTheDeclaredForm) {
    // Left without its closing brace, so that each row can append keys before closing it.
    const std::string base =
        std::string(R"({"id":)") + id() +
        R"(,"name":"n","pattern":"%{WORD}","createdAt":"2024-01-15T10:00:00Z",)"
        R"("updatedAt":"2024-01-15T10:00:00Z")";
    // The full written form in declared key order, shared by the rows whose input should end up
    // with nothing but defaults.
    const std::string written =
        std::string(R"({"id":)") + id() +
        R"(,"name":"n","description":null,"pattern":"%{WORD}","additionalPatterns":[],)"
        R"("shareable":false,"multilineRule":null,"pipelineTemplate":null,"previewLimitBytes":null,)"
        R"("sampleLogPath":null,"createdAt":"2024-01-15T10:00:00Z","updatedAt":"2024-01-15T10:00:00Z",)"
        R"("lastUsedAt":null,"lastExportFileName":null})";
    std::string with_zero = written;
    // 24 is the length of "previewLimitBytes":null with its quotes: 19 for the quoted key, 1 for
    // the colon and 4 for null. A changed key name or length in the text above needs a matching
    // change here; if the search finds nothing, replace throws.
    with_zero.replace(with_zero.find(R"("previewLimitBytes":null)"), 24,
                      R"("previewLimitBytes":0)");
    // With several required keys absent, only the first in declared order is reported, so a
    // missing id hides the missing pattern. An error from a nested record comes through without
    // saying where it arose: the empty pipelineTemplate reports just the missing "steps".
    run_table<StoredPattern>({
        {"only the required keys", base + "}", written},
        {"extra key dropped, null last use", base + R"(,"extra":1,"lastUsedAt":null})", written},
        {"limit zero is kept", base + R"(,"previewLimitBytes":0})", with_zero},
        {"negative limit", base + R"(,"previewLimitBytes":-1})",
         "error: invalid value: integer `-1`, expected u64"},
        {"null shareable", base + R"(,"shareable":null})",
         "error: invalid type: null, expected a boolean"},
        {"missing pattern",
         std::string(R"({"id":)") + id() +
             R"(,"name":"n","createdAt":"2024-01-15T10:00:00Z","updatedAt":"2024-01-15T10:00:00Z"})",
         "error: missing field `pattern`"},
        {"missing id and pattern", R"({"name":"n"})", "error: missing field `id`"},
        {"a string", R"("x")", "error: invalid type: string \"x\", expected struct StoredPattern"},
        {"bad nested pipeline", base + R"(,"pipelineTemplate":{}})",
         "error: missing field `steps`"},
    });
    auto p = json::read_text<StoredPattern>(base + "}");
    ASSERT_TRUE(p);
    // The summary leaves out the pattern and its settings but keeps the last use, which is null
    // for a pattern that has not been used.
    EXPECT_EQ(json::write_text(StoredPatternSummary::from(*p)),
              std::string(R"({"id":)") + id() +
                  R"(,"name":"n","description":null,"shareable":false,"lastUsedAt":null})");
}

TEST(PipelineTemplateRecord, ReadsAndWritesTheDeclaredForm) {
    const std::string times =
        R"("createdAt":"2024-01-15T10:00:00Z","updatedAt":"2024-01-15T10:00:00Z")";
    // The name carries a space on both sides to show that it is neither trimmed on reading nor on
    // writing.
    const std::string written =
        std::string(R"({"id":)") + id() +
        R"(,"name":" n ","description":null,"steps":[],"multilineRule":null,"isBuiltIn":false,)"
        R"("isAutoDetected":false,)" +
        times + R"(,"sampleLogs":[],"usageNotes":null})";
    // The positional row supplies nine of the eleven elements, up to updatedAt, and the two that
    // follow take their defaults. Stopping after the name is too short, because required stamps
    // come later. As in the other records, a missing "steps" gives an empty list while null is
    // refused.
    run_table<PipelineTemplate>({
        {"defaults", std::string(R"({"id":)") + id() + R"(,"name":" n ",)" + times + "}", written},
        {"steps null",
         std::string(R"({"id":)") + id() + R"(,"name":"n","steps":null,)" + times + "}",
         "error: invalid type: null, expected a sequence"},
        {"missing createdAt",
         std::string(R"({"id":)") + id() + R"(,"name":"n","updatedAt":"2024-01-15T10:00:00Z"})",
         "error: missing field `createdAt`"},
        {"positional through updatedAt",
         "[" + id() +
             R"(," n ",null,[],null,false,false,"2024-01-15T10:00:00Z","2024-01-15T10:00:00Z"])",
         written},
        {"positional too short", "[" + id() + R"(,"n"])",
         "error: invalid length 2, expected struct PipelineTemplate with 11 elements"},
    });
    // Reads the expected output as input, which also shows that the written form is itself
    // readable.
    auto t = json::read_text<PipelineTemplate>(written);
    ASSERT_TRUE(t);
    // Set so that hasMultiline turns true while the step list stays empty; the two summary values
    // do not depend on each other.
    t->multiline_rule = MultilineRule{"x"};
    EXPECT_EQ(
        json::write_text(PipelineTemplateSummary::from(*t)),
        std::string(R"({"id":)") + id() +
            R"(,"name":" n ","description":null,"stepCount":0,"hasMultiline":true,"isBuiltIn":false})");
}
