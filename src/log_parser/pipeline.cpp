/*
 * Turns raw text into entries and runs a pipeline's steps over the first of them. Each step finds
 * its processor by id, takes the entry or a field gathered so far as input, cuts it to the step's
 * byte limit and runs the processor on it. Objects from matching steps gather in one shared field
 * set, so step order matters: a step that reads a field is skipped unless an earlier one supplied
 * it. The result stays unparsed until a step matches.
 */
#include "log_parser/pipeline.hpp"

#include <boost/json/object.hpp>

#include "log_parser/execute_processor.hpp"
#include "log_parser/multiline_matcher.hpp"
#include "util/json_writer.hpp"
#include "util/utf8.hpp"

namespace tarnwick::log_parser::pipeline {

// The views point into `text`, which must outlive them. "a\n\nb\n" gives "a", "" and "b": inner
// blank lines are kept, and a final newline adds no line.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::string_view line = text.substr(start, end - start);
        // Only a '\r' directly before a '\n' is dropped; an unterminated last line, pushed above,
        // keeps its own.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

ParseResult<std::vector<std::string>> group_entries(std::string_view text,
                                                    const std::optional<MultilineRule>& rule) {
    std::vector<std::string> entries;
    const auto lines = split_lines(text);
    if (!rule) {
        for (auto line : lines)
            if (!utf8::trim(line).empty())
                entries.emplace_back(line);
        return entries;
    }
    auto matcher = MultilineMatcher::compile(rule->start_pattern, rule->pattern_type);
    if (!matcher) {
        const char* engine =
            rule->pattern_type == MultilinePatternType::Regex ? "regex: " : "grok: ";
        return Err{ParserError::invalid_multiline_rule(engine + std::move(matcher).error())};
    }
    // The entry being built. It is stored once the next start line arrives or the lines run out,
    // hence the extra push after the loop.
    std::optional<std::string> open;
    for (auto line : lines) {
        if (matcher->is_start(line)) {
            if (open)
                entries.push_back(std::move(*open));
            open.emplace(line);
        } else if (open) {
            open->push_back('\n');
            open->append(line);
        } else if (!line.empty()) {
            // Lines ahead of the first start line still form an entry: if only "A" is a start,
            // "x", "y", "A" give "x\ny" and "A". Empty lines are dropped here, but kept once an
            // entry is open.
            open.emplace(line);
        }
    }
    if (open)
        entries.push_back(std::move(*open));
    return entries;
}

Limited apply_limit(std::string_view text, std::optional<std::uint64_t> limit) {
    if (!limit || text.size() <= *limit)
        return {text, Cut::No};
    // The size test above keeps text[n] in range. With a two-byte character at bytes 1 and 2 and a
    // limit of 2, text[2] is a continuation byte, so n falls to 1 and the whole character is left
    // out.
    std::size_t n = static_cast<std::size_t>(*limit);
    // Back up over continuation bytes to the start of the cut character.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return {text.substr(0, n), Cut::Yes};
}

void ensure_timestamp_field(boost::json::value& value) {
    auto* object = value.if_object();
    if (!object)
        return;
    if (object->contains("timestamp") || object->contains("ts") || object->contains("@timestamp"))
        return;
    const auto* date = object->if_contains("date");
    const auto* time = object->if_contains("time");
    if (!date || !time || !date->is_string() || !time->is_string())
        return;
    // Both texts are trimmed before joining, so " d " and "10:15" give "dT10:15"; neither is
    // checked to be a real date or time.
    std::string stamp(utf8::trim(std::string_view(date->get_string())));
    stamp.push_back('T');
    stamp.append(utf8::trim(std::string_view(time->get_string())));
    object->emplace("timestamp", std::move(stamp));
}

IngestionResult parse_for_ingestion(std::string_view raw, const LogPipeline& pipeline,
                                    const ProcessorMap& processors) {
    IngestionResult result;
    if (pipeline.steps.empty())
        return result;

    // Only the first entry is parsed; a rule that does not compile leaves the
    // text whole.
    std::string first_entry;
    std::string_view entry = raw;
    if (pipeline.multiline_rule) {
        auto groups = group_entries(raw, pipeline.multiline_rule);
        if (groups && !groups->empty()) {
            first_entry = std::move(groups->front());
            entry = first_entry;
        }
    } else {
        // Without a rule the first non-blank line is the entry: the grouping
        // above, without building every line.
        std::size_t start = 0;
        while (start < raw.size()) {
            std::size_t end = raw.find('\n', start);
            if (end == std::string_view::npos)
                end = raw.size();
            std::string_view line = raw.substr(start, end - start);
            // A position short of the end means a '\n' was found, so the last line keeps its '\r'
            // just as in split_lines.
            if (end < raw.size() && !line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            if (!utf8::trim(line).empty()) {
                entry = line;
                break;
            }
            start = end + 1;
        }
    }
    if (processors.empty())
        return result;

    // The first object that matches is taken whole, storage and all, so
    // nothing of it is copied; later ones are merged into it.
    std::optional<boost::json::object> fields;
    // Points into `processors` and is overwritten by each match, so the result names the last step
    // that matched, not the first.
    const LogProcessor* matched = nullptr;
    std::string field_text;
    for (const auto& step : pipeline.steps) {
        const auto found = processors.find(step.processor_id);
        if (found == processors.end())
            continue;
        std::string_view input = entry;
        if (step.input_from_field) {
            const auto* value = fields ? fields->if_contains(*step.input_from_field) : nullptr;
            if (!value)
                continue;
            // A string is read in place: `fields` does not change until the
            // processor has run.
            if (const auto* s = value->if_string()) {
                input = std::string_view(s->data(), s->size());
            } else {
                // The text must live outside this block because `input` views it until the
                // processor has run.
                field_text = json::to_text(*value);
                input = field_text;
            }
        }
        input = apply_limit(input, step.preview_limit_bytes).text;
        auto outcome = execute_processor(input, found->second);
        // A processor error counts as no match: the step adds nothing and the next one gets its
        // turn.
        if (!outcome || !outcome->matched)
            continue;
        matched = &found->second;
        if (outcome->parsed) {
            ensure_timestamp_field(*outcome->parsed);
            if (auto* object = outcome->parsed->if_object()) {
                // The object is copied because its keys are also merged below. That merge runs
                // afterwards, so an output key named like the input field overwrites the nested
                // copy.
                if (step.replace_input_field.value_or(false) && step.input_from_field && fields)
                    (*fields)[*step.input_from_field] = *object;
                // On a shared key the later step wins: {"a":1,"b":2} followed by {"b":3} leaves a
                // as 1 and b as 3.
                if (!fields || fields->empty())
                    fields.emplace(std::move(*object));
                else
                    for (auto& [key, value] : *object)
                        (*fields)[key] = std::move(value);
            }
        }
        // Reached only after a match, so a failing step never ends the run.
        if (step.stop_on_success)
            break;
    }
    if (!matched)
        return result;
    result.unparsed = false;
    result.processor_name = matched->name;
    result.format = std::string(processor_type(matched->config));
    result.processor_id = matched->id;
    // A match that yields no object, or only empty ones, leaves the fields unset although the
    // result counts as parsed.
    if (fields && !fields->empty())
        result.fields.emplace(std::move(*fields));
    return result;
}

}  // namespace tarnwick::log_parser::pipeline
