/*
 * Runs the commands that parse sample text without storing the result, and checks both their
 * replies and what they leave in the pattern store. Each test first saves patterns or processors
 * through the same command interface, then splices the returned ids into JSON request text.
 * Replies are read in three ways: value() for the JSON of a successful reply, answer() for text
 * that may be an error, and call() where the result itself is checked. A faulty multiline rule is
 * reported differently by different commands, and the tests pin which one puts it in the reply.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <filesystem>

#include "definition_fixture.hpp"

namespace tarnwick::testing {
namespace {

using ParsePreviews = DefinitionCommands;

// Builds one grok step that refers to a stored pattern by id. Both arguments go into the JSON
// unescaped, so they must hold no quotes or backslashes; UUIDs and short step names meet that.
std::string grok_step(const std::string& id, const std::string& pattern_id) {
    return R"({"parser":"grok","id":")" + id +
           R"(","pattern":{"source":{"kind":"stored","pattern_id":")" + pattern_id + R"("}}})";
}

// The steps name the saved pattern twice, with an unknown id between them. The unknown id must not
// fail the preview: step a still turns "hello" into {"w":"hello"} through %{WORD:w}.
TEST_F(ParsePreviews, PreviewParseStampsEachSavedPatternItUsed) {
    const auto used = value("save_pattern", R"({"request":{"name":"w","pattern":"%{WORD:w}"}})");
    const auto other = value("save_pattern", R"({"request":{"name":"o","pattern":"%{INT:i}"}})");
    const std::string missing = Uuid::random_v4().to_string();
    const auto file = dir.path() / "patterns/patterns.json";
    // Taken after both saves, so that the later comparison looks at what the preview did and not
    // at the setup.
    const auto before = std::filesystem::last_write_time(file);

    const auto preview =
        value("preview_parse", R"({"request":{"rawInput":"hello","pipeline":{"steps":[)" +
                                   grok_step("a", id_of(used)) + "," + grok_step("b", missing) +
                                   "," + grok_step("c", id_of(used)) + "]}}}");
    EXPECT_EQ(preview.at("entries").at(0).at("parsed"), boost::json::parse(R"({"w":"hello"})"));

    // The indexes rely on the listing keeping the order of saving: 0 is the pattern the steps
    // used, 1 the one no step named.
    const auto summaries = value("list_pattern_summaries").as_array();
    EXPECT_FALSE(summaries[0].at("lastUsedAt").is_null());
    EXPECT_TRUE(summaries[1].at("lastUsedAt").is_null());
    const auto stored = value("list_patterns").as_array();
    // Stamped as used; not as changed.
    EXPECT_EQ(stored[0].at("updatedAt"), used.at("updatedAt"));
    // A null lastUsedAt would also differ from updatedAt; the null check on the summaries above is
    // what rules that out.
    EXPECT_NE(stored[0].at("lastUsedAt"), stored[0].at("updatedAt"));
    // Equal times are accepted because two quick writes can fall within one tick of the file
    // system's clock.
    EXPECT_GE(std::filesystem::last_write_time(file), before);
    (void)other;
}

// Three requests run between one reading of the patterns file and the next, so a write that
// changed its bytes in any of them shows up in the single comparison at the end.
TEST_F(ParsePreviews, NothingIsStampedWithoutSavedPatternsOrWhenThePreviewFails) {
    const auto saved = value("save_pattern", R"({"request":{"name":"w","pattern":"%{WORD:w}"}})");
    const auto file = dir.path() / "patterns/patterns.json";
    const std::string before = read_file(file);

    // The JSON escape \n makes two input lines, {"a":1} and x, hence two entries. The grok step
    // carries its pattern inline, so there is no stored pattern to stamp.
    const auto inline_only = value(
        "preview_parse",
        R"({"request":{"rawInput":"{\"a\":1}\nx","pipeline":{"steps":[{"parser":"json","id":"j"},)"
        R"({"parser":"grok","id":"g","pattern":{"source":{"kind":"inline","pattern":"%{WORD:w}"}}}]}}})");
    EXPECT_EQ(inline_only.at("entries").as_array().size(), 2u);

    // The lone "(" is an unclosed group and does not compile. The step does name the saved
    // pattern, so stamping it before the rule had been checked would break the comparison below.
    const std::string bad_rule = answer(
        "preview_parse", R"({"request":{"rawInput":"x","pipeline":{"steps":[)" +
                             grok_step("a", id_of(saved)) +
                             R"(],"multilineRule":{"startPattern":"(","patternType":"regex"}}}})");
    EXPECT_EQ(bad_rule.rfind("error invalid multiline rule: ", 0), 0u) << bad_rule;

    // An empty pipeline is not a failed command: the message arrives in the errors array of a
    // normal reply.
    const auto no_steps =
        value("preview_parse", R"({"request":{"rawInput":"x","pipeline":{"steps":[]}}})");
    EXPECT_EQ(no_steps.at("errors"), boost::json::parse(R"(["Pipeline has no steps configured"])"));

    EXPECT_EQ(read_file(file), before);
    EXPECT_TRUE(value("list_pattern_summaries").at(0).at("lastUsedAt").is_null());
}

// The first step holds a well-formed id that no processor has, the second the saved logfmt
// processor. The lookup has to carry on past the first, leaving an unmatched trace for it, and
// "a=1" then parses to {"a":1} in the second.
TEST_F(ParsePreviews, DetailAndPipelinePreviewResolveProcessorsFromTheStore) {
    const auto p = value("save_processor", R"({"request":{"name":"kv","type":"logfmt"}})");
    const std::string gone = Uuid::random_v4().to_string();
    const std::string pipeline = R"({"id":")" + Uuid::random_v4().to_string() +
                                 R"(","name":"t","steps":[{"processorId":")" + gone +
                                 R"("},{"processorId":")" + id_of(p) + R"("}]})";

    const auto detail =
        value("get_parse_detail", R"({"request":{"rawLog":"a=1","pipeline":)" + pipeline + "}}");
    EXPECT_EQ(detail.at("parsed"), boost::json::parse(R"({"a":1})"));
    EXPECT_EQ(detail.at("matchedProcessorId"), p.at("id"));
    EXPECT_EQ(detail.at("stepTraces").as_array().size(), 2u);
    EXPECT_FALSE(detail.at("stepTraces").at(0).at("matched").as_bool());

    // The array form of the request reads like the object.
    const auto as_array = value("get_parse_detail", R"({"request":["a=1",)" + pipeline + "]}");
    EXPECT_EQ(as_array.at("parsed"), detail.at("parsed"));

    const auto preview = value(
        "preview_pipeline", R"({"request":{"rawInput":"a=1\nb=2","pipeline":)" + pipeline + "}}");
    EXPECT_EQ(preview.at("entries").as_array().size(), 2u);
    EXPECT_TRUE(preview.at("error").is_null());

    // The same uncompilable rule goes to both commands. preview_pipeline answers with its error
    // field set and no entries, while get_parse_detail fails as a command.
    const std::string with_bad_rule =
        R"({"id":")" + Uuid::random_v4().to_string() + R"(","steps":[{"processorId":")" + id_of(p) +
        R"("}],"multilineRule":{"startPattern":"(","patternType":"regex"}})";
    const auto reported = value("preview_pipeline",
                                R"({"request":{"rawInput":"x","pipeline":)" + with_bad_rule + "}}");
    EXPECT_FALSE(reported.at("error").is_null());
    EXPECT_TRUE(reported.at("entries").as_array().empty());
    EXPECT_EQ(
        answer("get_parse_detail", R"({"request":{"rawLog":"x","pipeline":)" + with_bad_rule + "}}")
            .rfind("error invalid multiline rule: ", 0),
        0u);

    // "nope" is not a UUID, so this is an argument error for the whole request, unlike the unknown
    // but well-formed id above, which only leaves its step unmatched.
    const std::string bad_step =
        answer("get_parse_detail", R"({"request":{"rawLog":"x","pipeline":{"id":")" +
                                       Uuid::random_v4().to_string() +
                                       R"(","steps":[{"processorId":"nope"}]}}})");
    EXPECT_EQ(bad_step.rfind("error invalid args `request` for command `get_parse_detail`: ", 0),
              0u)
        << bad_step;
}

// Where each command answers with what the line parsed to.
enum class ParsedAt { FirstLine, FirstEntry, Detail };

// Returns a reference into the answer, so the caller must keep that value in a variable for as
// long as the result is used.
const boost::json::value& parsed_of(const boost::json::value& answer, ParsedAt at) {
    switch (at) {
        case ParsedAt::FirstLine:
            return answer.at(0).at("parsed");
        case ParsedAt::FirstEntry:
            return answer.at("entries").at(0).at("parsed");
        // Detail leaves the switch and takes the final return, which also gives the function a
        // return on every path.
        case ParsedAt::Detail:
            break;
    }
    return answer.at("parsed");
}

// A line nested as deep as the readers accept comes back whole from every
// command that parses sample lines; one level deeper, that line alone is
// left unparsed and the command still answers.
TEST_F(ParsePreviews, LinesNestedUpToTheReadersLimitComeBackWholeFromEveryPreview) {
    const auto p = value("save_processor", R"({"request":{"name":"j","type":"json"}})");
    const std::string pipeline = R"({"id":")" + Uuid::random_v4().to_string() +
                                 R"(","name":"t","steps":[{"processorId":")" + id_of(p) + R"("}]})";
    // 128 is the deepest nesting expected back whole and 129 the first refused.
    for (const std::size_t depth : {31, 32, 127, 128, 129}) {
        std::string line = "1";
        // Each round wraps the text in one more object: a depth of 2 gives {"a":{"a":1}}.
        for (std::size_t i = 0; i < depth; ++i)
            line = R"({"a":)" + line + "}";
        // Serializing the line as a JSON string escapes its quotes, so it can be placed in the
        // request as a value.
        const std::string quoted = boost::json::serialize(boost::json::value(line));
        struct Case {
            const char* command;
            std::string args;
            ParsedAt at;
        };
        const Case cases[] = {
            {"test_processor_config", R"({"processorType":"json","testInput":)" + quoted + "}",
             ParsedAt::FirstLine},
            {"preview_parse",
             R"({"request":{"rawInput":)" + quoted +
                 R"(,"pipeline":{"steps":[{"parser":"json","id":"j"}]}}})",
             ParsedAt::FirstEntry},
            {"get_parse_detail",
             R"({"request":{"rawLog":)" + quoted + R"(,"pipeline":)" + pipeline + "}}",
             ParsedAt::Detail},
            {"preview_pipeline",
             R"({"request":{"rawInput":)" + quoted + R"(,"pipeline":)" + pipeline + "}}",
             ParsedAt::FirstEntry},
        };
        for (const auto& c : cases) {
            const auto r = call(c.command, c.args);
            ASSERT_TRUE(r) << c.command << " at depth " << depth << ": " << r.error();
            // Must outlive `parsed`, which points into it. The name hides the fixture's answer()
            // for the rest of this block.
            const auto answer = r->to_value();
            const auto& parsed = parsed_of(answer, c.at);
            // Comparing serialized text avoids parsing the expected line, which would bring in a
            // parser's own depth limit. The line has no spaces and one key per object, so the two
            // texts can be equal.
            if (depth <= 128)
                EXPECT_EQ(boost::json::serialize(parsed), line)
                    << c.command << " at depth " << depth;
            else
                EXPECT_TRUE(parsed.is_null()) << c.command << " at depth " << depth;
        }
    }
}

}  // namespace
}  // namespace tarnwick::testing
