/*
 * Checks the two traced runs of a pipeline, the detailed parse of one entry and the preview of all
 * entries, by comparing their whole JSON responses. Builders write pipelines as JSON text, which
 * is read into a record, run against a fixed set of processors and written out again with the
 * durations zeroed. A matching builder writes the expected trace of each step, so tables only
 * state what differs. The tests also pin where the two runs part ways, namely on limits,
 * non-object fields and rules that fail to compile. A final test covers the built-in wrapper
 * presets.
 */
#include <gtest/gtest.h>

#include "log_parser/pipeline_trace.hpp"
#include "log_parser/wrapper_preset.hpp"
#include "outcome_text.hpp"

using namespace tarnwick;
using namespace tarnwick::log_parser;
using namespace tarnwick::log_parser::pipeline;

namespace {

// Measured times differ from run to run, so they are set to 0 in the text before comparing; the
// expected strings therefore contain 0 for each duration.
template <class T>
std::string without_durations(const T& r) {
    return tarnwick::log_parser::testing::zero_durations(json::write_text(r));
}

LogProcessor processor(const char* id, const char* name, ProcessorConfig config) {
    LogProcessor p;
    // Dereferences the parse result unchecked, so the id has to be a well-formed UUID.
    p.id = *Uuid::parse(id);
    p.name = name;
    p.config = std::move(config);
    return p;
}

// Fixed ids instead of random ones, because they appear literally in the pipelines and in the
// expected responses.
const char* const kGrok = "00000000-0000-0000-0000-00000000000a";
const char* const kJson = "00000000-0000-0000-0000-00000000000b";
const char* const kLogfmt = "00000000-0000-0000-0000-00000000000c";
const char* const kArray = "00000000-0000-0000-0000-00000000000d";
const char* const kMissing = "00000000-0000-0000-0000-0000000000ff";
const char* const kBadRegex = "00000000-0000-0000-0000-00000000000e";

// Leaves out kMissing on purpose, so that a step with that id exercises the failed lookup. The
// "bad" processor is entered although its regex has an unclosed group: it is found, and fails only
// when its step runs.
ProcessorMap processors() {
    ProcessorMap m;
    for (auto p :
         {processor(kGrok, "grok", GrokConfig{"%{WORD:level} %{GREEDYDATA:content}", {}}),
          processor(kJson, "json", JsonConfig{}), processor(kLogfmt, "logfmt", LogfmtConfig{}),
          processor(kArray, "array", GrokConfig{"^%{INT:n}", {}}),
          processor(kBadRegex, "bad", RegexConfig{"("})})
        m.emplace(p.id, p);
    return m;
}

// The extra text is pasted in before the closing brace, so it has to start with a comma, as in
// ,"stopOnSuccess":false. Without it the step stops on success by default.
std::string step(const char* id, const char* extra = "") {
    return std::string(R"({"processorId":")") + id + "\"" + extra + "}";
}

// The rule is JSON text too, not a pattern: "null" means no rule, and a positional array such as
// ["(","regex"] gives one. The type has to be spelled out there because a rule defaults to grok.
std::string pipeline_json(const std::vector<std::string>& steps, const char* rule = "null") {
    std::string out = R"({"id":"00000000-0000-0000-0000-000000000001","steps":[)";
    for (std::size_t i = 0; i < steps.size(); ++i)
        out += (i ? "," : "") + steps[i];
    return out + R"(],"multilineRule":)" + rule + "}";
}

// A failed run has no response, so its message takes the place of the JSON. The pipeline text is
// dereferenced without a check and has to be readable.
std::string detail(const std::string& raw, const std::string& pipeline) {
    ParseDetailRequest request{raw, *json::read_text<LogPipeline>(pipeline)};
    auto r = execute_parse_detail(request, processors());
    return r ? without_durations(*r) : "error: " + r.error().message();
}

// Needs no error branch, since this run reports a failure inside its response, in the "error" key.
std::string preview(const std::string& raw, const std::string& pipeline) {
    PipelinePreviewRequest request{raw, *json::read_text<LogPipeline>(pipeline)};
    return without_durations(execute_pipeline_preview(request, processors()));
}

// Null pointers become JSON null. The fields argument is pasted in as raw JSON, while error, from
// and input are put in quotes without escaping, so a caller has to pass quotes already escaped:
// the input {"a":1} is given as {\"a\":1}.
std::string trace(const char* id, const char* name, const char* type, bool matched,
                  const char* fields, const char* error, const char* from, const char* input) {
    const auto text = [](const char* s) {
        return s ? "\"" + std::string(s) + "\"" : std::string("null");
    };
    return std::string(R"({"processorId":")") + id + R"(","processorName":")" + name +
           R"(","processorType":")" + type + R"(","matched":)" + (matched ? "true" : "false") +
           R"(,"parsedFields":)" + (fields ? fields : "null") + R"(,"error":)" + text(error) +
           R"(,"durationMs":0,"inputFromField":)" + text(from) + R"(,"input":)" + text(input) + "}";
}

}  // namespace

TEST(ParseDetail, TracesEveryStepReached) {
    // The expected message names the id, as there is no processor to take a name from; the trace
    // itself shows "Unknown" and "unknown".
    const std::string missing = "Processor " + std::string(kMissing) + " not found";
    struct Case {
        const char* label;
        std::string raw;
        std::string pipeline;
        std::string response;
    };
    // Each step reached leaves a trace, whether it matched or not, and "raw" keeps the full text
    // even when a step saw less. A failed lookup of the processor is reported ahead of a missing
    // input field. The value 42 is a match but no object, so it shows in its trace and adds
    // nothing to "parsed". With replacement, the parsed object is stored under "content" and its
    // keys are merged at the top as well, so "x" appears twice. In the limit row, 3 bytes would
    // split the two-byte letter, so the step sees "a=".
    const Case cases[] = {
        {"no steps", "a", pipeline_json({}),
         R"({"raw":"a","parsed":null,"matchedProcessorId":null,"matchedProcessorName":null,"stepTraces":[],"totalDurationMs":0})"},
        {"missing processor, then a match", R"({"a":1})",
         pipeline_json({step(kMissing), step(kJson)}),
         R"({"raw":"{\"a\":1}","parsed":{"a":1},"matchedProcessorId":")" + std::string(kJson) +
             R"(","matchedProcessorName":"json","stepTraces":[)" +
             trace(kMissing, "Unknown", "unknown", false, nullptr, missing.c_str(), nullptr,
                   nullptr) +
             "," +
             trace(kJson, "json", "json", true, R"({"a":1})", nullptr, nullptr, R"({\"a\":1})") +
             "]," + R"("totalDurationMs":0})"},
        {"missing input field", "a=1",
         pipeline_json({step(kJson, R"(,"inputFromField":"content")")}),
         R"({"raw":"a=1","parsed":null,"matchedProcessorId":null,"matchedProcessorName":null,"stepTraces":[)" +
             trace(kJson, "json", "json", false, nullptr,
                   "Input field 'content' not found in previous step output", "content", nullptr) +
             R"(],"totalDurationMs":0})"},
        {"missing processor wins over missing field", "a",
         pipeline_json({step(kMissing, R"(,"inputFromField":"content")")}),
         R"({"raw":"a","parsed":null,"matchedProcessorId":null,"matchedProcessorName":null,"stepTraces":[)" +
             trace(kMissing, "Unknown", "unknown", false, nullptr, missing.c_str(), "content",
                   nullptr) +
             R"(],"totalDurationMs":0})"},
        {"non-string field handed on as json", "content=42",
         pipeline_json({step(kLogfmt, R"(,"stopOnSuccess":false)"),
                        step(kJson, R"(,"inputFromField":"content")")}),
         R"({"raw":"content=42","parsed":{"content":42},"matchedProcessorId":")" +
             std::string(kJson) + R"(","matchedProcessorName":"json","stepTraces":[)" +
             trace(kLogfmt, "logfmt", "logfmt", true, R"({"content":42})", nullptr, nullptr,
                   "content=42") +
             "," + trace(kJson, "json", "json", true, "42", nullptr, "content", "42") +
             R"(],"totalDurationMs":0})"},
        {"replace input field", R"(INFO {"x":1})",
         pipeline_json({step(kGrok, R"(,"stopOnSuccess":false)"),
                        step(kJson, R"(,"inputFromField":"content","replaceInputField":true)")}),
         R"({"raw":"INFO {\"x\":1}","parsed":{"content":{"x":1},"level":"INFO","x":1},"matchedProcessorId":")" +
             std::string(kJson) + R"(","matchedProcessorName":"json","stepTraces":[)" +
             trace(kGrok, "grok", "grok", true, R"({"content":"{\"x\":1}","level":"INFO"})",
                   nullptr, nullptr, R"(INFO {\"x\":1})") +
             "," +
             trace(kJson, "json", "json", true, R"({"x":1})", nullptr, "content", R"({\"x\":1})") +
             R"(],"totalDurationMs":0})"},
        {"limit applied, at a character boundary", "a=\xC3\xA9",
         pipeline_json({step(kLogfmt, R"(,"previewLimitBytes":3)")}),
         R"({"raw":"a=)"
         "\xC3\xA9"
         R"(","parsed":{"a":""},"matchedProcessorId":")" +
             std::string(kLogfmt) + R"(","matchedProcessorName":"logfmt","stepTraces":[)" +
             trace(kLogfmt, "logfmt", "logfmt", true, R"({"a":""})", nullptr, nullptr, "a=") +
             R"(],"totalDurationMs":0})"},
        {"only the first line is traced", "a=1\nb=2\nc=3", pipeline_json({step(kLogfmt)}),
         R"({"raw":"a=1\nb=2\nc=3","parsed":{"a":1},"matchedProcessorId":")" +
             std::string(kLogfmt) + R"(","matchedProcessorName":"logfmt","stepTraces":[)" +
             trace(kLogfmt, "logfmt", "logfmt", true, R"({"a":1})", nullptr, nullptr, "a=1") +
             R"(],"totalDurationMs":0})"},
        {"blank text traced whole", "  ", pipeline_json({step(kJson)}),
         R"({"raw":"  ","parsed":null,"matchedProcessorId":null,"matchedProcessorName":null,"stepTraces":[)" +
             trace(kJson, "json", "json", false, nullptr, nullptr, nullptr, "  ") +
             R"(],"totalDurationMs":0})"},
        {"non-object fields give an empty object", "[1]", pipeline_json({step(kJson)}),
         R"({"raw":"[1]","parsed":{},"matchedProcessorId":")" + std::string(kJson) +
             R"(","matchedProcessorName":"json","stepTraces":[)" +
             trace(kJson, "json", "json", true, "[1]", nullptr, nullptr, "[1]") +
             R"(],"totalDurationMs":0})"},
        {"stop on success that does not match goes on", "a=1",
         pipeline_json({step(kJson), step(kLogfmt)}),
         R"({"raw":"a=1","parsed":{"a":1},"matchedProcessorId":")" + std::string(kLogfmt) +
             R"(","matchedProcessorName":"logfmt","stepTraces":[)" +
             trace(kJson, "json", "json", false, nullptr, nullptr, nullptr, "a=1") + "," +
             trace(kLogfmt, "logfmt", "logfmt", true, R"({"a":1})", nullptr, nullptr, "a=1") +
             R"(],"totalDurationMs":0})"},
        {"rule that does not compile", "a", pipeline_json({step(kJson)}, R"(["(","regex"])"),
         "error: invalid multiline rule: regex: missing ): ("},
    };
    // The rule that does not compile fails this run outright, whereas ingestion falls back to the
    // raw text.
    for (const auto& c : cases)
        EXPECT_EQ(detail(c.raw, c.pipeline), c.response) << c.label;
}

TEST(PipelinePreview, TracesEveryEntry) {
    struct Case {
        const char* label;
        std::string raw;
        std::string pipeline;
        std::string response;
    };
    // Here each non-blank line becomes an entry with its own result, and blank input gives an
    // empty list. The step limit of 3 is not applied: "a=12" yields 12, where a cut would have
    // given 1. For the input [1] the entry is matched but "parsed" stays null, while the detailed
    // run gives an empty object for the same text.
    const Case cases[] = {
        {"no steps", "a\nb", pipeline_json({}),
         R"({"entries":[{"raw":"a","parsed":null,"matched":false,"matchedProcessorName":null,"durationMs":0,"stepTraces":[]},)"
         R"({"raw":"b","parsed":null,"matched":false,"matchedProcessorName":null,"durationMs":0,"stepTraces":[]}],"totalDurationMs":0,"error":null})"},
        {"limit not applied", "a=12", pipeline_json({step(kLogfmt, R"(,"previewLimitBytes":3)")}),
         R"({"entries":[{"raw":"a=12","parsed":{"a":12},"matched":true,"matchedProcessorName":"logfmt","durationMs":0,"stepTraces":[)" +
             trace(kLogfmt, "logfmt", "logfmt", true, R"({"a":12})", nullptr, nullptr, "a=12") +
             R"(]}],"totalDurationMs":0,"error":null})"},
        {"non-object fields leave parsed null", "[1]", pipeline_json({step(kJson)}),
         R"({"entries":[{"raw":"[1]","parsed":null,"matched":true,"matchedProcessorName":"json","durationMs":0,"stepTraces":[)" +
             trace(kJson, "json", "json", true, "[1]", nullptr, nullptr, "[1]") +
             R"(]}],"totalDurationMs":0,"error":null})"},
        {"blank input", "  \n", pipeline_json({step(kJson)}),
         R"({"entries":[],"totalDurationMs":0,"error":null})"},
        {"rule that does not compile", "a", pipeline_json({step(kJson)}, R"(["(","regex"])"),
         R"({"entries":[],"totalDurationMs":0,"error":"invalid multiline rule: regex: missing ): ("})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(preview(c.raw, c.pipeline), c.response) << c.label;
}

// One pipeline goes through both runs, and the same trace text is expected from each, so a change
// to how a failing step is reported in one run alone makes this test fail.
TEST(PipelineTrace, BothRunsTraceStepsThatCannotRun) {
    const std::string missing = "Processor " + std::string(kMissing) + " not found";
    // Three steps fail in different ways before the last one matches. The first two get no input,
    // so theirs is null; the bad regex fails after its input was chosen, so its trace shows "a=1"
    // beside the error. Its message speaks of grok although the processor type is regex. None of
    // the failures changes what the logfmt step sees.
    const std::string traces =
        trace(kMissing, "Unknown", "unknown", false, nullptr, missing.c_str(), nullptr, nullptr) +
        "," +
        trace(kJson, "json", "json", false, nullptr,
              "Input field 'content' not found in previous step output", "content", nullptr) +
        "," +
        trace(kBadRegex, "bad", "regex", false, nullptr,
              "grok pattern compilation failed: missing ): (", nullptr, "a=1") +
        "," + trace(kLogfmt, "logfmt", "logfmt", true, R"({"a":1})", nullptr, nullptr, "a=1");
    const std::string p =
        pipeline_json({step(kMissing), step(kJson, R"(,"inputFromField":"content")"),
                       step(kBadRegex), step(kLogfmt)});
    EXPECT_EQ(detail("a=1", p), R"({"raw":"a=1","parsed":{"a":1},"matchedProcessorId":")" +
                                    std::string(kLogfmt) +
                                    R"(","matchedProcessorName":"logfmt","stepTraces":[)" + traces +
                                    R"(],"totalDurationMs":0})");
    EXPECT_EQ(
        preview("a=1", p),
        R"({"entries":[{"raw":"a=1","parsed":{"a":1},"matched":true,"matchedProcessorName":"logfmt","durationMs":0,"stepTraces":[)" +
            traces + R"(]}],"totalDurationMs":0,"error":null})");
}

TEST(PipelineTrace, MatchedOutcomesGetTheirTimeStampCompleted) {
    // None of the four processors carries fields without matching, so both
    // runs complete the time stamp of every outcome they can see.
    const std::string p = pipeline_json({step(kLogfmt)});
    // Only the completed stamp is looked for, as the rest of the response is covered by the tables
    // above. "d" and "t" are no real date or time, which shows that the values are joined without
    // being checked.
    EXPECT_NE(detail("date=d time=t", p).find(R"("timestamp":"dTt")"), std::string::npos);
    EXPECT_NE(preview("date=d time=t", p).find(R"("timestamp":"dTt")"), std::string::npos);
}

TEST(WrapperPreset, FiveBuiltInPresetsInOrder) {
    const auto a = WrapperPreset::built_in_presets();
    const auto b = WrapperPreset::built_in_presets();
    // Two separate calls have to agree, which would fail if ids were generated anew for each call.
    EXPECT_EQ(a, b);
    // ASSERT, because the lines below index up to 4 and must not run on a shorter list.
    ASSERT_EQ(a.size(), 5u);
    // One preset is compared in full to pin the key names: the field that holds the wrapped
    // message is "log", and the envelope fields are listed apart from it.
    EXPECT_EQ(
        json::write_text(a[1]),
        R"({"id":"docker-json","name":"Docker JSON","description":"Docker JSON log driver: {\"log\": \"...\", \"stream\": \"...\", \"time\": \"...\"}",)"
        R"("processorId":"00000000-0000-0000-0001-000000000002","contentField":"log","envelopeFields":["stream","time"]})");
    // Order matters: the position of a preset decides the processor id expected for it.
    const char* ids[] = {"k8s-cri", "docker-json", "syslog", "rfc5424", "timestamp-prefix"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(a[i].id, ids[i]);
        // The last digit is the position plus one, so index 0 ends in 1 and index 4 in 5. The
        // prefix leaves room for a single digit, so from ten presets on this way of building the
        // id would give one that is too long.
        EXPECT_EQ(a[i].processor_id.to_string(),
                  "00000000-0000-0000-0001-00000000000" + std::to_string(i + 1));
    }
    EXPECT_EQ(a[4].envelope_fields, std::vector<std::string>{"_timestamp"});
}
