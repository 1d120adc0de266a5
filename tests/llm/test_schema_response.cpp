/*
 * Checks how a schema is recovered from a language model's free-form reply, and what the user is
 * told when that fails. Most tests go through `outcome`, which gives the schema as JSON or the
 * displayed error; the last one calls the steps `repair_json` and `extract_candidate` directly.
 * Error texts are compared down to the quoted line and the caret beneath it, including lines too
 * long to quote whole.
 */
#include <gtest/gtest.h>

#include "llm/schema_response.hpp"
#include "util/record.hpp"

namespace tarnwick::llm {
namespace {

// First line of the errors expected below. The quoted line and its caret follow it when there is
// text to quote; an empty block after a JSON marker gives this line alone.
constexpr std::string_view kMalformed =
    "Parse error: LLM returned malformed JSON (try again or use a different model)";

std::string outcome(std::string_view reply) {
    auto schema = parse_schema_response(reply);
    if (!schema)
        return "error " + schema.error().display();
    return json::write_text(*schema);
}

// Already in the form the writer produces, with its key order and no spaces between tokens, so a
// successful reply gives back exactly this text.
constexpr const char* kSchema =
    R"~({"name":"nginx","description":"d","fields":[],"parser_type":{"type":"grok","pattern":"%{IP:ip} %{GREEDYDATA:rest}"}})~";

struct AnswerCase {
    const char* label;
    std::string reply;
    std::string expected;
};

TEST(SchemaResponse, ReadsTheAnswersModelsGive) {
    const std::string schema = kSchema;
    const AnswerCase cases[] = {
        {"bare JSON", schema, schema},
        {"white space around it", "\n\u3000  " + schema + "\n\n", schema},
        {"prose around a json block",
         "Here is the format you asked for:\n```json\n" + schema +
             "\n```\nLet me know if it needs changes. ```more```",
         schema},
        {"a plain fenced block", "Sure!\n```\n" + schema + "\n```", schema},
        {"an unclosed json block", "```json\n" + schema, schema},
        {"a trailing comma in an object and in an array",
         R"~({"name":"n","description":"d","fields":[{"name":"a","extract_pattern":"x","data_type":"string",},],)~"
         R"~("parser_type":{"type":"json"},})~",
         R"~({"name":"n","description":"d","fields":[{"name":"a","aliases":[],"extract_pattern":"x",)~"
         R"~("data_type":"string","required":false}],"parser_type":{"type":"json"}})~"},
        {"an answer cut off after the parser type",
         R"~({"name":"n","description":"d","fields":[{"name":"a","extract_pattern":"x","data_type":"string"}],)~"
         R"~("parser_type":{"type":"logfmt")~",
         R"~({"name":"n","description":"d","fields":[{"name":"a","aliases":[],"extract_pattern":"x",)~"
         R"~("data_type":"string","required":false}],"parser_type":{"type":"logfmt"}})~"},
        {"a comma before a bracket inside a pattern is lost to the repair",
         R"~({"name":"n","description":"d","fields":[],"parser_type":{"type":"regex","pattern":"[a,]"},})~",
         R"~({"name":"n","description":"d","fields":[],"parser_type":{"type":"regex","pattern":"[a]"}})~"},
        {"a JSON marker in capitals is no JSON marker", "```JSON\n" + schema + "\n```",
         std::string("error ") + std::string(kMalformed) + "\n  Line 1: JSON\n         ^"},
        {"a JSON marker with nothing after it", "see below ```json",
         std::string("error ") + std::string(kMalformed)},
        {"prose without JSON", "I cannot help with that.",
         std::string("error ") + std::string(kMalformed) +
             "\n  Line 1: I cannot help with that.\n         ^"},
        {"an error on a later line points at its column", "{\n  \"name\": \"n\",\n  \"x\": tru,\n}",
         std::string("error ") + std::string(kMalformed) + "\n  Line 3:   \"x\": tru,\n" +
             std::string(9 + 10, ' ') + "^"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(outcome(c.reply), c.expected);
    }
}

TEST(SchemaResponse, ALongErrorLineIsCutAtOneHundredBytes) {
    // The error stands at the end of a 150-byte line: the caret stops after the dots.
    const std::string line = "{\"name\": \"" + std::string(137, 'a') + "\", nope";
    // Guards the arithmetic: 10 bytes before the letters, 137 letters and 7 bytes after them make
    // 154, well past the cut at 100.
    ASSERT_EQ(line.size(), 154u);
    const std::string text = outcome(line);
    // The caret's offset is held to 103, the 100 bytes kept plus three dots, although the error
    // lies further along the line.
    const std::string excerpt = line.substr(0, 100) + "...";
    EXPECT_EQ(text, "error " + std::string(kMalformed) + "\n  Line 1: " + excerpt + "\n" +
                        std::string(9 + 103, ' ') + "^");
}

TEST(SchemaResponse, ACutInsideACharacterStopsBeforeIt) {
    // 99 ASCII bytes, then a two-byte character across the cut.
    const std::string line = std::string(99, 'x') + "\xC3\xA9" + std::string(20, 'y');
    // The character takes bytes 100 and 101, so a cut after 100 would keep half of it; the excerpt
    // keeps 99 bytes instead.
    const std::string text = outcome(line);
    EXPECT_NE(text.find("Line 1: " + std::string(99, 'x') + "...\n"), std::string::npos) << text;
}

TEST(SchemaResponse, RepairDropsCommasAndClosesBracketsFirst) {
    // White space between the comma and the bracket, a no-break space included, does not hide the
    // comma, and it is kept.
    EXPECT_EQ(repair_json("{\"a\":[1,2,\n\t\u00a0],}"), "{\"a\":[1,2\n\t\u00a0]}");
    // One square bracket and two braces are open; the square one is added first, then both braces.
    EXPECT_EQ(repair_json("{\"a\":[{\"b\":1"), "{\"a\":[{\"b\":1]}}");
    // Surplus closing brackets are neither removed nor balanced.
    EXPECT_EQ(repair_json("]]}"), "]]}");
    // Spaces inside the fences are kept, and a fence opening a second block also ends the first.
    EXPECT_EQ(extract_candidate("a ```json X ```json Y"), " X ");
    EXPECT_EQ(extract_candidate("a ``` X"), " X");
}

}  // namespace
}  // namespace tarnwick::llm
