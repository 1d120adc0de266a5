/*
 * Checks the prompt texts built for detecting a log format and for refining a pattern that fails
 * on some lines. Each test fills a template from a request and looks for fragments that span a
 * heading, the inserted value and the line breaks around it, so spacing is tested along with
 * content. Placeholders inside inserted values show the order in which the values are filled in.
 */
#include <gtest/gtest.h>

#include "llm/prompts.hpp"

namespace tarnwick::llm {
namespace {

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

TEST(DetectionPrompt, FillsTheTemplateOfTheParserType) {
    // `rfind` with position 0 can find a match at the very start and nowhere else, so a result of
    // 0 means that the prompt begins with this sentence.
    const auto grok = build_detection_prompt({"a\nb", std::nullopt, RequestedParserType::Grok});
    EXPECT_EQ(
        grok.rfind("Analyze these log samples and generate a Grok pattern to parse them.\n", 0),
        0u);
    EXPECT_TRUE(contains(grok, "RAW LOG INPUT:\na\nb\n\nMULTILINE LOG DETECTION:"));
    EXPECT_TRUE(contains(grok, "GROK PATTERN GUIDELINES:"));
    EXPECT_TRUE(contains(grok, "\"type\": \"grok\""));
    // No placeholder may be left over, even when the request has no hint.
    EXPECT_FALSE(contains(grok, "{hint_text}"));
    EXPECT_FALSE(contains(grok, "{samples_text}"));

    const auto regex = build_detection_prompt({"", std::nullopt, RequestedParserType::Regex});
    EXPECT_EQ(
        regex.rfind("Analyze these log samples and generate a Regex pattern with named capture "
                    "groups to parse them.\n",
                    0),
        0u);
    // Empty samples leave an empty line under the heading, hence three line feeds in a row.
    EXPECT_TRUE(contains(regex, "RAW LOG INPUT:\n\n\nMULTILINE"));
    EXPECT_TRUE(contains(regex, "REGEX PATTERN GUIDELINES:"));
    EXPECT_TRUE(contains(regex, "(?P<field_name>pattern)"));
}

TEST(DetectionPrompt, AHintStandsOnItsOwnLineAndIsFilledToo) {
    // An empty hint is not the same as none: its label is still written, with the space after the
    // colon.
    const auto empty_hint = build_detection_prompt({"x", std::string(), RequestedParserType::Grok});
    EXPECT_TRUE(contains(empty_hint, "to parse them.\nFormat hint: \n\nRAW LOG INPUT:"));
    // The hint goes in before the samples, so a `{samples_text}` inside it is replaced by `LINE`
    // as well.
    const auto hint = build_detection_prompt(
        {"LINE", std::string("like {samples_text}"), RequestedParserType::Grok});
    EXPECT_TRUE(contains(hint, "Format hint: like LINE\n"));
}

TEST(RefinePrompt, ListsTheLinesAndNamesTheParserTwice) {
    PatternRefineRequest request{
        {}, {"bad 1", "bad 2"}, "%{WORD:w}", "no match", RequestedParserType::Regex};
    const auto prompt = build_refine_prompt(request);
    EXPECT_EQ(
        prompt.rfind("The following regex pattern matches SOME log lines but FAILS on others.", 0),
        0u);
    EXPECT_TRUE(contains(prompt, "CURRENT PATTERN:\n%{WORD:w}\n"));
    EXPECT_TRUE(contains(prompt, "ERROR MESSAGE:\nno match\n"));
    // An empty list of matching lines is spelled out as `(none)`, whereas an empty list of failing
    // lines, checked further down, leaves a blank line.
    EXPECT_TRUE(contains(prompt, "(the new pattern MUST still match these):\n(none)\n"));
    EXPECT_TRUE(contains(prompt, "to match these too):\nbad 1\nbad 2\n"));
    EXPECT_TRUE(contains(prompt, "\"type\": \"regex\""));

    PatternRefineRequest none_failing{
        {"ok"}, {}, "p", "see {successful}", RequestedParserType::Grok};
    const auto second = build_refine_prompt(none_failing);
    EXPECT_TRUE(contains(second, "to match these too):\n\n"));
    // The error message is filled in before the matching lines, so `{successful}` in it becomes
    // `ok`.
    EXPECT_TRUE(contains(second, "ERROR MESSAGE:\nsee ok\n"));
}

}  // namespace
}  // namespace tarnwick::llm
