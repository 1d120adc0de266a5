/*
 * Runs the built-in pipelines with the built-in processors through the same ingestion call,
 * without a store on disk or a running service. Each test copies what it needs from a template
 * into a `LogPipeline` and passes a map of processors by id, through which the steps can be
 * resolved.
 */
#include <gtest/gtest.h>

#include "log_parser/pipeline.hpp"
#include "storage/pipeline_store.hpp"
#include "storage/processor_store.hpp"
#include "util/json_writer.hpp"

using namespace tarnwick;
using namespace tarnwick::log_parser;

// Every built-in pipeline parses its own sample lines through the ingestion
// pipeline, multi-line rule and field hand-off included.
TEST(BuiltInPipelinesEndToEnd, ParseTheirSamples) {
    pipeline::ProcessorMap processors;
    for (auto& p : storage::ProcessorStore::built_in_processors())
        processors.emplace(p.id, p);
    // Counted so that the test cannot pass by finding no samples at all.
    std::size_t samples = 0;
    for (const auto& t : storage::PipelineStore::built_in_pipelines(now_utc())) {
        LogPipeline p;
        p.id = t.id;
        p.name = t.name;
        p.steps = t.steps;
        // Needed for samples that span several lines.
        p.multiline_rule = t.multiline_rule;
        for (const auto& sample : t.sample_logs) {
            ++samples;
            const auto r = pipeline::parse_for_ingestion(sample, p, processors);
            EXPECT_FALSE(r.unparsed) << t.name << ": " << sample;
            if (!r.unparsed) {
                EXPECT_TRUE(r.fields) << t.name;
            }
        }
    }
    EXPECT_GT(samples, 0u);
}

TEST(BuiltInPipelinesEndToEnd, DockerUnwrapsTheInnerJson) {
    pipeline::ProcessorMap processors;
    for (auto& p : storage::ProcessorStore::built_in_processors())
        processors.emplace(p.id, p);
    for (const auto& t : storage::PipelineStore::built_in_pipelines(now_utc())) {
        if (t.name != "Docker")
            continue;
        LogPipeline p;
        // Steps are enough here: the sample is a single line, so no multi-line rule is set.
        p.steps = t.steps;
        const auto r = pipeline::parse_for_ingestion(
            R"(2024-01-15T10:00:00.123456789Z stdout F {"level":"info","msg":"ready"})", p,
            processors);
        ASSERT_FALSE(r.unparsed);
        ASSERT_TRUE(r.fields);
        const auto text = json::to_text(*r.fields);
        // The inner JSON must be an object under `content`, not a string with escaped quotes.
        EXPECT_NE(text.find(R"("content":{"level":"info","msg":"ready"})"), std::string::npos)
            << text;
        EXPECT_NE(text.find(R"("level":"info")"), std::string::npos) << text;
    }
}
