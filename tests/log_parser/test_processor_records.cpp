/*
 * Checks the JSON forms of the parser's records by reading a text and writing the result back, so
 * that defaults, key order and error positions show up in a single string. Reading is more lenient
 * than writing: keys may come in another order, some records may be given as positional arrays,
 * and a processor type may be an index, while the output has one fixed form. The last two tests
 * cover plain values that are not read from JSON: the outcome that collects messages and the fixed
 * prefixes of error texts.
 */
#include <gtest/gtest.h>

#include "log_parser/grok_step_config.hpp"
#include "log_parser/parse_outcome.hpp"
#include "log_parser/parser_error.hpp"
#include "log_parser/processor.hpp"

using namespace tarnwick;
using namespace tarnwick::log_parser;

namespace {

// In lower case, the form in which ids are written back; the row with an upper-case id relies on
// this. Its 36 characters also count in the error columns below, so an id of another length would
// shift them.
constexpr const char* kId = "6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a00";

/// The written form of the record read from `text`, or the reading error.
template <class T>
std::string round_trip(const std::string& text) {
    auto r = json::read_text<T>(text);
    // A read error takes the place of the written text, so a row can expect either one without a
    // separate flag.
    return r ? json::write_text(*r) : r.error().text();
}

// Builds a processor text around `middle`, which has to end in a comma because the createdAt key
// follows directly. Error columns can be worked out from here: the part before `middle` has 56
// characters and the part after it 70. With the 14 characters of `"type":"grok",` the object
// closes at 56 + 14 + 70 = 140, where the missing pattern is reported.
std::string processor(const std::string& middle) {
    return std::string(R"({"id":")") + kId + R"(","name":"n",)" + middle +
           R"("createdAt":"2024-01-15T10:00:00Z","updatedAt":"2024-01-15T10:00:00Z"})";
}

}  // namespace

// A repeated key is refused as soon as it is read, before its value: after `"type":"json",` the
// second `"name"` ends at 56 + 14 + 6 = 76. Missing keys come to light only at the closing brace,
// and there a missing id or updatedAt is named before a missing type.
TEST(ProcessorRecord, ReadsAndWritesTheDeclaredForm) {
    // Head and tail hold the fields that are written for each processor type, with null, false or
    // an empty list where the input gave nothing. The type and its own fields go between them, on
    // the same level and not in a nested object.
    const std::string head =
        std::string(R"({"id":")") + kId + R"(","name":"n","description":null,)";
    const std::string tail =
        R"("isBuiltIn":false,"createdAt":"2024-01-15T10:00:00Z","updatedAt":"2024-01-15T10:00:00Z",)"
        R"("lastUsedAt":null,"sampleLogs":[],"usageNotes":null})";
    struct Case {
        const char* label;
        std::string text;
        std::string result;
    };
    // Type 1 means grok by its place in the list json, grok, regex, logfmt, so reordering that
    // list would change what an index means. The type also decides which extra fields survive: a
    // json processor drops a `pattern`. In the offset row 12:00:00.5 at +02:00 becomes
    // 10:00:00.500Z; a fraction is written with three digits and whole seconds with none.
    const Case cases[] = {
        {"defaults are written back", processor(R"("type":"json",)"),
         head + R"("type":"json",)" + tail},
        {"null description reads as absent", processor(R"("type":"json","description":null,)"),
         head + R"("type":"json",)" + tail},
        {"grok without additional_patterns", processor(R"("type":"grok","pattern":"%{WORD:w}",)"),
         head + R"("type":"grok","pattern":"%{WORD:w}","additional_patterns":[],)" + tail},
        {"grok definitions as objects and arrays",
         processor(
             R"("type":"grok","pattern":"p","additional_patterns":[{"name":"A","pattern":"a"},["B","b"]],)"),
         head +
             R"("type":"grok","pattern":"p","additional_patterns":[{"name":"A","pattern":"a"},{"name":"B","pattern":"b"}],)" +
             tail},
        {"variant index", processor(R"("type":1,"pattern":"p",)"),
         head + R"("type":"grok","pattern":"p","additional_patterns":[],)" + tail},
        {"leftover pattern is dropped", processor(R"("type":"json","pattern":"x",)"),
         head + R"("type":"json",)" + tail},
        {"regex", processor(R"x("pattern":"(?P<a>\\d)","type":"regex",)x"),
         head + R"x("type":"regex","pattern":"(?P<a>\\d)",)x" + tail},
        {"offset time stamp converts to UTC",
         std::string(R"({"id":")") + kId +
             R"(","name":"n","type":"logfmt","createdAt":"2024-01-15T12:00:00.5+02:00","updatedAt":"2024-01-15T10:00:00.123Z"})",
         head +
             R"("type":"logfmt","isBuiltIn":false,"createdAt":"2024-01-15T10:00:00.500Z","updatedAt":"2024-01-15T10:00:00.123Z",)"
             R"("lastUsedAt":null,"sampleLogs":[],"usageNotes":null})"},
        {"tag differing in case", processor(R"("type":"Grok","pattern":"p",)"),
         "unknown variant `Grok`, expected one of `json`, `grok`, `regex`, `logfmt` at line 1 "
         "column "
         "69"},
        {"index out of range", processor(R"("type":4,)"),
         "invalid value: integer `4`, expected variant index 0 <= i < 4 at line 1 column 64"},
        {"missing type after the required keys", processor(""),
         "missing field `type` at line 1 column 126"},
        {"missing id before missing type", R"({"name":"n"})",
         "missing field `id` at line 1 column 12"},
        {"missing updatedAt",
         std::string(R"({"id":")") + kId + R"(","name":"n","createdAt":"2024-01-15T10:00:00Z"})",
         "missing field `updatedAt` at line 1 column 91"},
        {"grok without pattern", processor(R"("type":"grok",)"),
         "missing field `pattern` at line 1 column 140"},
        {"duplicate name", processor(R"("type":"json","name":"m",)"),
         "duplicate field `name` at line 1 column 76"},
        {"duplicate type", processor(R"("type":"json","type":"json",)"),
         "duplicate field `type` at line 1 column 76"},
        {"duplicate pattern", processor(R"("type":"regex","pattern":"a","pattern":"b",)"),
         "duplicate field `pattern` at line 1 column 94"},
        {"null isBuiltIn", processor(R"("type":"json","isBuiltIn":null,)"),
         "invalid type: null, expected a boolean at line 1 column 86"},
        {"null additional_patterns",
         processor(R"("type":"grok","pattern":"p","additional_patterns":null,)"),
         "invalid type: null, expected a sequence at line 1 column 110"},
        {"not an object", "[1]",
         "invalid type: sequence, expected struct LogProcessor at line 1 column 3"},
        {"bad definition array",
         processor(R"("type":"grok","pattern":"p","additional_patterns":[["A"]],)"),
         "invalid length 1, expected struct NamedPattern with 2 elements at line 1 column 112"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(round_trip<LogProcessor>(c.text), c.result) << c.label;
}

// The layout is checked as well as the order: two spaces of indent, a space after each colon, and
// an empty array kept as `[]` on the line of its key.
TEST(ProcessorRecord, PrettyFormKeepsDeclaredOrder) {
    auto p = json::read_text<LogProcessor>(processor(R"("type":"grok","pattern":"p",)"));
    ASSERT_TRUE(p);
    EXPECT_EQ(json::write_text(*p, json::Style::Pretty),
              std::string("{\n  \"id\": \"") + kId +
                  "\",\n  \"name\": \"n\",\n  \"description\": null,\n  \"type\": \"grok\",\n"
                  "  \"pattern\": \"p\",\n  \"additional_patterns\": [],\n"
                  "  \"isBuiltIn\": false,\n  \"createdAt\": \"2024-01-15T10:00:00Z\",\n"
                  "  \"updatedAt\": \"2024-01-15T10:00:00Z\",\n  \"lastUsedAt\": null,\n"
                  "  \"sampleLogs\": [],\n  \"usageNotes\": null\n}");
}

// The summary writes the type under the key `processorType` and leaves out the pattern, the
// samples, the notes and the two required dates.
TEST(ProcessorRecord, SummaryCarriesTypeAndLastUse) {
    auto p = json::read_text<LogProcessor>(processor(R"("type":"regex","pattern":"x",)"));
    ASSERT_TRUE(p);
    EXPECT_EQ(
        json::write_text(LogProcessorSummary::from(*p)),
        std::string(R"({"id":")") + kId +
            R"(","name":"n","description":null,"processorType":"regex","isBuiltIn":false,"lastUsedAt":null})");
    // The first summary wrote this field as null. Building a second one after the change shows
    // that the date is taken from the record and written in the same form as the record's own
    // dates.
    p->last_used_at = *parse_rfc3339("2024-01-15T10:00:00Z");
    EXPECT_NE(json::write_text(LogProcessorSummary::from(*p))
                  .find(R"("lastUsedAt":"2024-01-15T10:00:00Z")"),
              std::string::npos);
}

// Objects and arrays differ in strictness. An object may carry an unknown key such as `x`, which
// is dropped, but not a repeated one; an array must have exactly two elements. Length errors are
// placed at the closing bracket, column 5 for `["N"]`, while the repeated key is reported at its
// own closing quote, 12 + 6 = 18.
TEST(NamedPatternRecord, ObjectAndArrayForms) {
    struct Case {
        const char* label;
        const char* text;
        const char* result;
    };
    const Case cases[] = {
        {"object", R"({"pattern":"\\d+","name":"N","x":1})", R"({"name":"N","pattern":"\\d+"})"},
        {"array", R"(["N","\\d+"])", R"({"name":"N","pattern":"\\d+"})"},
        {"short array", R"(["N"])",
         "invalid length 1, expected struct NamedPattern with 2 elements at line 1 column 5"},
        {"long array", R"(["N","a","b"])",
         "invalid length 3, expected fewer elements in array at line 1 column 13"},
        {"missing pattern", R"({"name":"N"})", "missing field `pattern` at line 1 column 12"},
        {"duplicate name", R"({"name":"N","name":"M","pattern":"p"})",
         "duplicate field `name` at line 1 column 18"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(round_trip<NamedPattern>(c.text), c.result) << c.label;
}

// The definitions are spelt `additionalPatterns` here but `additional_patterns` in a processor, so
// the two texts are not interchangeable. The source is told apart by `kind`, which may follow the
// fields it governs; a field of the other kind is skipped, even `"pattern_id":1`, though 1 is no
// UUID.
TEST(GrokStepConfigRecord, ReadsObjectsAndPositionalForms) {
    // Both `{}` and `[]` must yield this form: a source left out means an inline one, and
    // definitions left out mean an empty list. An explicit null is refused for either field.
    const std::string empty =
        R"({"source":{"kind":"inline","pattern":""},"additionalPatterns":[]})";
    struct Case {
        const char* label;
        std::string text;
        std::string result;
    };
    // As an array, the config holds the source and then the definitions, and a source array begins
    // with its kind, as in `[["inline","p"],[["A","a"]]]`. The length error counts the elements
    // after the kind, so `["stored"]` has length 0 where 1 is expected.
    const Case cases[] = {
        {"empty object is the default", "{}", empty},
        {"empty inline source", R"({"source":{"kind":"inline","pattern":""}})", empty},
        {"empty array is the default", "[]", empty},
        {"tag after the field",
         R"({"source":{"pattern":"%{WORD}","kind":"inline","pattern_id":1}})",
         R"({"source":{"kind":"inline","pattern":"%{WORD}"},"additionalPatterns":[]})"},
        {"stored id in upper case",
         R"({"source":{"kind":"stored","pattern_id":"6F1C2A9E-0B7D-4D4E-9A51-3C2F8E7B1A00"}})",
         std::string(R"({"source":{"kind":"stored","pattern_id":")") + kId +
             R"("},"additionalPatterns":[]})"},
        {"positional source", R"([["inline","p"],[["A","a"]]])",
         R"({"source":{"kind":"inline","pattern":"p"},"additionalPatterns":[{"name":"A","pattern":"a"}]})"},
        {"positional source too short", R"([["stored"]])",
         "invalid length 0, expected struct variant GrokPatternSource::Stored with 1 element at "
         "line 1 "
         "column 11"},
        {"empty source array", R"({"source":[]})", "missing field `kind` at line 1 column 12"},
        {"too many elements", R"([{"kind":"inline","pattern":""},[],1])",
         "invalid length 3, expected fewer elements in array at line 1 column 37"},
        {"bad uuid", R"({"source":{"kind":"stored","pattern_id":"nope"}})",
         "invalid value: string \"nope\", expected a UUID string at line 1 column 46"},
        {"stored without id", R"({"source":{"kind":"stored"}})",
         "missing field `pattern_id` at line 1 column 27"},
        {"inline without pattern", R"({"source":{"kind":"inline"}})",
         "missing field `pattern` at line 1 column 27"},
        {"unknown kind", R"({"source":{"kind":"Inline","pattern":""}})",
         "unknown variant `Inline`, expected one of `inline`, `stored` at line 1 column 26"},
        {"null source", R"({"source":null})",
         "invalid type: null, expected internally tagged enum GrokPatternSource at line 1 column "
         "14"},
        {"null definitions", R"({"additionalPatterns":null})",
         "invalid type: null, expected a sequence at line 1 column 26"},
        {"duplicate kind", R"({"source":{"kind":"inline","kind":"inline","pattern":""}})",
         "duplicate field `kind` at line 1 column 33"},
        {"source not an object", R"({"source":"x"})",
         "invalid type: string \"x\", expected internally tagged enum GrokPatternSource at line 1 "
         "column 13"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(round_trip<GrokStepConfig>(c.text), c.result) << c.label;
}

// Messages keep the order of the calls, while `matched` and `parsed` must come through each call
// unchanged. A fresh outcome counts as unmatched until something sets it.
TEST(ParseOutcome, WithMessageAppendsAndKeepsTheRest) {
    ParseOutcome fresh;
    EXPECT_FALSE(fresh.matched);
    EXPECT_FALSE(fresh.parsed);
    EXPECT_TRUE(fresh.messages.empty());
    auto o = ParseOutcome::with_message(ParseOutcome::match(boost::json::value(1)), "first");
    // The outcome is moved in and the result assigned back to the same variable, so whatever the
    // call failed to carry over would be lost for good.
    o = ParseOutcome::with_message(std::move(o), "second");
    EXPECT_TRUE(o.matched);
    EXPECT_EQ(*o.parsed, boost::json::value(1));
    EXPECT_EQ(o.messages, (std::vector<std::string>{"first", "second"}));
}

// The preview tests expect answers that contain the multiline and stored-pattern prefixes, and the
// regex tests one with the grok prefix, so rewording a prefix here breaks those tables too.
TEST(ParserError, ReadsAsPrefixAndText) {
    EXPECT_EQ(ParserError::invalid_multiline_rule("x").message(), "invalid multiline rule: x");
    EXPECT_EQ(ParserError::grok_compilation("x").message(), "grok pattern compilation failed: x");
    EXPECT_EQ(ParserError::stored_pattern_not_found(kId).message(),
              std::string("stored pattern not found: ") + kId);
}
