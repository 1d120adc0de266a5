/*
 * Runs a processor definition against sample text and returns what each trial parsed, or why it
 * parsed nothing. test_processor_config cuts the sample into trimmed lines and hands each to the
 * parser for its type, while test_processor_pattern gives a regex or grok pattern one single
 * input. Both first turn the type's name into a Kind, then share regex_test and grok_test. A
 * request that cannot be tried at all is an error of the command; a sample that does not parse is
 * an ordinary result that carries its error text.
 */
#include "commands/processor_test.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <boost/json/object.hpp>

#include "commands/definition_state.hpp"
#include "log_parser/grok.hpp"
#include "log_parser/json.hpp"
#include "log_parser/logfmt.hpp"
#include "log_parser/pipeline.hpp"
#include "log_parser/regex.hpp"
#include "util/utf8.hpp"

namespace tarnwick::commands::processor_test {

namespace {

// Shared by the regex and grok tests, so that both report a miss in the same words.
constexpr std::string_view kDidNotMatch = "Pattern did not match";

TestPatternResult failed(std::string error) {
    return {false, std::nullopt, std::move(error)};
}

// The outcome is taken by value so that its parsed value can be moved out. Each caller supplies
// the wording for a miss, which becomes the result's error.
TestPatternResult from_outcome(log_parser::ParseOutcome outcome, std::string_view no_match) {
    if (!outcome.matched)
        return failed(std::string(no_match));
    return {true, std::move(outcome.parsed), std::nullopt};
}

enum class Kind : std::uint8_t { Json, Logfmt, Regex, Grok };

// Names are compared exactly, so "JSON" gives nullopt, which both commands turn into an error.
std::optional<Kind> kind_of(std::string_view type) {
    if (type == "json")
        return Kind::Json;
    if (type == "logfmt")
        return Kind::Logfmt;
    if (type == "regex")
        return Kind::Regex;
    if (type == "grok")
        return Kind::Grok;
    return std::nullopt;
}

}  // namespace

// An error from the grok parser and a plain miss both end as a failed result, the first with the
// parser's own message, the second with kDidNotMatch.
TestPatternResult grok_test(std::string_view text, const std::string& pattern,
                            const NamedPatterns& definitions) {
    log_parser::GrokStepConfig step{log_parser::InlinePattern{pattern}, definitions};
    auto outcome = log_parser::grok::parse(text, step, {}, {});
    if (!outcome)
        return failed(outcome.error().message());
    return from_outcome(std::move(*outcome), kDidNotMatch);
}

// A match alone is not enough: `\d+` matches "42" but has no named group, so the test still fails,
// with "No named groups captured".
TestPatternResult regex_test(std::string_view text, std::string_view pattern) {
    auto re = log_parser::regex::compile(pattern);
    if (!re)
        return failed("Invalid regex: " + re.error());
    // RE2 leaves the whole match out of its count, so one slot is added for it at index 0.
    // `(?P<a>\d+)-(\d+)` has two groups and needs three slots, with `a` at index 1.
    const int groups = (*re)->NumberOfCapturingGroups() + 1;
    std::vector<re2::StringPiece> match(static_cast<std::size_t>(groups));
    switch (log_parser::regex::bounded_match(**re, text, match.data(), groups)) {
        case log_parser::regex::Search::Match:
            break;
        case log_parser::regex::Search::NoMatch:
            return failed(std::string(kDidNotMatch));
        case log_parser::regex::Search::TooCostly:
            return failed("The input is too long for this pattern to be searched in time");
    }
    // Sorted by name; a group that took no part has no text at all, while an
    // empty capture points into the input.
    std::vector<std::pair<std::string_view, std::string_view>> captured;
    for (const auto& [name, index] : (*re)->NamedCapturingGroups()) {
        const re2::StringPiece& piece = match[static_cast<std::size_t>(index)];
        if (piece.data() != nullptr)
            captured.emplace_back(name, std::string_view(piece.data(), piece.size()));
    }
    if (captured.empty())
        return failed("No named groups captured");
    std::sort(captured.begin(), captured.end());
    // The object copies the names and values, which until here are views into the compiled pattern
    // and into `text`.
    boost::json::object fields;
    fields.reserve(captured.size());
    for (const auto& [name, value] : captured)
        fields.emplace(name, value);
    return {true, boost::json::value(std::move(fields)), std::nullopt};
}

// Blank lines give no result, so there may be fewer results than lines: "a=1", an empty line and "
// b=2" give two, for "a=1" and "b=2". A pattern passed with json or logfmt is ignored.
CommandResult test_processor_config(CommandCall&, std::string processor_type,
                                    std::optional<std::string> pattern,
                                    std::optional<NamedPatterns> additional_patterns,
                                    std::string test_input) {
    const auto kind = kind_of(processor_type);
    if (!kind)
        return Err{"Unknown processor type: " + processor_type};
    // Both pattern checks come before the loop, so that `*pattern` is reached only with a value
    // and a sample without lines still gets the error.
    if (*kind == Kind::Grok && !pattern)
        return Err{std::string("Grok parser requires a pattern")};
    if (*kind == Kind::Regex && !pattern)
        return Err{std::string("Regex parser requires a pattern")};
    const NamedPatterns definitions = additional_patterns.value_or(NamedPatterns{});

    std::vector<TestProcessorResult> results;
    for (std::string_view raw : log_parser::pipeline::split_lines(test_input)) {
        const std::string_view line = utf8::trim(raw);
        if (line.empty())
            continue;
        TestPatternResult r;
        switch (*kind) {
            case Kind::Json:
                r = from_outcome(log_parser::json::parse(line), "Invalid JSON");
                break;
            case Kind::Logfmt:
                r = from_outcome(log_parser::logfmt::parse(line), "No key=value pairs found");
                break;
            case Kind::Regex:
                r = regex_test(line, *pattern);
                break;
            case Kind::Grok:
                r = grok_test(line, *pattern, definitions);
                break;
        }
        // `line` is a view into `test_input`, so the result takes a copy that outlives this call.
        results.push_back({std::string(line), r.matched, std::move(r.parsed), std::move(r.error)});
    }
    return to_array(results);
}

CommandResult test_processor_pattern(CommandCall&, std::string processor_type, std::string pattern,
                                     std::optional<NamedPatterns> additional_patterns,
                                     std::string input) {
    const auto kind = kind_of(processor_type);
    // An empty optional differs from both kinds, so an unknown type is refused here together with
    // json and logfmt, and `*kind` below holds a value.
    if (kind != Kind::Regex && kind != Kind::Grok)
        return Err{"Unsupported processor type for pattern test: " + processor_type};
    // The input is tried whole: neither trimmed nor cut into lines.
    const TestPatternResult r =
        *kind == Kind::Regex
            ? regex_test(input, pattern)
            : grok_test(input, pattern, additional_patterns.value_or(NamedPatterns{}));
    return json::to_answer(r);
}

}  // namespace tarnwick::commands::processor_test
