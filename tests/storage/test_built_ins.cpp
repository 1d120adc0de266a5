/*
 * Checks the tables of processors, pipelines and pattern packs that the stores supply ready-made,
 * mostly by pinning ids, names, counts and selected texts. The tables come from static calls, so
 * no store is opened and no directory is needed. Sample logs are also run through the processor
 * that carries them, and selected results are compared field by field. Pipeline steps are checked
 * against the processor table, which ties the two lists together. Adding or removing an entry
 * therefore means changing the totals here as well.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <set>
#include <string>

#include "log_parser/execute_processor.hpp"
#include "storage/grok_library_store.hpp"
#include "storage/pipeline_store.hpp"
#include "storage/processor_store.hpp"

using namespace tarnwick;
using namespace tarnwick::storage;
using log_parser::LogProcessor;

namespace {

// Dereferences the parse result unchecked, so the text must be a valid RFC 3339 time stamp.
Timestamp at(const char* text) {
    return *parse_rfc3339(text);
}

// The result refers into the caller's list, so that list must outlive it. An unknown name throws,
// which keeps a mistyped name in a test from passing unnoticed.
const LogProcessor& by_name(const std::vector<LogProcessor>& list, std::string_view name) {
    for (const auto& p : list)
        if (p.name == name)
            return p;
    throw std::logic_error("no built-in named " + std::string(name));
}

// Turns a value into text so that one table of strings can check every kind of value. Strings come
// back raw and others serialised, so the number 200 and the string "200" both read as 200. A
// missing key gives "<absent>", which lets a row demand that a field is not there.
std::string field(const boost::json::value& parsed, const char* key) {
    const auto* object = parsed.if_object();
    if (!object)
        return "<not an object>";
    const auto* v = object->if_contains(key);
    if (!v)
        return "<absent>";
    if (v->is_string())
        return std::string(v->get_string());
    return boost::json::serialize(*v);
}

}  // namespace

TEST(BuiltInProcessors, TableHasFixedIdsInAscendingOrder) {
    const auto now = at("2024-01-15T10:00:00Z");
    const auto list = ProcessorStore::built_in_processors(now);
    // Must be an ASSERT: front() and back() below are undefined on an empty list.
    ASSERT_EQ(list.size(), 74u);
    EXPECT_EQ(list.front().name, "JSON");
    EXPECT_EQ(list.front().id.to_string(), "00000000-0000-0000-0000-000000000001");
    EXPECT_EQ(list.back().name, "Laravel (with JSON)");
    EXPECT_EQ(list.back().id.to_string(), "00000000-0000-0000-0020-000000000004");
    std::set<std::string> names;
    std::size_t grok = 0, json = 0, logfmt = 0, empty_samples = 0, no_notes = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& p = list[i];
        if (i > 0) {
            // Strictly ascending order also proves that no id occurs twice.
            EXPECT_LT(list[i - 1].id, p.id) << p.name;
        }
        EXPECT_TRUE(names.insert(p.name).second) << p.name;
        EXPECT_TRUE(p.is_built_in);
        EXPECT_EQ(p.created_at, now);
        EXPECT_EQ(p.updated_at, now);
        EXPECT_FALSE(p.last_used_at);
        EXPECT_TRUE(p.description && !p.description->empty()) << p.name;
        EXPECT_LE(p.sample_logs.size(), 3u) << p.name;
        if (p.sample_logs.empty())
            ++empty_samples;
        if (!p.usage_notes)
            ++no_notes;
        // The cases are positions in the config variant, so reordering its alternatives breaks
        // this switch. The three totals below, 65 + 7 + 2, add up to the 74 entries.
        switch (p.config.index()) {
            case 0:
                ++json;
                break;
            case 1:
                ++grok;
                EXPECT_TRUE(std::get<log_parser::GrokConfig>(p.config).additional_patterns.empty());
                break;
            case 2:
                ADD_FAILURE() << "regex built-in " << p.name;
                break;
            default:
                ++logfmt;
        }
    }
    EXPECT_EQ(grok, 65u);
    EXPECT_EQ(json, 7u);
    EXPECT_EQ(logfmt, 2u);
    EXPECT_EQ(empty_samples, 9u);
    EXPECT_EQ(no_notes, 7u);
    // Works for grok processors only; std::get throws for another kind of config.
    auto pattern = [&](std::string_view name) {
        return std::get<log_parser::GrokConfig>(by_name(list, name).config).pattern;
    };
    EXPECT_EQ(pattern("Apache Combined Log"), pattern("NGINX - Access"));
    EXPECT_EQ(pattern("PHP - Laravel/Monolog"), pattern("PHP - Symfony"));
    // Kept in a named string because begin() and end() have to come from the same object, while
    // each call of pattern() returns a new one.
    const std::string cloudfront = pattern("AWS - CloudFront");
    EXPECT_EQ(std::count(cloudfront.begin(), cloudfront.end(), '\t'), 10);
    // Two calls differ only in their time stamps.
    auto later = ProcessorStore::built_in_processors(at("2024-01-16T10:00:00Z"));
    // With both stamps set to the same time, the comparison below covers whatever else the
    // equality operator looks at.
    for (auto& p : later)
        p.created_at = p.updated_at = now;
    EXPECT_EQ(later, list);
}

// Every built-in compiles and matches each of its own samples.
TEST(BuiltInProcessors, EachMatchesItsOwnSamples) {
    for (const auto& p : ProcessorStore::built_in_processors()) {
        // A processor without samples passes through this loop unchecked; the table test counts
        // nine of them.
        for (const auto& sample : p.sample_logs) {
            auto outcome = log_parser::pipeline::execute_processor(sample, p);
            // An error here means the processor could not be run, which is different from running
            // without a match. The ASSERT ends the whole test, so later processors are not tried.
            ASSERT_TRUE(outcome) << p.name << ": " << outcome.error().message();
            EXPECT_TRUE(outcome->matched) << p.name << " on: " << sample;
            EXPECT_TRUE(outcome->parsed) << p.name;
        }
    }
}

TEST(BuiltInProcessors, SamplesYieldTheDocumentedFields) {
    const auto list = ProcessorStore::built_in_processors();
    // The sample member is an index into the processor's sample_logs, starting at 0.
    struct Case {
        const char* processor;
        std::size_t sample;
        std::vector<std::pair<const char*, std::string>> fields;
    };
    // Rows list only the fields of interest; further fields in the parsed result do not fail the
    // test.
    const Case cases[] = {
        {"Kubernetes CRI",
         0,
         {{"_timestamp", "2024-01-15T10:30:00.123456Z"},
          {"_stream", "stdout"},
          {"_flag", "F"},
          {"content", R"({"level":"info","message":"Server started"})"}}},
        {"Timestamp Prefix",
         1,
         {{"_timestamp", "2024-01-15 10:30:01,456"},
          {"content", "ERROR Database connection failed"}}},
        {"Next.js",
         0,
         {{"method", "GET"},
          {"path", "/"},
          {"status_code", "200"},
          {"total_time_ms", "202"},
          {"compile_time_ms", "126"},
          {"render_time_ms", "77"}}},
        {"Go - slog Text", 0, {{"message", "\"Server started\""}}},
        {"Django (Multiline)",
         0,
         {{"timestamp", "2024-11-30 10:15:23"},
          {"level", "INFO"},
          {"logger", "django.server"},
          {"message", R"("GET /admin/ HTTP/1.1" 200 12345)"},
          {"execution_time", "<absent>"}}},
        {"Laravel (with JSON)",
         0,
         {{"environment", "production"},
          {"level", "INFO"},
          {"message", "Request received"},
          {"json_payload", R"({"method":"GET","uri":"/api/users"})"}}},
        {"MySQL - Slow Query",
         0,
         {{"user", "app"}, {"client_ip", "192.168.1.20"}, {"rows_examined", "50000"}}},
        {"AWS - CloudFront", 0, {{"edge_location", "IAD53"}, {"status", "200"}}},
        {"HAProxy", 0, {{"client_ip", "192.168.1.1"}, {"status", "200"}, {"bytes_read", "1234"}}},
    };
    for (const Case& c : cases) {
        const auto& p = by_name(list, c.processor);
        ASSERT_LT(c.sample, p.sample_logs.size()) << c.processor;
        auto outcome = log_parser::pipeline::execute_processor(p.sample_logs[c.sample], p);
        // The order matters: the outcome has to hold a value before its members are read.
        ASSERT_TRUE(outcome && outcome->matched && outcome->parsed) << c.processor;
        for (const auto& [key, value] : c.fields)
            EXPECT_EQ(field(*outcome->parsed, key), value) << c.processor << " " << key;
    }
}

TEST(BuiltInPipelines, SixTemplatesOnBuiltInProcessors) {
    const auto now = at("2024-01-15T10:00:00Z");
    const auto list = PipelineStore::built_in_pipelines(now);
    ASSERT_EQ(list.size(), 6u);
    // Runs parallel to names below, both indexed by list position. The last digits go 1, 2, 4, 5,
    // 6, 7, so an id cannot be worked out from the position.
    const char* ids[] = {
        "10000000-0000-0000-0000-000000000001", "10000000-0000-0000-0000-000000000002",
        "10000000-0000-0000-0000-000000000004", "10000000-0000-0000-0000-000000000005",
        "10000000-0000-0000-0000-000000000006", "10000000-0000-0000-0000-000000000007"};
    const char* names[] = {"JSON", "Logfmt", "Tauri", "Docker", "Django", "Laravel"};
    // Collects the known processor ids, so that a step pointing at anything else is caught.
    std::set<Uuid> processors;
    for (const auto& p : ProcessorStore::built_in_processors())
        processors.insert(p.id);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& t = list[i];
        EXPECT_EQ(t.id.to_string(), ids[i]);
        EXPECT_EQ(t.name, names[i]);
        EXPECT_TRUE(t.is_built_in);
        EXPECT_FALSE(t.is_auto_detected);
        EXPECT_EQ(t.created_at, now);
        EXPECT_LE(t.sample_logs.size(), 1u);
        // Demands a rule for Django and equally demands that the other templates have none.
        EXPECT_EQ(t.multiline_rule.has_value(), t.name == "Django");
        for (const auto& step : t.steps) {
            EXPECT_TRUE(processors.count(step.processor_id)) << t.name;
            EXPECT_FALSE(step.preview_limit_bytes);
        }
    }
    // Position 3 is Docker. The searched texts include the closing brace and the null members, so
    // key order and the writing of nulls are pinned too.
    const std::string docker = json::write_text(list[3]);
    EXPECT_NE(
        docker.find(
            R"("processorId":"00000000-0000-0000-0001-000000000001","stopOnSuccess":false,"previewLimitBytes":null,"inputFromField":null,"replaceInputField":null})"),
        std::string::npos);
    // The second step runs the processor whose id the table test ties to "JSON", and takes its
    // input from the field "content".
    EXPECT_NE(
        docker.find(
            R"("processorId":"00000000-0000-0000-0000-000000000001","stopOnSuccess":true,"previewLimitBytes":null,"inputFromField":"content","replaceInputField":true})"),
        std::string::npos);
    EXPECT_EQ(
        json::write_text(*list[4].multiline_rule),
        R"({"startPattern":"%{TIMESTAMP_ISO8601:timestamp},%{INT} %{WORD:level}","patternType":"grok","includeBlankLines":true,"timeoutMs":100})");
    // The same key that the "Laravel (with JSON)" sample yields in the field test above.
    EXPECT_EQ(list[5].steps[1].input_from_field, "json_payload");
}

TEST(BuiltInPacks, TenPacksWithFortyDefinitions) {
    const auto now = at("2024-01-15T10:00:00Z");
    const auto packs = GrokLibraryStore::built_in_packs(now);
    ASSERT_EQ(packs.size(), 10u);
    EXPECT_EQ(packs[9].id.to_string(), "30000000-0000-0000-0000-00000000000a");
    std::size_t definitions = 0, with_notes = 0;
    for (std::size_t i = 0; i < packs.size(); ++i) {
        const auto& p = packs[i];
        // Ids count in hexadecimal from 1, so the pack at index 9 ends in "a".
        EXPECT_EQ(p.id.to_string().back(), "123456789a"[i]);
        EXPECT_TRUE(p.is_built_in);
        EXPECT_FALSE(p.source_file);
        EXPECT_TRUE(p.sample_logs.empty());
        EXPECT_EQ(p.created_at, now);
        definitions += p.patterns.size();
        // Adds 1 for a pack with notes and 0 otherwise. Eight of ten have them, so the two checked
        // below are the only ones without.
        with_notes += p.usage_notes.has_value();
    }
    EXPECT_EQ(definitions, 40u);
    EXPECT_EQ(with_notes, 8u);
    EXPECT_FALSE(packs[0].usage_notes);
    EXPECT_FALSE(packs[1].usage_notes);
    EXPECT_EQ(packs[7].patterns[2].pattern, packs[7].patterns[3].pattern);
    EXPECT_TRUE(packs[4].patterns[0].pattern.starts_with("(?!<[0-9])"));
    EXPECT_TRUE(packs[7].patterns[0].pattern.starts_with("^(?P<timestamp>"));
    // This definition is a plain regular expression with a named group and refers to no other grok
    // pattern.
    EXPECT_EQ(packs[7].patterns[0].pattern.find("%{"), std::string::npos);
}
