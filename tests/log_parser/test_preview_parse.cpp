/*
 * Sends preview requests through their JSON text and compares the answer as text. A request is
 * parsed, executed against a map of stored patterns and written back with its durations zeroed. A
 * parse failure comes back as "bad request: ..." and an execution failure as "error: ...", so one
 * table of strings can expect all three outcomes. The table runs with an empty pattern map, which
 * is why a pattern that is found in the map has a test of its own, where one random id has to
 * appear in both the request and the map.
 */
#include <gtest/gtest.h>

#include "log_parser/preview_parse.hpp"
#include "outcome_text.hpp"

using namespace tarnwick;
using namespace tarnwick::log_parser;

namespace {

/// The response as JSON with every duration replaced by 0, so that tables can
/// compare whole texts.
template <class T>
std::string without_durations(const T& r) {
    // The full qualification is needed: gtest declares a global `testing` namespace, and the
    // using-directives above make `tarnwick::log_parser::testing` visible beside it, so a bare
    // `testing::` would be ambiguous.
    return tarnwick::log_parser::testing::zero_durations(json::write_text(r));
}

std::string run(const std::string& request_json, const pipeline::StoredPatternMap& stored = {}) {
    auto request = json::read_text<PreviewParseRequest>(request_json);
    // Reading and executing fail with different error types, one offering text() and the other
    // message(), so each gets its own prefix. Returning here also keeps a failed request from
    // being dereferenced below.
    if (!request)
        return "bad request: " + request.error().text();
    auto r = pipeline::execute_preview(*request, stored);
    return r ? without_durations(*r) : "error: " + r.error().message();
}

}  // namespace

TEST(PreviewParse, EntriesTracesAndMetrics) {
    // A well-formed UUID that no map holds. It has to parse, since otherwise the request itself
    // would be refused and the run would not get as far as the pattern lookup.
    const std::string missing_id = "6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a00";
    // The texts are std::string because the stored-pattern row is joined from `missing_id` at run
    // time. Responses are compared whole, so key order and written nulls are part of what is
    // checked.
    struct Case {
        const char* label;
        // Without a multiline rule each input line becomes an entry: "x\ny" gives two, so a single
        // missing pattern counts as two failures and is reported in both entries, as a message and
        // in the trace.
        std::string request;
        // Metrics list a step even if it did not run. With two json steps on input 7 the first one
        // stops the run, the entry has one trace, and step b still appears with zero successes and
        // failures.
        std::string response;
    };
    // The no-steps row carries the pattern "(", which a later row shows to be a compile error;
    // getting the no-steps message proves that steps are checked first. Steps that share an id
    // share their counts: on input "1" grok fails and json succeeds, so both metric rows read
    // success 1, failure 1, and both name grok, the parser of the first step. A limit of 0 bytes
    // leaves the parser nothing to read, yet `raw` keeps the whole "{}" and one input counts as
    // truncated.
    const Case cases[] =
        {
            {"no steps, rule not even compiled",
             R"({"rawInput":"a","pipeline":{"steps":[],"multilineRule":{"startPattern":"(","patternType":"regex"}}})",
             R"({"entries":[],"metrics":{"totalDurationMs":0,"steps":[]},"errors":["Pipeline has no steps configured"]})"},
            {"no pipeline at all", R"({"rawInput":"a"})",
             R"({"entries":[],"metrics":{"totalDurationMs":0,"steps":[]},"errors":["Pipeline has no steps configured"]})"},
            {"blank input",
             R"({"rawInput":"  \n\n","pipeline":{"steps":[{"parser":"json","id":"j"}]}})",
             R"({"entries":[],"metrics":{"totalDurationMs":0,"steps":[{"stepId":"j","parser":"json","durationMs":0,"successCount":0,"failureCount":0,"truncatedInputs":0}]},"errors":[]})"},
            {"json match",
             R"({"rawInput":"{\"a\":1}","pipeline":{"steps":[{"parser":"json","id":"j"}]}})",
             R"({"entries":[{"raw":"{\"a\":1}","parsed":{"a":1},"matchedStepId":"j","messages":[],"stepTraces":[{"stepId":"j","parser":"json","matched":true,"error":null}]}],)"
             R"("metrics":{"totalDurationMs":0,"steps":[{"stepId":"j","parser":"json","durationMs":0,"successCount":1,"failureCount":0,"truncatedInputs":0}]},"errors":[]})"},
            {"json no match",
             R"({"rawInput":"just words","pipeline":{"steps":[{"parser":"json","id":"j"}]}})",
             R"({"entries":[{"raw":"just words","parsed":null,"matchedStepId":null,"messages":["No valid JSON found in input","No parser produced a match for this entry"],"stepTraces":[{"stepId":"j","parser":"json","matched":false,"error":null}]}],)"
             R"("metrics":{"totalDurationMs":0,"steps":[{"stepId":"j","parser":"json","durationMs":0,"successCount":0,"failureCount":1,"truncatedInputs":0}]},"errors":[]})"},
            {"two matching steps, the last one wins",
             R"({"rawInput":"7","pipeline":{"steps":[{"parser":"json","id":"a","stop_on_success":false},{"parser":"grok","id":"b","pattern":{"source":{"kind":"inline","pattern":"%{INT:n}"}}}]}})",
             R"({"entries":[{"raw":"7","parsed":{"n":"7"},"matchedStepId":"b","messages":[],"stepTraces":[{"stepId":"a","parser":"json","matched":true,"error":null},{"stepId":"b","parser":"grok","matched":true,"error":null}]}],)"
             R"("metrics":{"totalDurationMs":0,"steps":[{"stepId":"a","parser":"json","durationMs":0,"successCount":1,"failureCount":0,"truncatedInputs":0},{"stepId":"b","parser":"grok","durationMs":0,"successCount":1,"failureCount":0,"truncatedInputs":0}]},"errors":[]})"},
            {"stop on success",
             R"({"rawInput":"7","pipeline":{"steps":[{"parser":"json","id":"a"},{"parser":"json","id":"b"}]}})",
             R"({"entries":[{"raw":"7","parsed":7,"matchedStepId":"a","messages":[],"stepTraces":[{"stepId":"a","parser":"json","matched":true,"error":null}]}],)"
             R"("metrics":{"totalDurationMs":0,"steps":[{"stepId":"a","parser":"json","durationMs":0,"successCount":1,"failureCount":0,"truncatedInputs":0},{"stepId":"b","parser":"json","durationMs":0,"successCount":0,"failureCount":0,"truncatedInputs":0}]},"errors":[]})"},
            {"missing stored pattern on every entry",
             R"({"rawInput":"x\ny","pipeline":{"steps":[{"parser":"grok","id":"g","pattern":{"source":{"kind":"stored","pattern_id":")" +
                 missing_id + R"("}}}]}})",
             R"({"entries":[{"raw":"x","parsed":null,"matchedStepId":null,"messages":["stored pattern not found: )" +
                 missing_id +
                 R"(","No parser produced a match for this entry"],"stepTraces":[{"stepId":"g","parser":"grok","matched":false,"error":"stored pattern not found: )" +
                 missing_id +
                 R"("}]},{"raw":"y","parsed":null,"matchedStepId":null,"messages":["stored pattern not found: )" +
                 missing_id +
                 R"(","No parser produced a match for this entry"],"stepTraces":[{"stepId":"g","parser":"grok","matched":false,"error":"stored pattern not found: )" +
                 missing_id +
                 R"("}]}],"metrics":{"totalDurationMs":0,"steps":[{"stepId":"g","parser":"grok","durationMs":0,"successCount":0,"failureCount":2,"truncatedInputs":0}]},"errors":[]})"},
            {"limit of zero",
             R"({"rawInput":"{}","pipeline":{"steps":[{"parser":"json","id":"j","preview_limit_bytes":0}]}})",
             R"({"entries":[{"raw":"{}","parsed":null,"matchedStepId":null,"messages":["Empty input","No parser produced a match for this entry"],"stepTraces":[{"stepId":"j","parser":"json","matched":false,"error":null}]}],)"
             R"("metrics":{"totalDurationMs":0,"steps":[{"stepId":"j","parser":"json","durationMs":0,"successCount":0,"failureCount":1,"truncatedInputs":1}]},"errors":[]})"},
            {"shared ids share one record",
             R"({"rawInput":"1","pipeline":{"steps":[{"parser":"grok","id":"s","stop_on_success":false,"pattern":{"source":{"kind":"inline","pattern":"x"}}},{"parser":"json","id":"s"}]}})",
             R"({"entries":[{"raw":"1","parsed":1,"matchedStepId":"s","messages":[],"stepTraces":[{"stepId":"s","parser":"grok","matched":false,"error":null},{"stepId":"s","parser":"json","matched":true,"error":null}]}],)"
             R"("metrics":{"totalDurationMs":0,"steps":[{"stepId":"s","parser":"grok","durationMs":0,"successCount":1,"failureCount":1,"truncatedInputs":0},{"stepId":"s","parser":"grok","durationMs":0,"successCount":1,"failureCount":1,"truncatedInputs":0}]},"errors":[]})"},
            {"grouped lines parse as one text",
             R"({"rawInput":"{\"a\":\n1}","pipeline":{"steps":[{"parser":"json","id":"j"}],"multilineRule":{"startPattern":"^\\{","patternType":"regex"}}})",
             R"({"entries":[{"raw":"{\"a\":\n1}","parsed":{"a":1},"matchedStepId":"j","messages":[],"stepTraces":[{"stepId":"j","parser":"json","matched":true,"error":null}]}],)"
             R"("metrics":{"totalDurationMs":0,"steps":[{"stepId":"j","parser":"json","durationMs":0,"successCount":1,"failureCount":0,"truncatedInputs":0}]},"errors":[]})"},
            {"rule that does not compile",
             R"({"rawInput":"a","pipeline":{"steps":[{"parser":"json","id":"j"}],"multilineRule":["(","regex"]}})",
             "error: invalid multiline rule: regex: missing ): ("},
            {"request in positional form", R"(["1",[[["json","j"]]]])",
             R"({"entries":[{"raw":"1","parsed":1,"matchedStepId":"j","messages":[],"stepTraces":[{"stepId":"j","parser":"json","matched":true,"error":null}]}],)"
             R"("metrics":{"totalDurationMs":0,"steps":[{"stepId":"j","parser":"json","durationMs":0,"successCount":1,"failureCount":0,"truncatedInputs":0}]},"errors":[]})"},
            {"empty request array", "[]",
             "bad request: invalid length 0, expected struct PreviewParseRequest with 2 elements "
             "at line 1 "
             "column 2"},
            {"null pipeline", R"({"rawInput":"a","pipeline":null})",
             "bad request: invalid type: null, expected struct PipelineConfig at line 1 column 31"},
        };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.request), c.response) << c.label;
}

// CODE is not defined in the request; it comes with the saved record. Three capitals and a digit
// pass over "err " and take "ABC1", so the test fails if either the pattern text or the record's
// own definitions do not reach the grok step.
TEST(PreviewParse, StoredPatternSuppliesTextAndDefinitions) {
    StoredPattern saved;
    saved.id = Uuid::random_v4();
    saved.pattern = "%{CODE:code}";
    saved.additional_patterns = {{"CODE", "[A-Z]{3}\\d"}};
    const std::string request =
        R"({"rawInput":"err ABC1","pipeline":{"steps":[{"parser":"grok","id":"g","pattern":{"source":{"kind":"stored","pattern_id":")" +
        saved.id.to_string() + R"("}}}]}})";
    // The map key and the id written into the request must be the same UUID for the lookup to
    // succeed.
    const auto out = run(request, {{saved.id, saved}});
    // A fragment is enough, as the table above covers metrics and traces. It spans the parsed
    // value and the step id, so both must be right within the same entry.
    EXPECT_NE(out.find(R"("parsed":{"code":"ABC1"},"matchedStepId":"g")"), std::string::npos)
        << out;
}
