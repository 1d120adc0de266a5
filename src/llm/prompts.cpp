/*
 * Turns a detection or refinement request into prompt text by literal search and replace in fixed
 * templates. Detection works in two stages: `detection_template` fills the `<<...>>` markers of
 * the shared frame from a `Variant`, once for each parser kind, and `build_detection_prompt` fills
 * the `{...}` placeholders in a copy of that text. Refinement has one template and one stage. The
 * order of the `replace_all` calls matters, because text put in by one call is searched by the
 * next.
 */
#include "llm/prompts.hpp"

namespace tarnwick::llm {

namespace {

// The two detection templates share their frame; what differs by parser is
// put into the frame's own markers once, before any caller's text is.
constexpr std::string_view kDetectionFrame =
    R"TEMPLATE(Analyze these log samples and generate a <<TASK>>.{hint_text}

RAW LOG INPUT:
{samples_text}

MULTILINE LOG DETECTION:
The input above may contain multiline log entries such as:
- Stack traces (an exception message followed by indented lines starting with "at ...")
- Multi-line JSON objects
- Log entries that span multiple lines

IMPORTANT: Look for patterns that indicate WHERE NEW LOG ENTRIES BEGIN:
1. Timestamp at start of line (e.g., "2024-01-15 10:30:00")
2. Log level prefix (e.g., "[ERROR]" or "ERROR:")
3. Bracketed metadata (e.g., "[2024-01-15 10:30:00] [INFO]")

If you find multiline entries, set multiline.enabled to true and specify the boundary that marks the start of a new entry.

Return ONLY valid JSON (no markdown, no comments, no explanation) with this exact structure:
{
  "name": "format_name",
  "description": "brief description of the log format",
  "multiline": {
    "enabled": true|false,
    "boundary": "timestamp"|"indent"|"stacktrace"|{"custom": {"pattern": "regex"}}
  },
  "fields": [
    {
      "name": "field_name",
      "aliases": [],
      "extract_pattern": "<<FIELD_PART>>",
      "data_type": "timestamp"|"string"|"number"|"boolean"|"json",
      "required": true|false
    }
  ],
  "parser_type": {
    "type": "<<TYPE>>",
    "pattern": "THE COMPLETE <<KIND>> PATTERN FOR THE CONTENT"
  },
  "wrapper": {
    "wrapper_type": "k8s-cri"|"docker-json"|"syslog"|"rfc5424"|"timestamp-prefix"|"custom"|"none",
    "content_field": "content",
    "custom_pattern": "only for custom type - regex pattern with (?P<content>...) capture",
    "envelope_fields": ["_timestamp", "_stream", "_flag"]
  }
}

WRAPPER/ENVELOPE DETECTION:
FIRST check if the logs have a WRAPPER format around the actual content:

<<WRAPPERS>>

If you detect a wrapper, the parser_type pattern should parse the CONTENT INSIDE the wrapper, not the entire line.

<<KIND>> PATTERN GUIDELINES:

<<GUIDELINES>>
<<IMPORTANT>>. IMPORTANT:
   - For JSON logs, set parser_type.type to "json" and give no pattern
   - The pattern must match the ENTIRE log line (the FIRST line for multiline entries)
   - Escape regular-expression special characters in literal text: \ ^ $ . | ? * + ( ) [ ] { }
   - Field names should be lowercase with underscores
   - Always capture the main message content
   - Test that your pattern would match ALL provided samples<<EXTRA_RULE>>

<<MULTILINE>>. MULTILINE BOUNDARY CONFIGURATION:
   For log entries that span multiple lines, set multiline.enabled to true and choose a boundary:
   - "timestamp": a new entry starts at a line that begins with a timestamp
   - "indent": a new entry starts at a line that is not indented
   - "stacktrace": Specific pattern for Java/Python stack traces
   - {"custom": {"pattern": "^\\[\\d{4}"}}: a regular expression that matches the start of a new entry
   <<FIRST_LINE>>, including continuation lines after multiline grouping.)TEMPLATE";

// Goes in at `<<WRAPPERS>>`, where the frame already has the blank lines around it, so the text
// ends without a line feed. A raw string keeps backslashes as typed: the `\n` in the Docker
// example reaches the model as two characters, as in a JSON log line.
constexpr std::string_view kGrokWrappers =
    R"TEMPLATE(1. Kubernetes CRI format (wrapper_type: "k8s-cri"):
   Example: `2024-01-15T10:30:00.123456789Z stdout F {"level":"info","msg":"started"}`
   An ISO timestamp, the stream (stdout or stderr), a flag (F for full, P for partial), then the content.
   content_field: "content", envelope_fields: ["_timestamp", "_stream", "_flag"]

2. Docker JSON log format (wrapper_type: "docker-json"):
   Example: `{"log":"GET /health 200\n","stream":"stdout","time":"2024-01-15T10:30:00.123Z"}`
   A JSON object whose "log" member holds the escaped content, with "stream" and "time".
   content_field: "log", envelope_fields: ["stream", "time"]

3. Syslog format (wrapper_type: "syslog"):
   Example: `<34>Jan 15 10:30:00 myhost myapp[1234]: connection accepted`
   Priority in angle brackets, timestamp, host, program with its process id in brackets, then the message.
   content_field: "content", envelope_fields: ["_priority", "_timestamp", "_host", "_program", "_pid"]

4. RFC 5424 Syslog (wrapper_type: "rfc5424"):
   Example: `<165>1 2024-01-15T10:30:00.003Z myhost myapp 1234 ID47 [exampleSDID@32473 iut="3"] message`
   A structured syslog line with version, timestamp, host, app name, process id, message id and structured data.
   content_field: "content"

5. Timestamp prefix (wrapper_type: "timestamp-prefix"):
   Example: `2024-01-15T10:30:00.123Z {"level":"info","msg":"started"}`
   An ISO timestamp, then the content.
   content_field: "content", envelope_fields: ["_timestamp"]

6. No wrapper (wrapper_type: "none"):
   Example: `2024-01-15 10:30:00 INFO Server started on port 8080`
   The whole line is the content. Set "wrapper" to null or leave it out.)TEMPLATE";

// Fills the same marker for the Regex variant, without an RFC 5424 entry, hence the numbers 1 to
// 5. Field names of a format listed in both texts have to be changed in both.
constexpr std::string_view kRegexWrappers =
    R"TEMPLATE(1. Kubernetes CRI format (wrapper_type: "k8s-cri"): content_field: "content", envelope_fields: ["_timestamp", "_stream", "_flag"]
   Example: `2024-01-15T10:30:00.123456789Z stdout F {"level":"info","msg":"started"}`

2. Docker JSON log format (wrapper_type: "docker-json"): content_field: "log", envelope_fields: ["stream", "time"]
   Example: `{"log":"GET /health 200\n","stream":"stdout","time":"2024-01-15T10:30:00.123Z"}`

3. Syslog format (wrapper_type: "syslog"): content_field: "content", envelope_fields: ["_priority", "_timestamp", "_host", "_program", "_pid"]
   Example: `<34>Jan 15 10:30:00 myhost myapp[1234]: connection accepted`

4. Timestamp prefix (wrapper_type: "timestamp-prefix"): content_field: "content", envelope_fields: ["_timestamp"]
   Example: `2024-01-15T10:30:00.123Z {"level":"info","msg":"started"}`

5. No wrapper (wrapper_type: "none"):
   The whole line is the content. Leave "wrapper" out.)TEMPLATE";

// Has four numbered sections, so the frame must go on with 5 and 6; a section added here means
// raising `important` and `multiline` in `grok_detection_template`. The line feed at the end, with
// the one after `<<GUIDELINES>>` in the frame, gives the blank line before the next section.
constexpr std::string_view kGrokGuidelines =
    R"TEMPLATE(1. Use standard Grok patterns from the default catalog:
   - %{TIMESTAMP_ISO8601:timestamp} for ISO timestamps
   - %{HTTPDATE:timestamp} for Apache-style dates
   - %{SYSLOGTIMESTAMP:timestamp} for syslog dates
   - %{LOGLEVEL:level} or %{WORD:level} for log levels
   - %{IP:client} for IP addresses
   - %{IPORHOST:host} for hosts or IP addresses
   - %{NUMBER:status:int} for numbers (with an int conversion)
   - %{QUOTEDSTRING:message} for quoted strings
   - %{GREEDYDATA:message} for the remaining text (at the end)
   - %{DATA:field} for non-greedy text
   - %{WORD:field} for single words
   - %{NOTSPACE:field} for text without spaces
   - %{UUID:id} for UUIDs
   - %{URIPATH:path} for URL paths
   - %{COMBINEDAPACHELOG} and %{COMMONAPACHELOG} for the Apache combined and common formats

2. Pattern syntax:
   - %{PATTERN:field_name} captures a value into a named field
   - %{PATTERN:field_name:int} or %{PATTERN:field_name:float} converts the value
   - (?:%{PATTERN:field_name})? makes a part optional
   - Literal text between patterns must match exactly
   - Inline regular expressions such as (?<field_name>[a-z]+) are allowed

3. Common patterns for different log types:
   - JSON logs: use parser type "json" without a pattern
   - Syslog: %{SYSLOGTIMESTAMP:timestamp} %{IPORHOST:host} %{DATA:program}\[%{NUMBER:pid}\]: %{GREEDYDATA:message}
   - Apache logs: %{COMBINEDAPACHELOG}
   - Simple lines: %{TIMESTAMP_ISO8601:timestamp} %{LOGLEVEL:level} %{GREEDYDATA:message}

4. CRITICAL TIMESTAMP RULES:
   - ALWAYS capture timestamp parts as named fields
   - NEVER use YEAR, MONTHNUM, MONTHDAY, HOUR, MINUTE, SECOND without naming them
   - A date and a time in separate brackets are captured separately, for example \[%{DATA:date}\] \[%{DATA:time}\]
   - A combined date and time in one bracket is captured as one field, for example \[%{DATA:timestamp}\]
   - Decide this from the samples
   - Capture bracketed content with %{DATA:field} or %{NOTSPACE:field} between escaped brackets: \[%{DATA:field}\]
)TEMPLATE";

// Three sections, so the frame goes on with 4 and 5. Like the Grok text, it must not contain
// `{hint_text}` or `{samples_text}`, because the caller's text would be put in there as well.
constexpr std::string_view kRegexGuidelines =
    R"TEMPLATE(1. Use named capture groups with the syntax: (?P<field_name>pattern)
   - (?P<timestamp>\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}:\d{2}) for a timestamp
   - (?P<level>INFO|WARN|ERROR|DEBUG) for a log level
   - (?P<ip>\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}) for an IP address
   - (?P<status>\d+) for a number
   - (?P<message>.*) for the remaining message (greedy), (?P<field>.*?) for non-greedy text

2. Common regex patterns:
   - ISO timestamp: \d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}:\d{2}(?:\.\d+)?(?:Z|[+-]\d{2}:?\d{2})?
   - Log levels (case-insensitive): (?i:TRACE|DEBUG|INFO|WARN|WARNING|ERROR|FATAL)
   - UUID: [0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}
   - Quoted string with escapes: "(?:[^"\\]|\\.)*"
   - Bracketed content: \[(?P<field>[^\]]*)\]

3. CRITICAL TIMESTAMP RULES:
   - ALWAYS capture timestamp parts as named fields
   - A date and a time in separate brackets are captured separately, for example \[(?P<date>[^\]]+)\] \[(?P<time>[^\]]+)\]
   - A combined date and time in one bracket is captured as one field, for example \[(?P<timestamp>[^\]]+)\]
   - Decide this from the samples
)TEMPLATE";

// Placeholders are found by exact text, so the braces of the JSON example need no escaping.
// `{parser_type}` stands twice, in the opening sentence and as the tag value in the JSON, and both
// get the same word. The empty field list and null boundary keep the answer down to little more
// than the corrected pattern.
constexpr std::string_view kRefineTemplate =
    R"TEMPLATE(The following {parser_type} pattern matches SOME log lines but FAILS on others. Please fix it.

CURRENT PATTERN:
{failed_pattern}

ERROR MESSAGE:
{error}

LINES THAT MATCH SUCCESSFULLY (the new pattern MUST still match these):
{successful}

LINES THAT FAIL TO MATCH (the new pattern MUST be fixed to match these too):
{failed}

IMPORTANT:
1. The refined pattern must match ALL lines above, both the successful and the failing ones
2. Compare the successful and the failing lines to find the difference
3. Look for optional fields, variations in field values, and extra white space or other separators
4. Use optional non-capturing groups (?:...)? for parts that may be missing
5. The pattern must match the ENTIRE log line
6. Return only a JSON object with the corrected pattern

Return ONLY valid JSON (no markdown, no comments, no explanation) with this exact structure:
{
  "name": "format_name",
  "description": "brief description",
  "multiline": {
    "enabled": false,
    "boundary": null
  },
  "fields": [],
  "parser_type": {
    "type": "{parser_type}",
    "pattern": "THE CORRECTED PATTERN"
  }
})TEMPLATE";

// All members have the same type and are set by position, so two values swapped in a caller's list
// still compile and show up only as misplaced text in the prompt. The views refer to literals and
// constants, which live as long as the program.
struct Variant {
    std::string_view task, field_part, type, kind, wrappers, guidelines, important, extra_rule,
        multiline, first_line;
};

// `{hint_text}` and `{samples_text}` are left in the result for `build_detection_prompt`.
std::string detection_template(const Variant& v) {
    std::string out(kDetectionFrame);
    // None of the inserted texts holds a `<<...>>` marker, so the order of the entries does not
    // affect the result. `<<KIND>>` stands twice in the frame and needs one entry only. A marker
    // added to the frame without an entry here would stay in the prompt.
    const std::pair<std::string_view, std::string_view> parts[] = {
        {"<<TASK>>", v.task},           {"<<FIELD_PART>>", v.field_part},
        {"<<TYPE>>", v.type},           {"<<KIND>>", v.kind},
        {"<<WRAPPERS>>", v.wrappers},   {"<<GUIDELINES>>", v.guidelines},
        {"<<IMPORTANT>>", v.important}, {"<<EXTRA_RULE>>", v.extra_rule},
        {"<<MULTILINE>>", v.multiline}, {"<<FIRST_LINE>>", v.first_line},
    };
    for (const auto& [marker, text] : parts)
        replace_all(out, marker, text);
    return out;
}

// Built on the first call and shared by later ones; the initialisation of a local static is
// thread-safe.
const std::string& grok_detection_template() {
    // The last value has no full stop, since the frame continues the sentence with ", including
    // continuation lines".
    static const std::string text = detection_template(
        {"Grok pattern to parse them", "the grok pattern part for this field", "grok", "GROK",
         kGrokWrappers, kGrokGuidelines, "5", "", "6",
         "The pattern matches the FIRST line of each entry; use %{GREEDYDATA:message} to capture "
         "the rest"});
    return text;
}

const std::string& regex_detection_template() {
    // The extra rule brings its own line feed and indent because `<<EXTRA_RULE>>` stands right
    // after the last bullet; the empty value in the Grok variant therefore leaves no blank bullet
    // line.
    static const std::string text = detection_template(
        {"Regex pattern with named capture groups to parse them", "the regex part for this field",
         "regex", "REGEX", kRegexWrappers, kRegexGuidelines, "4",
         "\n   - Use non-capturing groups (?:...) for grouping without capture", "5",
         "The Regex pattern should match the FIRST LINE of each entry; use (?P<message>.*) to "
         "capture the rest"});
    return text;
}

}  // namespace

// An empty list gives an empty string, and no feed follows the last line.
std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Tests the index, not whether `out` is empty, so an empty first line still gets its feed.
        if (i)
            out.push_back('\n');
        out += lines[i];
    }
    return out;
}

// Builds the result in a new string, so `value` may even be a view into `text`, which stays
// untouched until the end. With text "a{x}b", placeholder "{x}" and value "12", the loop appends
// "a" and "12" and sets `from` to 4; the rest, "b", then completes "a12b".
void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
    // An empty placeholder would be found again and again without moving `from` on, and the loop
    // would not end.
    if (placeholder.empty())
        return;
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, from)) {
        out.append(text, from, at - from).append(value);
        // The search goes on behind the match in the source text, not in the output, so a value
        // that contains the placeholder is not expanded again.
        from = at + placeholder.size();
    }
    // A match moves `from` on by at least one character, so 0 means that nothing was found and
    // `text` can stay as it is.
    if (from == 0)
        return;
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

std::string build_detection_prompt(const FormatDetectionRequest& request) {
    // Stays empty without a hint, and `{hint_text}` then vanishes without a trace. Otherwise the
    // leading line feed puts the hint on a line of its own below the opening sentence.
    std::string hint;
    if (request.format_hint)
        hint = "\nFormat hint: " + *request.format_hint;
    // This has to be a copy: the cached template must keep its placeholders for the next request.
    // Any value other than `Regex` gets the Grok template.
    std::string prompt = request.parser_type == RequestedParserType::Regex
                             ? regex_detection_template()
                             : grok_detection_template();
    // In this order: a hint that names the samples' placeholder gets them too.
    replace_all(prompt, "{hint_text}", hint);
    // As the samples go in last, braces in a log line, even a literal `{hint_text}`, stay as they
    // are.
    replace_all(prompt, "{samples_text}", request.sample_text);
    return prompt;
}

// Placeholders are matched with their braces, so `{failed}` is not found inside
// `{failed_pattern}`.
std::string build_refine_prompt(const PatternRefineRequest& request) {
    // "(none)" says outright that no line matched, where an empty string would leave a heading
    // with nothing below it.
    const std::string successful =
        request.matching_lines.empty() ? std::string("(none)") : join_lines(request.matching_lines);
    const std::string failed = join_lines(request.failing_lines);
    std::string prompt(kRefineTemplate);
    // Goes in before the request's own text, so a `{parser_type}` inside a pattern, an error or a
    // log line is kept as written.
    replace_all(prompt, "{parser_type}", parser_word(request.parser_type));
    replace_all(prompt, "{failed_pattern}", request.failing_pattern);
    replace_all(prompt, "{error}", request.error);
    replace_all(prompt, "{successful}", successful);
    replace_all(prompt, "{failed}", failed);
    return prompt;
}

}  // namespace tarnwick::llm
