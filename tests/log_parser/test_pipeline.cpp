/*
 * Checks how raw log text becomes fields, from cutting it into entries, through limiting the input
 * of a step, to running the steps of a pipeline. Small builders make rules, processors and steps,
 * and two renderers turn results into single strings, so that a table row can hold its whole
 * expected outcome. The last test ties the parts together: text is grouped, the first entry goes
 * through the steps in order, and each matching step adds to the fields that later steps can read.
 * Steps find their processor by id in a map, so a processor has to be entered there before the
 * pipeline runs.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "log_parser/pipeline.hpp"
#include "util/json_writer.hpp"

using namespace tarnwick;
using namespace tarnwick::log_parser;
using namespace tarnwick::log_parser::pipeline;

namespace {

// Brackets make entry boundaries and kept whitespace visible: entries "a" and "\nb" give
// "[a][\nb]". An empty list gives the empty string, and a failure gives text that starts with
// "error: ", so success and failure share one expected column.
std::string joined(const ParseResult<std::vector<std::string>>& r) {
    if (!r)
        return "error: " + r.error().message();
    std::string out;
    for (const auto& e : *r)
        out += "[" + e + "]";
    return out;
}

// The type defaults to Regex here, so a row with a Grok pattern has to name its type.
MultilineRule rule(std::string pattern, MultilinePatternType type = MultilinePatternType::Regex) {
    MultilineRule r;
    r.start_pattern = std::move(pattern);
    r.pattern_type = type;
    return r;
}

LogProcessor make_processor(std::string name, ProcessorConfig config) {
    LogProcessor p;
    p.id = Uuid::random_v4();
    p.name = std::move(name);
    p.config = std::move(config);
    return p;
}

// Sets the stop flag explicitly, so a row that chains steps has to pass false; with the default,
// the first match ends the run.
LogPipelineStep step(const LogProcessor& p, bool stop = true) {
    LogPipelineStep s;
    s.processor_id = p.id;
    s.stop_on_success = stop;
    return s;
}

// The unparsed check has to come first, because the processor name and format are dereferenced
// without a further test. Fields may be absent even on a match, and then read as "no fields".
std::string describe(const IngestionResult& r) {
    if (r.unparsed)
        return "unparsed";
    return *r.processor_name + " " + *r.format + " " +
           (r.fields ? json::to_text(*r.fields) : std::string("no fields"));
}

}  // namespace

TEST(GroupEntries, SplitsAndGroupsLines) {
    struct Case {
        const char* label;
        std::string text;
        std::optional<MultilineRule> rule;
        const char* result;
    };
    // Without a rule each non-blank line is an entry: a "\r" before the line break goes, but a
    // lone "\r" inside a line stays. With a rule, lines before the first match form an entry of
    // their own, and blank lines inside an entry are kept, so "START 1", "cont" and an empty line
    // join to "START 1\ncont\n". Leading empty lines are dropped unless the rule matches them, as
    // "^$" does.
    const Case cases[] = {
        {"no rule drops blank lines", "a\r\n\r\n  \nb", std::nullopt, "[a][b]"},
        {"no rule keeps lines untrimmed", " a \rb\n", std::nullopt, "[ a \rb]"},
        {"empty text", "", std::nullopt, ""},
        {"regex rule", "x\n  \nSTART 1\ncont\n\nSTART 2", rule("^START"),
         "[x\n  ][START 1\ncont\n][START 2]"},
        {"leading empty lines dropped", "\n\ncont", rule("NEVER_MATCHES_ANYTHING"), "[cont]"},
        {"empty line that matches opens an entry", "a\n\nb", rule("^$"), "[a][\nb]"},
        {"grok rule", "2024-01-15T10:00:00Z one\n  more\n2024-01-15T10:00:01Z two",
         rule("^%{TIMESTAMP_ISO8601}", MultilinePatternType::Grok),
         "[2024-01-15T10:00:00Z one\n  more][2024-01-15T10:00:01Z two]"},
        {"regex rule that does not compile", "a", rule("("),
         "error: invalid multiline rule: regex: missing ): ("},
        {"grok rule without the user's packs", "a",
         rule("%{MYPACKNAME}", MultilinePatternType::Grok),
         "error: invalid multiline rule: grok: The given pattern definition name \"MYPACKNAME\" "
         "could not be found in the definition map"},
        {"grok rule takes no inline definitions", "a",
         rule("MYNUM \\d+", MultilinePatternType::Grok), "[a]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(joined(group_entries(c.text, c.rule)), c.result) << c.label;
}

TEST(ApplyLimit, CutsAtCharacterBoundaries) {
    // Five characters but six bytes, as the accented letter takes bytes 2 and 3. The "l" after
    // \xA9 is no hex digit, so the escape ends where it should.
    const std::string text = "h\xC3\xA9llo";
    struct Case {
        std::optional<std::uint64_t> limit;
        std::string result;
        Cut cut;
    };
    // Limit 2 would split the two-byte letter, so the cut moves back to "h"; limit 3 just fits it.
    // A limit equal to the length, 6, counts as no cut, while 0 is a real limit that leaves
    // nothing.
    const Case cases[] = {
        {2, "h", Cut::Yes}, {3, "h\xC3\xA9", Cut::Yes},
        {6, text, Cut::No}, {std::nullopt, text, Cut::No},
        {0, "", Cut::Yes},  {100, text, Cut::No},
    };
    for (const auto& c : cases) {
        auto r = apply_limit(text, c.limit);
        // 999 only labels the row without a limit in a failure message.
        EXPECT_EQ(r.text, c.result) << c.limit.value_or(999);
        EXPECT_EQ(r.cut, c.cut) << c.limit.value_or(999);
    }
    // When the first character does not fit, the result is empty rather than half a character.
    EXPECT_EQ(apply_limit("\xC3\xA9", 1).text, "");
}

TEST(EnsureTimestampField, CompletesFromDateAndTime) {
    struct Case {
        const char* label;
        const char* input;
        const char* result;
    };
    // Spaces around the date and time are left out of the joined value but stay in the source
    // fields. An existing "ts" or "@timestamp" blocks the addition whatever its type, as the
    // numbers 5 and 1 show. Expected keys stand in sorted order, which is why "@timestamp" moves
    // to the front.
    const Case cases[] = {
        {"date and time", R"({"date":" 2024-01-02","time":"10:00:00"})",
         R"({"date":" 2024-01-02","time":"10:00:00","timestamp":"2024-01-02T10:00:00"})"},
        {"not validated", R"({"date":"2024-01-02 ","time":" 10:00"})",
         R"({"date":"2024-01-02 ","time":" 10:00","timestamp":"2024-01-02T10:00"})"},
        {"ts present", R"({"date":"d","time":"t","ts":5})", R"({"date":"d","time":"t","ts":5})"},
        {"@timestamp present", R"({"date":"d","time":"t","@timestamp":1})",
         R"({"@timestamp":1,"date":"d","time":"t"})"},
        {"time not a string", R"({"date":"d","time":7})", R"({"date":"d","time":7})"},
        {"only a date", R"({"date":"d"})", R"({"date":"d"})"},
        {"not an object", R"(["date","time"])", R"(["date","time"])"},
    };
    for (const auto& c : cases) {
        boost::json::value v = boost::json::parse(c.input);
        ensure_timestamp_field(v);
        EXPECT_EQ(json::to_text(v), c.result) << c.label;
    }
}

TEST(ParseForIngestion, HandsFieldsFromStepToStep) {
    const auto json_p = make_processor("json", JsonConfig{});
    const auto first = make_processor("first", LogfmtConfig{});
    // Unanchored and tied to the digit 2, so in "a=1 b=1 xb=2" it skips "b=1" and matches inside
    // "xb=2". It captures the string "2", which replaces the number 1 that logfmt stored under
    // "b".
    const auto second = make_processor("second", RegexConfig{R"(b=(?P<b>2))"});
    const auto grok_p =
        make_processor("grok", GrokConfig{"%{WORD:level} %{GREEDYDATA:content}", {}});
    const auto level = make_processor("level", GrokConfig{"level=%{WORD:level}", {}});
    const auto array_p = make_processor("array", JsonConfig{});
    const auto bad = make_processor("bad", GrokConfig{"%{NOPE}", {}});
    ProcessorMap all;
    for (const auto* p : {&json_p, &first, &second, &grok_p, &level, &array_p, &bad})
        all.emplace(p->id, *p);

    // Each variation below starts from a plain step and changes only what its row is about. The
    // copy keep_content has to be taken after from_content is complete, since it differs only in
    // the replace flag.
    LogPipelineStep from_message = step(json_p);
    from_message.input_from_field = "message";
    LogPipelineStep from_content = step(level);
    from_content.input_from_field = "content";
    from_content.replace_input_field = true;
    LogPipelineStep keep_content = from_content;
    keep_content.replace_input_field = false;
    LogPipelineStep limited = step(json_p);
    // Seven bytes is the exact length of {"a":1}, so the second object in that row's text is cut
    // off and the rest is valid JSON.
    limited.preview_limit_bytes = 7;
    LogPipelineStep number_field = step(first);
    number_field.input_from_field = "n";
    number_field.stop_on_success = false;
    LogPipelineStep missing = step(json_p);
    // A fresh id that is not entered in the map, so the lookup for this step fails.
    missing.processor_id = Uuid::random_v4();

    struct Case {
        const char* label;
        std::vector<LogPipelineStep> steps;
        std::optional<MultilineRule> rule;
        std::string raw;
        const char* result;
    };
    // A step that cannot run or does not match is passed over, and the result names the last step
    // that matched. In the "n=42" row the number is handed on as the text "42", which logfmt reads
    // as a key without a value, hence "42":true. A rule that does not compile leaves the raw text
    // whole, so both lines are parsed, whereas no rule means that only the first non-blank line
    // is.
    const Case cases[] = {
        {"no steps", {}, std::nullopt, R"({"a":1})", "unparsed"},
        {"input field not there yet",
         {from_message, step(json_p)},
         std::nullopt,
         R"({"a":1})",
         R"(json json {"a":1})"},
        {"later steps overwrite keys",
         {step(first, false), step(second, false)},
         std::nullopt,
         "a=1 b=1 xb=2",
         R"(second regex {"a":1,"b":"2","xb":2})"},
        {"replace input field",
         {step(grok_p, false), from_content},
         std::nullopt,
         "INFO level=warn",
         R"(level grok {"content":{"level":"warn"},"level":"warn"})"},
        {"keep input field",
         {step(grok_p, false), keep_content},
         std::nullopt,
         "INFO level=warn",
         R"(level grok {"content":"level=warn","level":"warn"})"},
        {"stop on success",
         {step(first), step(second)},
         std::nullopt,
         "a=1 b=2",
         R"(first logfmt {"a":1,"b":2})"},
        {"array adds no fields", {step(array_p)}, std::nullopt, "[1,2]", "array json no fields"},
        {"missing processor", {missing}, std::nullopt, "a=1", "unparsed"},
        {"failing processor passed over",
         {step(bad), step(first)},
         std::nullopt,
         "a=1",
         R"(first logfmt {"a":1})"},
        {"limit cuts the input",
         {limited},
         std::nullopt,
         R"({"a":1} {"b":2})",
         R"(json json {"a":1})"},
        {"non-string field as compact json",
         {step(first, false), number_field},
         std::nullopt,
         "n=42",
         R"(first logfmt {"42":true,"n":42})"},
        {"only the first group is parsed",
         {step(first)},
         rule("^a="),
         "a=1\na=2\na=3",
         R"(first logfmt {"a":1})"},
        {"rule that does not compile keeps the raw text",
         {step(first)},
         rule("("),
         "a=1\nb=2",
         R"(first logfmt {"a":1,"b":2})"},
        {"no rule parses the first line",
         {step(first)},
         std::nullopt,
         "\n a=1\nb=2",
         R"(first logfmt {"a":1})"},
        {"time stamp completed per step",
         {step(first)},
         std::nullopt,
         "date=2024-01-02 time=10:00",
         R"(first logfmt {"date":"2024-01-02","time":"10:00","timestamp":"2024-01-02T10:00"})"},
    };
    for (const auto& c : cases) {
        LogPipeline p;
        p.id = Uuid::random_v4();
        p.steps = c.steps;
        p.multiline_rule = c.rule;
        EXPECT_EQ(describe(parse_for_ingestion(c.raw, p, all)), c.result) << c.label;
    }

    LogPipeline p;
    p.steps = {step(json_p)};
    // The same pipeline is run with an empty map and then with the full one, so only the lookup
    // can explain the different outcomes.
    EXPECT_TRUE(parse_for_ingestion("{}", p, {}).unparsed);
    const auto r = parse_for_ingestion("{}", p, all);
    EXPECT_EQ(r.processor_id, json_p.id);
    // An empty object still counts as a match and names its processor, but the fields are left
    // unset.
    EXPECT_FALSE(r.fields);
}
