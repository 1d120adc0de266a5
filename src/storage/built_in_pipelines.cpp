// The six built-in pipeline templates. Other definitions and the front end
// refer to them and to their processors by id, so the ids never change.

#include "storage/pipeline_store.hpp"

namespace tarnwick::storage {

namespace {

using log_parser::LogPipelineStep;
using log_parser::MultilinePatternType;
using log_parser::MultilineRule;
using log_parser::PipelineTemplate;

// Expects a well-formed UUID, since the parse result is dereferenced without a test. The callers
// in this unit pass literals.
Uuid id(std::string_view text) {
    return *Uuid::parse(text);
}

// Leaves input_from_field and replace_input_field at their defaults; parse_field_step sets both on
// top of this.
LogPipelineStep step(std::string_view processor, bool stop_on_success) {
    LogPipelineStep s;
    s.processor_id = id(processor);
    s.stop_on_success = stop_on_success;
    return s;
}

/// A step that parses the field an earlier step produced and puts the parsed
/// object in its place.
LogPipelineStep parse_field_step(std::string_view processor, std::string field) {
    // The field name has to equal a capture name in the pattern of the earlier step's processor.
    // Renaming that capture would leave this step without its input.
    LogPipelineStep s = step(processor, true);
    s.input_from_field = std::move(field);
    s.replace_input_field = true;
    return s;
}

// Id of the JSON processor, used alone by the JSON pipeline and as the second step of Docker and
// Laravel.
constexpr std::string_view kJson = "00000000-0000-0000-0000-000000000001";

}  // namespace

std::vector<PipelineTemplate> PipelineStore::built_in_pipelines(Timestamp now) {
    // Fills the members common to the templates. It has no parameter for a multiline rule, so a
    // template that needs one sets it on the returned value.
    auto make = [&](std::string_view pipeline_id, std::string name, std::string description,
                    std::vector<LogPipelineStep> steps, std::vector<std::string> samples,
                    std::optional<std::string> notes) {
        PipelineTemplate t;
        t.id = id(pipeline_id);
        t.name = std::move(name);
        t.description = std::move(description);
        t.steps = std::move(steps);
        t.is_built_in = true;
        t.is_auto_detected = false;
        t.created_at = now;
        t.updated_at = now;
        t.sample_logs = std::move(samples);
        t.usage_notes = std::move(notes);
        return t;
    };
    std::vector<PipelineTemplate> list;
    // One slot for each template below, so the list does not regrow; another template would still
    // fit, at the cost of a reallocation.
    list.reserve(6);
    list.push_back(make("10000000-0000-0000-0000-000000000001", "JSON", "Parse JSON formatted logs",
                        {step(kJson, true)}, {}, std::nullopt));
    list.push_back(make("10000000-0000-0000-0000-000000000002", "Logfmt",
                        "Parse key=value formatted logs",
                        {step("00000000-0000-0000-0000-000000000002", true)}, {}, std::nullopt));
    // Uses the processors "Tauri (Webview)" and "Vite HMR", not the processor named plain "Tauri".
    // Neither step reads a field of the other.
    list.push_back(make("10000000-0000-0000-0000-000000000004", "Tauri",
                        "Parse Tauri application logs (webview + Vite HMR)",
                        {step("00000000-0000-0000-0020-000000000001", true),
                         step("00000000-0000-0000-0020-000000000002", true)},
                        {}, "Tauri webview console and Vite HMR logs."));
    // For the sample, the first step captures stdout as _stream, F as _flag and the JSON text as
    // content. The second step then parses content, so the order of the two is fixed.
    list.push_back(make(
        "10000000-0000-0000-0000-000000000005", "Docker",
        "Parse Docker/Kubernetes container logs with JSON content",
        {step("00000000-0000-0000-0001-000000000001", false), parse_field_step(kJson, "content")},
        {R"~(2024-11-30T10:15:23.456789012Z stdout F {"level":"info","message":"Container starting"})~"},
        "Kubernetes CRI format with JSON content extraction."));
    PipelineTemplate django =
        make("10000000-0000-0000-0000-000000000006", "Django",
             "Parse Django application logs with traceback support",
             {step("00000000-0000-0000-0020-000000000003", true)},
             {R"~(2024-11-30 10:15:23,456 INFO django.server "GET /admin/ HTTP/1.1" 200 12345)~"},
             "Django verbose format with multiline traceback support.");
    // The pattern repeats the start of the Django (Multiline) processor's pattern, so the two
    // should change together. In the sample, "456" meets INT and "INFO" becomes the level.
    django.multiline_rule = MultilineRule{"%{TIMESTAMP_ISO8601:timestamp},%{INT} %{WORD:level}",
                                          MultilinePatternType::Grok, true, 100};
    list.push_back(std::move(django));
    // The first step splits the sample into environment production, level INFO, message "Request
    // received" and a json_payload holding the braces and what is between them, which the second
    // step parses.
    list.push_back(make(
        "10000000-0000-0000-0000-000000000007", "Laravel",
        "Parse Laravel/Monolog logs with JSON context",
        {step("00000000-0000-0000-0020-000000000004", false),
         parse_field_step(kJson, "json_payload")},
        {R"~([2024-11-30 10:15:24] production.INFO: Request received {"method":"GET","uri":"/api/users"})~"},
        "Laravel logs with JSON context extraction."));
    return list;
}

}  // namespace tarnwick::storage
