// The quick test of a stored value by its raw line may only rule out what
// the full search rules out: a search of stored entries answers exactly as
// a search of their values does, whatever of the value does not stand in
// the line (escaped and added strings, fractions, names a store shares,
// values that were never read from their line).
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <chrono>
#include <string>
#include <vector>

#include "../../bench/lines/varied_lines.hpp"
#include "log_store.hpp"
#include "log_store_line_reader.hpp"
#include "query_engine/log_filter.hpp"
#include "search/tape_probe.hpp"
#include "server/log_entry.hpp"
#include "util/json_writer.hpp"

using namespace tarnwick;
namespace bj = boost::json;
namespace le = tarnwick::server::log_entry;
namespace ls = tarnwick::log_store;

namespace {

Timestamp fixed_now() {
    return Timestamp(std::chrono::sys_days(std::chrono::year(2024) / 1 / 15)) +
           std::chrono::hours(10) + std::chrono::microseconds(123456);
}

// A line stored as the tab worker stores it (read straight into its tape),
// beside the generic value a search of values reads.
struct Stored {
    std::string line;
    ls::LogRef record;
    bj::value value;
};

Stored store_line(ls::LineReader& reader, const std::string& line) {
    const auto read = reader.read(line, &fixed_now);
    ls::RecordParts parts;
    parts.raw = read.text;
    if (read.json) {
        parts.kind = ls::EntryKind::Json;
        parts.tape = reader.tape();
        parts.tape_ascii = read.ascii;
        parts.signature = read.signature;
    }
    static ls::BlockSource blocks;
    ls::RecordWriter writer(blocks);
    return {line, writer.write(parts, 1, 2), le::LogEntry::parse(line, &fixed_now).serialize()};
}

Stored store_value(const std::string& text) {
    const bj::value v = bj::parse(text);
    return {text, ls::LogStore::make_record("log-1-2", v), v};
}

}  // namespace

TEST(TapeProbe, StoredEntriesAreFoundExactlyAsTheirValues) {
    ls::LineReader reader;
    std::vector<Stored> entries;
    const char* lines[] = {
        R"({"msg":"a \u0074imeout here","n":1})",
        R"({"msg":"say \"timeout\" now"})",
        R"({"ratio":1e2,"t":"x"})",
        R"({"ratio":2.50,"level":"info"})",
        R"({"n":-0,"big":18446744073709551615,"neg":-42})",
        R"({"ok":true,"gone":null,"no":false})",
        R"({"message":"no time here"})",
        "{\"tabbed\":\t\"time out\",\t\"n\":7}",
        "{\"cr\":\"x\"}\r",
        R"({"m":"Kelvin €","k":"ﬃ"})",
        R"({"city":"İstanbul"})",
        R"("{\"inner\":\"timeout\",\"n\":100,\"f\":0.25}")",
        R"("just a quoted text with timeout")",
        R"([1,2.5,"three",{"four":[true]}])",
        R"({"a\"b":"c\\d","e\u0041":"\u00e9"})",
        "plain timeout line 100 true",
        R"({"deep":{"deeper":{"deepest":["timeout",{"x":1.5e-7}]}}})",
    };
    for (const char* line : lines)
        entries.push_back(store_line(reader, line));
    const bench::VariedLines varied(11);
    for (std::uint64_t n = 0; n < 1500; ++n)
        entries.push_back(store_line(reader, varied.json(n)));
    // Values that were never read from their line: nothing of them stands in it.
    for (
        const char* text : {
            R"({"Json":{"raw":"","value":{"ok":true,"n":200,"d":2.5,"s":"timeout"}}})",
            R"({"Json":{"raw":"{}","value":{"gone":null,"no":false,"u":18446744073709551615}}})",
            R"({"Structured":{"raw":"GET /x 500","format":"f","fields":{"status":404,"ratio":0.5,"m":"PUT"}}})",
            R"({"Json":{"raw":"timeout 100 true","value":{"x":"y"}}})",
        })
        entries.push_back(store_value(text));

    // Words as free text of the query language, and the same made plain-text
    // searches (a text that is no valid query).
    const std::vector<std::string> words = {
        "timeout",   "time out", "TIMEOUT", "100",      "100.0", "2.5",    "1.5e-07",
        "0",         "-",        "-42",     "true",     "rue",   "null",   "false",
        "al",        "kelvin",   "ﬃ",       "i̇stanbul", "inner", "n",      "ea",
        "timestamp", "2024",     "00",      "e",        "u0041", "put",    "404",
        "0.5",       "get",      "x",       "ms",       "error", "\u00e9", "18446744073709551615",
        "+",         "e-07",     "1e2",
    };
    for (const auto& word : words) {
        for (const std::string& query : {word, word + " ("}) {
            const query_engine::LogFilter filter(query, "message", nullptr);
            for (const auto& e : entries)
                EXPECT_EQ(filter(*e.record), filter(e.value)) << query << " on " << e.line;
        }
    }
}

TEST(TapeProbe, RulesOutALineThatHoldsTheWordNowhere) {
    ls::LineReader reader;
    const Stored e = store_line(reader, R"({"level":"info","message":"fine","n":3,"f":0.5})");
    const auto probe = [&](const char* word) {
        const search::LowerNeedle needle(word);
        return search::TapeProbe(needle).may_hold(e.record->tape(), needle);
    };
    EXPECT_FALSE(probe("timeout"));
    EXPECT_FALSE(probe("7"));
    EXPECT_TRUE(probe("FINE"));
    EXPECT_TRUE(probe("0.5"));
    // The added "timestamp" stands nowhere in the line.
    EXPECT_TRUE(probe("timestamp"));
}

TEST(TapeProbe, FindsWhatAFieldsEscapesAddToItsText) {
    // The field stands in the line, but its text has a backslash before
    // each quote: a search of the text finds those too.
    const Stored e = store_value(
        R"({"Structured":{"raw":"GET \"curl/8.5\" x","format":"grok","fields":{"agent":"\"curl/8.5\""}}})");
    const auto probe = [&](const char* word) {
        const search::LowerNeedle needle(word);
        return search::TapeProbe(needle).may_hold(e.record->tape(), needle);
    };
    EXPECT_TRUE(probe(R"(\"CURL)"));
    EXPECT_TRUE(probe(R"(8.5\")"));
    EXPECT_FALSE(probe(R"(\"x)"));
}
