/*
 * Checks how a `FormatSchema` is read from JSON and written back. The table sends each text
 * through `read_back` and compares either the rewritten JSON or the exact error with its position,
 * so one column shows which input is tolerated, which defaults are filled in and in which order
 * keys are written. A last test writes the debug result that carries a schema together with its
 * prompt and the raw answer.
 */
#include <gtest/gtest.h>

#include "llm/schema.hpp"
#include "util/record.hpp"

namespace tarnwick::llm {
namespace {

// One trip from text to schema and back. The expected text often differs from the input, because
// writing drops unknown keys, adds defaults and puts the keys in a fixed order.
struct ReadCase {
    const char* label;
    const char* text;
    /// The schema written back, or "error " and the reading error.
    const char* expected;
};

// Folds success and failure into one string, so that accepted and refused inputs can share a
// table. The prefix `error ` cannot be mistaken for a written schema, which begins with a brace.
std::string read_back(std::string_view text) {
    auto schema = json::read_text<FormatSchema>(text);
    if (!schema)
        return "error " + schema.error().text();
    return json::write_text(*schema);
}

// The `~` delimiter is needed because patterns such as `"(?P<a>x)"` contain `)"`, which would end
// a plain raw string. A missing key is reported where its object closes: without `fields` that is
// column 60, the last brace. A duplicate is reported at the second key itself, column 18, before
// its value. On writing, `aliases` and `required` appear even when they were not given, an absent
// `multiline` or `wrapper` is left out, but a present one shows its empty `boundary` or
// `content_field` as null. `multiline` comes before `parser_type` and `wrapper` after it.
const ReadCase kReadCases[] = {
    {"the four required keys alone",
     R"~({"name":"n","description":"d","fields":[],"parser_type":{"type":"json"}})~",
     R"~({"name":"n","description":"d","fields":[],"parser_type":{"type":"json"}})~"},
    {"keys in any order, unknown keys at every level ignored",
     R"~({"extra":1,"parser_type":{"type":"regex","pattern":"(?P<a>x)","flags":"i"},)~"
     R"~("fields":[{"data_type":"string","extract_pattern":"x","name":"a","confidence":0.9}],)~"
     R"~("description":"d","name":"n"})~",
     R"~({"name":"n","description":"d","fields":[{"name":"a","aliases":[],"extract_pattern":"x",)~"
     R"~("data_type":"string","required":false}],"parser_type":{"type":"regex","pattern":"(?P<a>x)"}})~"},
    {"a field with aliases and required",
     R"~({"name":"n","description":"d","fields":[{"name":"ts","aliases":["time"],)~"
     R"~("extract_pattern":"%{TIMESTAMP_ISO8601:ts}","data_type":"timestamp","required":true}],)~"
     R"~("parser_type":{"type":"logfmt"}})~",
     R"~({"name":"n","description":"d","fields":[{"name":"ts","aliases":["time"],)~"
     R"~("extract_pattern":"%{TIMESTAMP_ISO8601:ts}","data_type":"timestamp","required":true}],)~"
     R"~("parser_type":{"type":"logfmt"}})~"},
    {"a data type as the single key of an object",
     R"~({"name":"n","description":"d","fields":[{"name":"c","extract_pattern":"x",)~"
     R"~("data_type":{"number":null}}],"parser_type":{"type":"json"}})~",
     R"~({"name":"n","description":"d","fields":[{"name":"c","aliases":[],"extract_pattern":"x",)~"
     R"~("data_type":"number","required":false}],"parser_type":{"type":"json"}})~"},
    {"a pattern beside json is dropped",
     R"~({"name":"n","description":"d","fields":[],"parser_type":{"type":"json","pattern":"x"}})~",
     R"~({"name":"n","description":"d","fields":[],"parser_type":{"type":"json"}})~"},
    {"multiline without boundary writes boundary as null",
     R"~({"name":"n","description":"d","fields":[],"multiline":{"enabled":false},)~"
     R"~("parser_type":{"type":"json"}})~",
     R"~({"name":"n","description":"d","fields":[],"multiline":{"enabled":false,"boundary":null},)~"
     R"~("parser_type":{"type":"json"}})~"},
    {"null multiline and wrapper are none",
     R"~({"name":"n","description":"d","fields":[],"multiline":null,"wrapper":null,)~"
     R"~("parser_type":{"type":"json"}})~",
     R"~({"name":"n","description":"d","fields":[],"parser_type":{"type":"json"}})~"},
    {"boundaries by name and as objects",
     R"~({"name":"n","description":"d","fields":[],"multiline":{"enabled":true,"boundary":{"stacktrace":null}},)~"
     R"~("parser_type":{"type":"json"}})~",
     R"~({"name":"n","description":"d","fields":[],"multiline":{"enabled":true,"boundary":"stacktrace"},)~"
     R"~("parser_type":{"type":"json"}})~"},
    {"a custom boundary",
     R"~({"name":"n","description":"d","fields":[],"multiline":{"enabled":true,)~"
     R"~("boundary":{"custom":{"pattern":"^\\["}}},"parser_type":{"type":"json"}})~",
     R"~({"name":"n","description":"d","fields":[],"multiline":{"enabled":true,)~"
     R"~("boundary":{"custom":{"pattern":"^\\["}}},"parser_type":{"type":"json"}})~"},
    {"a wrapper of kind none is kept",
     R"~({"name":"n","description":"d","fields":[],"wrapper":{"wrapper_type":"none"},)~"
     R"~("parser_type":{"type":"json"}})~",
     R"~({"name":"n","description":"d","fields":[],"parser_type":{"type":"json"},)~"
     R"~("wrapper":{"wrapper_type":"none","content_field":null,"envelope_fields":[]}})~"},
    {"a custom wrapper keeps its pattern",
     R"~({"name":"n","description":"d","fields":[],"wrapper":{"wrapper_type":"custom",)~"
     R"~("content_field":"content","custom_pattern":"^(?P<content>.*)$","envelope_fields":["_ts"]},)~"
     R"~("parser_type":{"type":"json"}})~",
     R"~({"name":"n","description":"d","fields":[],"parser_type":{"type":"json"},)~"
     R"~("wrapper":{"wrapper_type":"custom","content_field":"content",)~"
     R"~("custom_pattern":"^(?P<content>.*)$","envelope_fields":["_ts"]}})~"},
    {"fields are required", R"~({"name":"n","description":"d","parser_type":{"type":"json"}})~",
     "error missing field `fields` at line 1 column 60"},
    {"null aliases are refused",
     R"~({"name":"n","description":"d","fields":[{"name":"a","aliases":null,"extract_pattern":"x",)~"
     R"~("data_type":"string"}],"parser_type":{"type":"json"}})~",
     "error invalid type: null, expected a sequence at line 1 column 66"},
    {"regex without a pattern",
     R"~({"name":"n","description":"d","fields":[],"parser_type":{"type":"regex"}})~",
     "error missing field `pattern` at line 1 column 72"},
    {"a tag in capitals",
     R"~({"name":"n","description":"d","fields":[],"parser_type":{"type":"GROK","pattern":"x"}})~",
     "error unknown variant `GROK`, expected one of `json`, `logfmt`, `regex`, `grok` at line 1 "
     "column 70"},
    {"a bare parser name", R"~({"name":"n","description":"d","fields":[],"parser_type":"grok"})~",
     "error invalid type: string \"grok\", expected internally tagged enum ParserType at line 1 "
     "column 62"},
    {"a custom boundary given as a name",
     R"~({"name":"n","description":"d","fields":[],"multiline":{"enabled":true,"boundary":"custom"},)~"
     R"~("parser_type":{"type":"json"}})~",
     "error invalid type: string \"custom\", expected struct variant BoundaryType::Custom at line "
     "1 column 89"},
    {"a data type in capitals",
     R"~({"name":"n","description":"d","fields":[{"name":"a","extract_pattern":"x",)~"
     R"~("data_type":"String"}],"parser_type":{"type":"json"}})~",
     "error unknown variant `String`, expected one of `timestamp`, `string`, `number`, `boolean`, "
     "`json` at line 1 column 94"},
    {"a key given twice",
     R"~({"name":"n","name":"m","description":"d","fields":[],"parser_type":{"type":"json"}})~",
     "error duplicate field `name` at line 1 column 18"},
    {"text after the object",
     R"~({"name":"n","description":"d","fields":[],"parser_type":{"type":"json"}} trailing)~",
     "error trailing characters at line 1 column 74"},
};

TEST(FormatSchemaRecord, ReadsLenientlyAndWritesInOneOrder) {
    for (const auto& c : kReadCases) {
        // The label is added to a failure message inside this scope; the rows share one assertion,
        // so its source position would not tell them apart.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(read_back(c.text), c.expected);
    }
}

TEST(FormatSchemaRecord, RefinementResultCarriesSchemaPromptAndRawResponse) {
    // `fields`, `multiline` and `wrapper` are left untouched: the first is then written as an
    // empty array, the other two not at all.
    LlmResponseWithDebug result;
    result.schema.name = "n";
    result.schema.description = "d";
    // The alternative held by `parser_type` decides the `type` tag that is written; no separate
    // kind has to be set alongside it.
    result.schema.parser_type = parser::Grok{"%{WORD:w}"};
    result.prompt = "p";
    // These are real line feeds, which the writer must escape. The expected text is a raw string,
    // so its `\n` is a backslash and an `n`.
    result.raw_response = "```json\n{}\n```";
    EXPECT_EQ(
        json::write_text(result),
        R"~({"schema":{"name":"n","description":"d","fields":[],"parser_type":{"type":"grok",)~"
        R"~("pattern":"%{WORD:w}"}},"prompt":"p","raw_response":"```json\n{}\n```"})~");
}

}  // namespace
}  // namespace tarnwick::llm
