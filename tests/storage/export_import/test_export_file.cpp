/*
 * Checks how the text of an export file is read, how its content is then read as a pipeline, and
 * how a file is written back. Reading has two stages: read_export_file checks the envelope and
 * keeps the content as a plain JSON value, and read_pipeline_content later gives that value its
 * shape. The first stage reports a line and column with its faults, while the second has only the
 * value and no text to point into. Small helpers reduce an outcome to one string, so tables of
 * cases can be compared exactly.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "storage/export_import/export_file.hpp"

using namespace tarnwick;
using namespace tarnwick::storage::export_import;

namespace {

// The three required keys besides content, 71 characters without braces. The columns expected
// below count on that length: document("") has 73 characters, and its missing content is reported
// at column 73, the closing brace.
constexpr std::string_view kHead =
    R"("version":1,"exportedAt":"2024-01-15T10:30:00Z","exportType":"pipeline")";

// The comma is left out for empty members, because a trailing one would be a syntax error and hide
// the fault under test. Members go in as they stand, without a comma at either end.
std::string document(std::string_view members) {
    return "{" + std::string(kHead) + (members.empty() ? "" : ",") + std::string(members) + "}";
}

// A text that is wrongly accepted shows up as "read" against the expected error, so the tables
// need no separate success check.
std::string read_error(std::string_view text) {
    auto file = read_export_file(text);
    return file ? "read" : file.error().text();
}

std::string content_error(std::string_view content_json) {
    auto content = read_pipeline_content(boost::json::parse(content_json));
    return content ? "read" : content.error().text();
}

ExportedProcessor logfmt_processor() {
    ExportedProcessor p;
    p.original_id = *Uuid::parse("6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a01");
    p.name = "kv";
    p.config = log_parser::LogfmtConfig{};
    return p;
}

}  // namespace

// A fault is placed at the last character read when it was found. For the duplicate key that is
// the closing quote of the second key: 13 characters come before it and "version" with its quotes
// takes 9, giving 22. A missing field is known only at the closing brace of its object.
TEST(ExportFileReading, FaultsAreReportedInTheReadersWordsWithTheirPosition) {
    struct Case {
        const char* label;
        std::string text;
        std::string error;
    };
    // Several rows sit on a boundary. 4294967296 is one more than 32 unsigned bits can hold. Seven
    // array elements fail at the seventh, column 64, and three fail at the closing bracket. The
    // last row holds 20,000 brackets but stops at column 129, the first one beyond 128 open
    // levels. Optional keys are checked strictly once present, so null is refused where absence is
    // not.
    const Case cases[] = {
        {"empty text", "", "EOF while parsing a value at line 1 column 0"},
        {"not JSON", "export", "expected value at line 1 column 1"},
        {"byte-order mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"not an object", R"("pipeline")",
         R"(invalid type: string "pipeline", expected struct ExportFile at line 1 column 10)"},
        {"missing version", R"({"exportedAt":"2024-01-15T10:30:00Z"})",
         "missing field `version` at line 1 column 37"},
        {"a key in another case is skipped", R"({"Version":1})",
         "missing field `version` at line 1 column 13"},
        {"missing content", document(""), "missing field `content` at line 1 column 73"},
        {"duplicate key", R"({"version":1,"version":1})",
         "duplicate field `version` at line 1 column 22"},
        {"unknown variant",
         R"({"version":1,"exportedAt":"2024-01-15T10:30:00Z","exportType":"Pipeline"})",
         "unknown variant `Pipeline`, expected one of `processor`, `pipeline`, `pattern_pack` at "
         "line 1 column 72"},
        {"export type neither text nor object",
         R"({"version":1,"exportedAt":"2024-01-15T10:30:00Z","exportType":7})",
         "expected value at line 1 column 63"},
        {"negative version", R"({"version":-1})",
         "invalid value: integer `-1`, expected u32 at line 1 column 13"},
        {"version beyond 32 bits", R"({"version":4294967296})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 21"},
        {"version with a fraction", R"({"version":1.5})",
         "invalid type: floating point `1.5`, expected u32 at line 1 column 14"},
        {"bad time stamp", R"({"version":1,"exportedAt":"yesterday"})",
         R"(invalid value: string "yesterday", expected an RFC 3339 formatted date and time )"
         "string at line 1 column 37"},
        {"examples null", document(R"("content":null,"examples":null)"),
         "invalid type: null, expected struct ExportExamples at line 1 column 103"},
        {"examples without sample logs", document(R"("content":null,"examples":{})"),
         "missing field `sampleLogs` at line 1 column 101"},
        {"dependencies null", document(R"("content":null,"dependencies":null)"),
         "invalid type: null, expected struct ExportDependencies at line 1 column 107"},
        {"a broken dependency ends the reading",
         document(R"("content":null,"dependencies":{"processors":[{"name":"x"}]})"),
         "missing field `originalId` at line 1 column 130"},
        {"second document", document(R"("content":null)") + " {}",
         "trailing characters at line 1 column 90"},
        {"array form too short", R"([1,"2024-01-15T10:30:00Z","pipeline"])",
         "invalid length 3, expected struct ExportFile with 6 elements at line 1 column 37"},
        {"array form too long",
         R"([1,"2024-01-15T10:30:00Z","pipeline",null,{"sampleLogs":[]},{},7])",
         "trailing characters at line 1 column 64"},
        {"nested 10 000 deep", std::string(10000, '[') + std::string(10000, ']'),
         "recursion limit exceeded at line 1 column 129"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read_error(c.text), c.error) << c.label;
}

// Content counts as present even when it is null. Absent examples and dependencies become default
// values.
TEST(ExportFileReading, OnlyTheFirstFourKeysAreRequired) {
    auto file = read_export_file(document(R"("content":null)"));
    ASSERT_TRUE(file) << file.error().text();
    EXPECT_EQ(file->version, 1u);
    EXPECT_EQ(file->export_type, ExportType::Pipeline);
    EXPECT_TRUE(file->content.is_null());
    EXPECT_EQ(file->examples, ExportExamples{});
    EXPECT_EQ(file->dependencies, ExportDependencies{});
    // Written again, it has all six keys.
    EXPECT_EQ(export_result_text(*file),
              R"({"version":1,"exportedAt":"2024-01-15T10:30:00Z","exportType":"pipeline",)"
              R"("content":null,"examples":{"sampleLogs":[],"usageNotes":null},)"
              R"("dependencies":{"processors":[],"patternPacks":[]}})");
}

// Content is the number 1 in the object rows, since this stage accepts a JSON value without asking
// whether it is a pipeline. The version rows are the two ends of the 32-bit range. Unknown keys
// may repeat, whereas a repeated known key is an error.
TEST(ExportFileReading, LenientFormsOfItsValues) {
    struct Case {
        const char* label;
        std::string text;
    };
    const Case cases[] = {
        {"version 0",
         R"({"version":0,"exportedAt":"2024-01-15T10:30:00Z","exportType":"processor","content":1})"},
        {"largest version",
         R"({"version":4294967295,"exportedAt":"2024-01-15T10:30:00Z","exportType":"processor","content":1})"},
        {"export type as a one-key object",
         R"({"version":1,"exportedAt":"2024-01-15T10:30:00Z","exportType":{"pipeline":null},"content":1})"},
        {"a space for the T",
         R"({"version":1,"exportedAt":"2024-01-15 10:30:00Z","exportType":"pipeline","content":1})"},
        {"empty dependencies", document(R"("content":1,"dependencies":{})")},
        {"unknown keys, repeated", document(R"("content":1,"x":[{}],"x":2)")},
        {"white space after the document", document(R"("content":1)") + " \n\t\r\n"},
        {"array form of four", R"([1,"2024-01-15T10:30:00Z","pipeline",null])"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read_error(c.text), "read") << c.label;
}

TEST(ExportFileReading, TimesAreHeldInUtcToTheNanosecond) {
    auto east = read_export_file(
        R"({"version":1,"exportedAt":"2024-01-15T12:30:00+02:00","exportType":"pipeline","content":null})");
    ASSERT_TRUE(east);
    EXPECT_EQ(format_rfc3339(east->exported_at), "2024-01-15T10:30:00Z");

    // A round trip with nine fractional digits and filled examples and dependencies, so that a
    // value lost or rounded on the way makes the final comparison fail.
    ExportFile file;
    file.exported_at = *parse_rfc3339("2024-01-15T10:30:00.123456789Z");
    file.export_type = ExportType::Processor;
    file.content = content_value(logfmt_processor());
    file.examples = {{"a", "b"}, "notes"};
    file.dependencies.pattern_packs.push_back({*Uuid::parse("6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a03"),
                                               false,
                                               "p",
                                               std::nullopt,
                                               "c",
                                               {{"A", "a"}},
                                               {},
                                               std::nullopt});
    auto read = read_export_file(export_file_text(file));
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, file);
}

// Unlike a second version key at the top level, this is no fault: the content is taken in as a
// generic JSON value, in which "b" replaces "a" before read_pipeline_content sees it.
TEST(ExportFileReading, RepeatedKeysInsideContentKeepTheLaterValue) {
    auto file = read_export_file(document(R"("content":{"name":"a","steps":[],"name":"b"})"));
    ASSERT_TRUE(file) << file.error().text();
    auto content = read_pipeline_content(file->content);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->name, "b");
}

TEST(PipelineContentReading, FaultsCarryNoPosition) {
    struct Case {
        const char* label;
        const char* content;
        const char* error;
    };
    // The array forms must be complete here: content and steps both need all four elements, while
    // the array form of a file may stop after four of six.
    const Case cases[] = {
        {"null content", "null", "invalid type: null, expected struct ExportedPipelineContent"},
        {"no name", R"({"steps":[]})", "missing field `name`"},
        {"no steps", R"({"name":"p"})", "missing field `steps`"},
        {"steps not a list", R"({"name":"p","steps":{}})",
         "invalid type: map, expected a sequence"},
        {"step not a record", R"({"name":"p","steps":[true]})",
         "invalid type: boolean `true`, expected struct ExportedPipelineStep"},
        {"reference with a fraction",
         R"({"name":"p","steps":[{"processorRef":1.5,"stopOnSuccess":true}]})",
         "invalid type: floating point `1.5`, expected u64"},
        {"negative reference", R"({"name":"p","steps":[{"processorRef":-1,"stopOnSuccess":true}]})",
         "invalid value: integer `-1`, expected u64"},
        {"no stop flag", R"({"name":"p","steps":[{"processorRef":0}]})",
         "missing field `stopOnSuccess`"},
        {"content array too short", R"(["p",null,[]])",
         "invalid length 3, expected struct ExportedPipelineContent with 4 elements"},
        {"step array too short", R"(["p",null,[[0,true,null]],null])",
         "invalid length 3, expected struct ExportedPipelineStep with 4 elements"},
        {"step array too long", R"(["p",null,[[0,true,null,null,1]],null])",
         "invalid length 5, expected fewer elements in array"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(content_error(c.content), c.error) << c.label;
}

TEST(PipelineContentReading, AbsentValuesAndTheArrayForm) {
    // A null optional key and one that is not given both come out empty.
    auto minimal = read_pipeline_content(
        boost::json::parse(R"({"name":"p","steps":[{"processorRef":2,)"
                           R"("stopOnSuccess":false,"replaceInputField":null}]})"));
    ASSERT_TRUE(minimal);
    EXPECT_EQ(*minimal, (ExportedPipelineContent{"p", std::nullopt, {{2, false, {}, {}}}, {}}));
    // Positions follow name, description, steps and multiline rule. The rule {"x":1} is kept as
    // plain JSON, unchecked at this stage.
    auto positional =
        read_pipeline_content(boost::json::parse(R"(["p","d",[[0,true,"f",false]],{"x":1}])"));
    ASSERT_TRUE(positional);
    EXPECT_EQ(*positional,
              (ExportedPipelineContent{
                  "p", "d", {{0, true, "f", false}}, boost::json::parse(R"({"x":1})")}));
}
