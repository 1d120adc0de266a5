/*
 * Pins how a line of log text becomes a Plain or Json entry, when a JSON object is given a
 * timestamp, and how entries of the five variants are written as JSON and read back. The parse
 * tests run lines through LogEntry::parse; those whose stamp matters set g_now first and pass
 * fixed_clock, so the added time is known in advance. The form tests build variants directly and
 * compare exact text, so key order and the difference between a missing key and a null both count.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "server/log_entry.hpp"
#include "util/json_writer.hpp"

namespace le = tarnwick::server::log_entry;
using tarnwick::Timestamp;

namespace {

// The time fixed_clock returns. The function captures nothing, so the value has to live outside
// it, and a test must set it before it parses a line that may be stamped.
Timestamp g_now;
Timestamp fixed_clock() {
    return g_now;
}

Timestamp at(std::int64_t seconds, std::int64_t nanos) {
    return Timestamp(std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos));
}

// This number and kNowText name the same instant in UTC, so they change together, as do the
// literals in ClockFractionDigits.
constexpr std::int64_t kNowSeconds = 1704103200;  // 2024-01-01T10:00:00
constexpr const char* kNowText = "2024-01-01T10:00:00+00:00";

std::string form(const le::LogEntry& e) {
    return e.to_json_text();
}

struct ParseCase {
    const char* label;
    std::string line;
    std::string expected_form;  // compact JSON form, keys sorted
};

}  // namespace

TEST(LogEntryParse, TableOfLines) {
    g_now = at(kNowSeconds, 0);
    // Carries its own quotes because it is spliced between raw string pieces where a JSON value is
    // expected.
    const std::string now = std::string("\"") + kNowText + "\"";
    // In a Json entry raw keeps the line as read, less its trailing white space, while value holds
    // the parsed and possibly stamped result. An object with timestamp, @timestamp or ts is left
    // alone, even if that key holds null. A string date and a string time are trimmed and joined
    // with T: " 2024-01-02 " and "10:00:00" give 2024-01-02T10:00:00. A quoted line is parsed once
    // more, and only once: "\"42\"" ends as the string 42, not the number.
    const std::vector<ParseCase> cases = {
        {"trailing blanks removed from plain text", "hello world  ", R"({"Plain":"hello world"})"},
        {"empty line", "", R"({"Plain":""})"},
        {"only blanks", "   ", R"({"Plain":""})"},
        {"leading blanks kept", "  hi", R"({"Plain":"  hi"})"},
        {"json then text", R"({"a":1} tail)", R"({"Plain":"{\"a\":1} tail"})"},
        {"number is json without stamp", "42", R"({"Json":{"raw":"42","value":42}})"},
        {"empty object gets now", "{}",
         R"({"Json":{"raw":"{}","value":{"timestamp":)" + now + "}}}"},
        {"ts present leaves object", R"({"ts":1})",
         R"({"Json":{"raw":"{\"ts\":1}","value":{"ts":1}}})"},
        {"null timestamp counts as present", R"({"timestamp":null})",
         R"({"Json":{"raw":"{\"timestamp\":null}","value":{"timestamp":null}}})"},
        {"@timestamp counts", R"({"@timestamp":"x"})",
         R"({"Json":{"raw":"{\"@timestamp\":\"x\"}","value":{"@timestamp":"x"}}})"},
        {"date and time joined", R"({"date":" 2024-01-02 ","time":"10:00:00"})",
         R"({"Json":{"raw":"{\"date\":\" 2024-01-02 \",\"time\":\"10:00:00\"})"
         R"(","value":{"date":" 2024-01-02 ","time":"10:00:00","timestamp":"2024-01-02T10:00:00"}}})"},
        {"ts wins over date and time", R"({"date":"d","time":"t","ts":0})",
         R"({"Json":{"raw":"{\"date\":\"d\",\"time\":\"t\",\"ts\":0}","value":{"date":"d","time":"t","ts":0}}})"},
        {"only time unchanged", R"({"time":"10:00"})",
         R"({"Json":{"raw":"{\"time\":\"10:00\"}","value":{"time":"10:00"}}})"},
        {"string date numeric time unchanged", R"({"date":"d","time":5})",
         R"({"Json":{"raw":"{\"date\":\"d\",\"time\":5}","value":{"date":"d","time":5}}})"},
        {"numeric date without time gets now", R"({"date":1})",
         R"({"Json":{"raw":"{\"date\":1}","value":{"date":1,"timestamp":)" + now + "}}}"},
        {"quoted object read once more", R"("{\"ts\":1}")",
         R"({"Json":{"raw":"\"{\\\"ts\\\":1}\"","value":{"ts":1}}})"},
        {"quoted object stamped", R"("{}")",
         R"({"Json":{"raw":"\"{}\"","value":{"timestamp":)" + now + "}}}"},
        {"quoted non-json stays string", R"("hello")",
         R"({"Json":{"raw":"\"hello\"","value":"hello"}})"},
        {"two levels of quoting stop after one", R"("\"42\"")",
         R"({"Json":{"raw":"\"\\\"42\\\"\"","value":"42"}})"},
        {"crlf removed from raw", "{\"ts\":1}\r\n",
         R"({"Json":{"raw":"{\"ts\":1}","value":{"ts":1}}})"},
        {"leading blanks kept in raw", "  {\"ts\":1}",
         R"({"Json":{"raw":"  {\"ts\":1}","value":{"ts":1}}})"},
        {"unicode white space trimmed", "x\u00a0\u3000", R"({"Plain":"x"})"},
        {"two json values are plain", "1 2", R"({"Plain":"1 2"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(form(le::LogEntry::parse(c.line, &fixed_clock)), c.expected_form) << c.label;
    }
}

// The fraction is written with no digits or in groups of three, with the shortest that loses
// nothing: 120'000'000 ns gives .120, not .12, and 123'456'000 ns gives six digits.
TEST(LogEntryParse, ClockFractionDigits) {
    const struct {
        std::int64_t nanos;
        const char* expected;
    } cases[] = {
        {0, "2024-01-01T10:00:00+00:00"},
        {120'000'000, "2024-01-01T10:00:00.120+00:00"},
        {123'456'000, "2024-01-01T10:00:00.123456+00:00"},
        {123'456'789, "2024-01-01T10:00:00.123456789+00:00"},
    };
    for (const auto& c : cases) {
        g_now = at(kNowSeconds, c.nanos);
        const auto entry = le::LogEntry::parse("{}", &fixed_clock);
        const auto* json = entry.get_if<le::Json>();
        // Stops the test here if the entry is not Json, since the next line reads through the
        // pointer.
        ASSERT_NE(json, nullptr);
        EXPECT_EQ(json->value.at("timestamp").as_string(), c.expected);
    }
}

TEST(LogEntryParse, DeepNestingBeyondReaderLimitIsPlain) {
    // The brackets balance, so the text is valid JSON and depth alone turns it into Plain. The
    // tests place the limit somewhere from 100 up to 199 levels without fixing it further.
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    EXPECT_NE(le::LogEntry::parse(deep).get_if<le::Plain>(), nullptr);
    const std::string fine = std::string(100, '[') + std::string(100, ']');
    EXPECT_NE(le::LogEntry::parse(fine).get_if<le::Json>(), nullptr);
}

TEST(LogEntryForm, EveryVariant) {
    // The fields are given as b, then a, so the expected a, then b shows that keys are sorted on
    // writing.
    le::Structured no_conf{"r", "grok", {{"b", 1}, {"a", "x"}}, std::nullopt};
    le::Structured conf = no_conf;
    // 0.9F has no exact binary form; widened to double it is 0.8999999761581421, and that is the
    // text expected below.
    conf.confidence = 0.9F;
    le::Structured inf = no_conf;
    // JSON has no infinity, so a confidence that is set but not finite is written as null, whereas
    // an unset one leaves the key out.
    inf.confidence = std::numeric_limits<float>::infinity();
    const struct {
        const char* label;
        le::LogEntry entry;
        const char* expected;
    } cases[] = {
        {"raw", le::Raw{"line"}, R"({"Raw":"line"})"},
        {"plain", le::Plain{"p"}, R"({"Plain":"p"})"},
        {"json", le::Json{"1", 1}, R"({"Json":{"raw":"1","value":1}})"},
        {"structured without confidence has three keys", no_conf,
         R"({"Structured":{"fields":{"a":"x","b":1},"format":"grok","raw":"r"}})"},
        {"confidence is the nearest double", conf,
         R"({"Structured":{"confidence":0.8999999761581421,"fields":{"a":"x","b":1},"format":"grok","raw":"r"}})"},
        {"non-finite confidence is null", inf,
         R"({"Structured":{"confidence":null,"fields":{"a":"x","b":1},"format":"grok","raw":"r"}})"},
        {"multiline without format has only lines", le::Multiline{{"a", "b"}, std::nullopt},
         R"({"Multiline":{"lines":["a","b"]}})"},
        {"multiline with format", le::Multiline{{"a"}, "java"},
         R"({"Multiline":{"format":"java","lines":["a"]}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.entry.to_json_text(), c.expected) << c.label;
        // The generic writer must give the same text as the entry's own method.
        EXPECT_EQ(tarnwick::json::write_text(c.entry), c.expected) << c.label;
    }
}

TEST(LogEntryForm, ReadsBackEveryVariant) {
    const le::LogEntry entries[] = {
        le::Raw{"line"},
        le::Plain{"p"},
        le::Json{"{}", boost::json::object{{"a", 1}}},
        le::Structured{"r", "logfmt", {{"k", "v"}}, 0.5F},
        le::Multiline{{"a", "b"}, "f"},
    };
    for (const auto& e : entries) {
        auto back = tarnwick::json::read_text<le::LogEntry>(e.to_json_text());
        ASSERT_TRUE(back) << back.error().text();
        EXPECT_EQ(*back, e) << e.to_json_text();
    }
    // The message is compared whole, so adding, renaming or reordering variants changes it.
    auto bad = tarnwick::json::read_text<le::LogEntry>(R"({"Text":"x"})");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(),
              "unknown variant `Text`, expected one of `Raw`, `Plain`, `Json`, `Structured`, "
              "`Multiline`");
}

TEST(LogEntryForm, IntoObjectMatchesSerializeAndRawText) {
    const le::LogEntry entries[] = {
        le::Raw{"r"},
        le::Plain{"p"},
        le::Json{"1", 1},
        le::Structured{"s", "grok", {}, std::nullopt},
        le::Multiline{{"first", "second"}, std::nullopt},
        le::Multiline{{}, std::nullopt},
    };
    // Paired with entries by index, so both lists must grow together. A Multiline entry gives its
    // first line as raw text, or an empty string when it has no lines.
    const char* raws[] = {"r", "p", "1", "s", "first", ""};
    for (std::size_t i = 0; i < std::size(entries); ++i) {
        EXPECT_EQ(entries[i].raw_text(), raws[i]);
        // into_object is called on an rvalue, so a copy is given up and entries[i] stays intact
        // for the comparison.
        le::LogEntry copy = entries[i];
        EXPECT_EQ(boost::json::value(std::move(copy).into_object()),
                  boost::json::value(entries[i].serialize()));
    }
}
