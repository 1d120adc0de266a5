/*
 * Checks how lines are matched against parsers, how the best stored processor or pipeline is
 * chosen, and when a proposed parser is accepted. It all rests on one question, whether a parser
 * accepts a line; the share of accepted samples becomes a whole percentage, and half is not
 * enough. Small builders supply processors, pipelines and twenty sample lines with a chosen number
 * of matches, so the expected rates can be worked out by hand.
 */
#include <gtest/gtest.h>

#include "commands/auto_detect_match.hpp"

namespace tarnwick::commands::auto_detect {
namespace {

using log_parser::GrokConfig;
using log_parser::JsonConfig;
using log_parser::LogfmtConfig;
using log_parser::LogProcessor;
using log_parser::PipelineTemplate;
using log_parser::ProcessorConfig;
using log_parser::RegexConfig;

struct AcceptCase {
    const char* label;
    ProcessorConfig config;
    const char* line;
    bool accepted;
};

// JSON must fill the whole line apart from white space around it, while a regex or a logfmt pair
// may sit anywhere in it. For example "b+c" finds "bbbc" inside "aaabbbcdd". A pattern that does
// not compile counts as no match here instead of an error. Logfmt needs text directly on both
// sides of the equals sign, so "key= value" is refused.
TEST(ProcessorMatch, EachKindAcceptsItsLines) {
    const AcceptCase cases[] = {
        {"json object", JsonConfig{}, R"({"a":1})", true},
        {"json number alone", JsonConfig{}, "42", true},
        {"json true alone", JsonConfig{}, "true", true},
        {"json quoted string", JsonConfig{}, R"("text")", true},
        {"json with white space around", JsonConfig{}, "  [1, 2]  ", true},
        {"json object then text", JsonConfig{}, R"({"a":1} tail)", false},
        {"json address-like text", JsonConfig{}, "127.0.0.1 - -", false},
        {"grok match", GrokConfig{"%{IP:ip} %{WORD:verb}", {}}, "10.0.0.1 GET", true},
        {"grok with its own definition", GrokConfig{"%{VERB:v}", {{"VERB", "GET|POST"}}}, "POST /",
         true},
        {"grok without match", GrokConfig{"%{IP:ip}", {}}, "no address", false},
        {"grok that does not compile", GrokConfig{"%{NOPE_NOT_DEFINED:x}", {}}, "anything", false},
        {"regex searched anywhere", RegexConfig{"b+c"}, "aaabbbcdd", true},
        {"regex anchors apply", RegexConfig{"^b"}, "ab", false},
        {"regex named group form", RegexConfig{"(?<n>\\d+)"}, "x12", true},
        {"regex that does not compile", RegexConfig{"(unclosed"}, "(unclosed", false},
        {"logfmt pair", LogfmtConfig{}, "level=info msg=ok", true},
        {"logfmt token at the end of prose", LogfmtConfig{}, "the request finished id=5", true},
        {"logfmt quoted value", LogfmtConfig{}, R"(msg="a b")", true},
        {"logfmt non-ASCII key", LogfmtConfig{}, "größe=3", true},
        {"no equals sign", LogfmtConfig{}, "plain words only", false},
        {"equals without value", LogfmtConfig{}, "key= value", false},
        {"equals without key", LogfmtConfig{}, " =value", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(test_processor_match(c.line, c.config), c.accepted) << c.label;
}

// The number becomes the last two digits of the id, so 7 gives an id ending in 07. It must stay
// between 0 and 99 for the id to keep its length, and be unique within a test, since steps find
// processors by id.
LogProcessor processor(std::string name, ProcessorConfig config, int n) {
    LogProcessor p;
    p.id = *Uuid::parse("00000000-0000-0000-0000-0000000000" + std::string(n < 10 ? "0" : "") +
                        std::to_string(n));
    p.name = std::move(name);
    p.config = std::move(config);
    return p;
}

// Ids start with 1 here and with 0 in processor(), so the same number can be used for both without
// a clash. The processors are referred to by id and need not exist.
PipelineTemplate pipeline(std::string name, std::vector<Uuid> processors, int n) {
    PipelineTemplate t;
    t.id = *Uuid::parse("10000000-0000-0000-0000-0000000000" + std::string(n < 10 ? "0" : "") +
                        std::to_string(n));
    t.name = std::move(name);
    for (const auto& id : processors)
        t.steps.push_back({id, true, std::nullopt, std::nullopt, std::nullopt});
    return t;
}

// Twenty samples, the first `matching` of which hold "key=value".
std::vector<std::string> samples(std::size_t matching) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < 20; ++i)
        out.push_back(i < matching ? "k=" + std::to_string(i) : "line " + std::to_string(i));
    return out;
}

// 11 of 20 is exactly 55, while 2 of 3 is 66.67 and becomes 66. No samples at all gives 0 instead
// of a division by zero. Through the search, 10 of 20 is refused and 11 of 20 accepted.
TEST(ProcessorMatch, RatesRoundDownAndHalfIsNotEnough) {
    EXPECT_EQ(match_rate(11, 20), 55u);
    EXPECT_EQ(match_rate(1, 3), 33u);
    EXPECT_EQ(match_rate(2, 3), 66u);
    EXPECT_EQ(match_rate(0, 0), 0u);
    const std::vector<LogProcessor> logfmt{processor("L", LogfmtConfig{}, 1)};
    EXPECT_FALSE(try_existing_processors(samples(10), logfmt));
    const auto eleven = try_existing_processors(samples(11), logfmt);
    ASSERT_TRUE(eleven);
    EXPECT_EQ(eleven->match_rate, 55u);
    EXPECT_FALSE(try_existing_processors({}, logfmt));
}

// With the lines k=0 to k=19, "k=1" is found in k=1 and in k=10 to k=19, which makes 11. That
// would qualify by itself but loses to 100, and of the two full matches the earlier one is kept.
TEST(ProcessorMatch, TheFirstBestCandidateWins) {
    const auto lines = samples(20);
    const std::vector<LogProcessor> processors{
        processor("partial", RegexConfig{"k=1"}, 1),           // 11 of 20: 55
        processor("first full", LogfmtConfig{}, 2),            // 100
        processor("second full", RegexConfig{"^k=\\d+$"}, 3),  // 100, later
        processor("none", JsonConfig{}, 4),
    };
    const auto best = try_existing_processors(lines, processors);
    ASSERT_TRUE(best);
    EXPECT_EQ(best->processor_name, "first full");
    EXPECT_EQ(best->match_rate, 100u);
}

TEST(PipelineMatch, TemplatesQualifyThroughAnyStepOfAStoredProcessor) {
    const auto lines = samples(20);
    const auto json = processor("Json", JsonConfig{}, 1);
    const auto logfmt = processor("Logfmt", LogfmtConfig{}, 2);
    const Uuid gone = *Uuid::parse("00000000-0000-0000-0000-000000000099");
    const std::vector<LogProcessor> processors{json, logfmt};

    // Three ways to find nothing: the step names a processor that is not in the list, there are no
    // pipelines, or there are no processors to resolve the step with.
    EXPECT_FALSE(try_existing_pipelines(lines, {pipeline("orphan", {gone}, 1)}, processors));
    EXPECT_FALSE(try_existing_pipelines(lines, {}, processors));
    EXPECT_FALSE(try_existing_pipelines(lines, {pipeline("p", {logfmt.id}, 1)}, {}));

    // The Json step accepts none of the samples and the Logfmt step all of them. One fitting step
    // is enough whatever its position, and the result names the processor that fitted.
    const auto two_steps =
        try_existing_pipelines(lines, {pipeline("two", {json.id, logfmt.id}, 1)}, processors);
    ASSERT_TRUE(two_steps);
    EXPECT_EQ(two_steps->pipeline_name, "two");
    EXPECT_EQ(two_steps->processor_name, "Logfmt");

    const auto first = try_existing_pipelines(
        lines, {pipeline("A", {logfmt.id}, 1), pipeline("B", {logfmt.id}, 2)}, processors);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pipeline_name, "A");
    // Built again just for its id, which depends on the number alone and not on the steps.
    EXPECT_EQ(first->pipeline_id, pipeline("A", {}, 1).id);
}

// Unlike plain matching, this check tells a pattern that does not compile from one that fits too
// few samples, since the error text is passed on. Ten of twenty is refused here too, the same
// limit as for stored processors.
TEST(ProposalCheck, AProposalMustCompileAndParseMostSamples) {
    const auto lines = samples(20);
    EXPECT_TRUE(check_proposal(lines, LogfmtConfig{}));
    EXPECT_EQ(check_proposal(lines, JsonConfig{}).error(),
              "the proposed format parses 0 of 20 samples");
    EXPECT_EQ(check_proposal(samples(10), RegexConfig{"k="}).error(),
              "the proposed format parses 10 of 20 samples");
    EXPECT_EQ(check_proposal(lines, RegexConfig{"(x"}).error(),
              "the proposed pattern does not compile: missing ): (x");
    const auto grok = check_proposal(lines, GrokConfig{"%{NOT_A_PATTERN:x}", {}});
    ASSERT_FALSE(grok);
    // Compared by prefix, because the rest of the message comes from compiling the grok pattern.
    EXPECT_EQ(grok.error().rfind("the proposed pattern does not compile: grok pattern compilation "
                                 "failed: ",
                                 0),
              0u)
        << grok.error();
}

}  // namespace
}  // namespace tarnwick::commands::auto_detect
