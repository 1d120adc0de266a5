// The two readings of a line: a tab's ingestion, which stores it, and the
// parse detail command, which explains how it was parsed. Over one table of
// pipelines and lines, both must name the same processor and the same fields.

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <string>
#include <vector>

#include "definition_fixture.hpp"
#include "tabs/context.hpp"
#include "tabs/recording_sink.hpp"
#include "tabs/tab_state.hpp"
#include "tabs/worker.hpp"
#include "util/clock.hpp"
#include "util/record.hpp"

namespace tarnwick::testing {
namespace {

using log_parser::LogPipeline;
using log_parser::LogPipelineStep;
namespace bj = boost::json;
namespace le = tarnwick::server::log_entry;

// Runs a line through both readings and reduces each to the same short text, "<processor>
// <fields>" or "unparsed", so the two can be compared with one expected string. Both use
// processors saved through the real command and kept in the fixture's stores.
class ParseDetailAndIngestion : public DefinitionCommands {
  protected:
    // One processor per parser type, saved anew for each test. The ids are kept because pipelines
    // refer to processors by id, not by name.
    ParseDetailAndIngestion() {
        json_p = saved(R"({"name":"json","type":"json"})");
        kv = saved(R"({"name":"kv","type":"logfmt"})");
        level = saved(
            R"({"name":"level","type":"regex","pattern":"^(?P<level>[A-Z]+): (?P<msg>.*)$"})");
        word = saved(R"({"name":"word","type":"grok","pattern":"%{WORD:word} %{INT:n}"})");
    }

    Uuid saved(const std::string& request) {
        return *Uuid::parse(id_of(value("save_processor", R"({"request":)" + request + "}")));
    }

    /// "<processor> <fields>" as the tab stores the line, or "unparsed".
    std::string ingested(const LogPipeline& pipeline, const std::string& line) {
        // A fresh tab for each call keeps earlier lines out of the store. The manual clock stops
        // the result from depending on the time of the run.
        auto sink = std::make_shared<test_support::RecordingSink>();
        auto tab = std::make_shared<tabs::TabState>(
            "t1", "Tab", 100, sink,
            std::make_shared<tabs::AggregationInterval>(std::chrono::seconds(5)),
            std::make_shared<util::ManualClock>());
        std::vector<Uuid> ids;
        for (const auto& step : pipeline.steps)
            ids.push_back(step.processor_id);
        // The pipeline and its processors are placed in the tab directly, and the worker is then
        // called on this thread, so the entry can be read as soon as `on_item` returns. Both must
        // be set before that call.
        tab->pipeline.value = pipeline;
        tab->processors.value = stores->processors->get_many(ids);
        tabs::TabWorker worker{tab};
        worker.on_item({std::nullopt, le::Raw{line}});
        const auto logs = tab->store.get_all_logs();
        // Returning a description instead of stopping makes a wrong count appear in the failed
        // comparison, next to the case's label.
        if (logs.size() != 1)
            return "stored " + std::to_string(logs.size()) + " entries";
        const auto& log = logs[0].as_object();
        if (!log.contains("parsed_by"))
            return "unparsed";
        // The name alone could hide a wrong id, so the two are checked against each other before
        // the id is left out of the text.
        EXPECT_EQ(log.at("parsed_by").as_string(), processor_id_named(log.at("parsed_by_name")));
        return std::string(log.at("parsed_by_name").as_string()) + " " +
               bj::serialize(log.at("Structured").at("fields"));
    }

    /// The same from the parse detail command.
    std::string detailed(const LogPipeline& pipeline, const std::string& line) {
        // The line goes through the JSON serializer because some lines are JSON themselves, and
        // their quotes must be escaped inside the request.
        const auto detail = value(
            "get_parse_detail", R"({"request":{"rawLog":)" + bj::serialize(bj::value(line)) +
                                    ",\"pipeline\":" + json::to_answer(pipeline).to_text() + "}}");
        // An absent name and a null one both mean that no step matched.
        const auto* name = detail.as_object().if_contains("matchedProcessorName");
        if (name == nullptr || name->is_null())
            return "unparsed";
        EXPECT_EQ(detail.at("matchedProcessorId").as_string(),
                  processor_id_named(detail.at("matchedProcessorName")));
        return std::string(detail.at("matchedProcessorName").as_string()) + " " +
               bj::serialize(detail.at("parsed"));
    }

    std::string processor_id_named(const bj::value& name) const {
        for (const auto& [id, label] : {std::pair{json_p, "json"}, std::pair{kv, "kv"},
                                        std::pair{level, "level"}, std::pair{word, "word"}}) {
            if (name == label)
                return id.to_string();
        }
        // This text equals no id, so the caller's comparison fails and shows the unexpected name.
        return "no processor named " + bj::serialize(name);
    }

    Uuid json_p, kv, level, word;
};

// Short form of a pipeline step for the table. A lone processor means: stop on success, read the
// whole line, replace nothing and set no limit.
struct StepSpec {
    Uuid processor;
    bool stop = true;
    std::optional<std::string> from_field = std::nullopt;
    bool replace = false;
    std::optional<std::uint64_t> limit = std::nullopt;
};

// Steps are added in the order given, which matters because a step may read the fields of earlier
// ones or end the run.
LogPipeline pipeline_of(const std::vector<StepSpec>& specs) {
    LogPipeline pipeline;
    pipeline.id = Uuid::random_v4();
    for (const auto& spec : specs) {
        LogPipelineStep step;
        step.processor_id = spec.processor;
        step.stop_on_success = spec.stop;
        step.input_from_field = spec.from_field;
        // Set just when asked for, so that other steps leave the field at its default and do not
        // send an explicit false.
        if (spec.replace)
            step.replace_input_field = true;
        step.preview_limit_bytes = spec.limit;
        pipeline.steps.push_back(step);
    }
    return pipeline;
}

}  // namespace

TEST_F(ParseDetailAndIngestion, BothNameTheSameProcessorAndFieldsForEachLine) {
    // This id is never saved, so it stands for a processor that was deleted while a pipeline still
    // refers to it.
    const Uuid missing = Uuid::random_v4();
    struct Case {
        const char* label;
        std::vector<StepSpec> steps;
        std::string line;
        const char* reading;
    };
    // Readings are compared as text, so the order of keys and the types count: grok gives "42" as
    // a string, logfmt gives 1 as a number. In the merging case logfmt reads the whole line again,
    // so the bare word "WARN:" becomes a key set to true. Replacing `msg` puts the parsed object
    // in its place and still adds `user` at the top level. A limit of 3 cuts "a=1 b=2" to "a=1". A
    // `ts` field keeps `timestamp` from being added.
    const std::vector<Case> cases = {
        {"json object", {{json_p}}, R"({"a":1,"b":"x"})", R"(json {"a":1,"b":"x"})"},
        {"json array adds no fields", {{json_p}}, "[1,2]", "json {}"},
        {"logfmt", {{kv}}, "a=1 b=two", R"(kv {"a":1,"b":"two"})"},
        {"regex", {{level}}, "ERROR: disk full", R"(level {"level":"ERROR","msg":"disk full"})"},
        {"grok", {{word}}, "hello 42", R"(word {"n":"42","word":"hello"})"},
        {"nothing matches", {{level}, {json_p}}, "just words", "unparsed"},
        {"the first step that matches stops the run",
         {{json_p}, {kv}, {level}},
         "a=1",
         R"(kv {"a":1})"},
        {"steps that go on merge their fields and the last match names the processor",
         {{level, false}, {kv}},
         "WARN: a=1",
         R"(kv {"WARN:":true,"a":1,"level":"WARN","msg":"a=1"})"},
        {"a step reads a field of the earlier steps",
         {{level, false}, {kv, true, "msg"}},
         "INFO: user=ann id=7",
         R"(kv {"id":7,"level":"INFO","msg":"user=ann id=7","user":"ann"})"},
        {"a step replaces the field it read",
         {{level, false}, {kv, true, "msg", true}},
         "INFO: user=ann",
         R"(kv {"level":"INFO","msg":{"user":"ann"},"user":"ann"})"},
        {"a step whose field is missing is passed over",
         {{kv, false}, {level, true, "message"}},
         "a=1",
         R"(kv {"a":1})"},
        {"a step whose processor is gone is passed over",
         {{missing}, {kv}},
         "a=1",
         R"(kv {"a":1})"},
        {"the limit cuts the step's input", {{kv, true, {}, false, 3}}, "a=1 b=2", R"(kv {"a":1})"},
        {"date and time give a time stamp",
         {{kv}},
         "date=2024-01-02 time=10:00",
         R"(kv {"date":"2024-01-02","time":"10:00","timestamp":"2024-01-02T10:00"})"},
        {"a stamp of its own is kept",
         {{json_p}},
         R"({"date":"2024-01-02","time":"10:00","ts":5})",
         R"(json {"date":"2024-01-02","time":"10:00","ts":5})"},
    };
    for (const auto& c : cases) {
        // Both readings get the same pipeline object and the same expected text, so agreement with
        // the table also means agreement with each other. The suffix in the message tells which
        // side differed.
        const auto pipeline = pipeline_of(c.steps);
        EXPECT_EQ(ingested(pipeline, c.line), c.reading) << c.label << " (ingestion)";
        EXPECT_EQ(detailed(pipeline, c.line), c.reading) << c.label << " (parse detail)";
    }
}

}  // namespace tarnwick::testing
