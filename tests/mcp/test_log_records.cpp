/*
 * Compares two ways of writing a log record as JSON. One writes straight from the record's stored
 * text, the other first reads the record back as a value, turns it into a log item and writes
 * that. Both go through the same kind of writer, and their output must match exactly for each
 * stored shape, pin set and layout style.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "log_store.hpp"
#include "mcp/log_records.hpp"
#include "mcp/tools.hpp"

using namespace tarnwick;
using namespace tarnwick::mcp::tools;
namespace bj = boost::json;

// Records written from the stored text must be the records of the values
// read back, byte for byte, in both styles.
TEST(McpLogRecords, TextRecordsEqualValueRecords) {
    // The rows mix well-formed entries with odd ones: missing members, wrong types, escapes,
    // nested containers and values that are not objects at all. Both paths must agree even where
    // an entry makes little sense. With three pin sets and two styles, the 26 rows give 156
    // comparisons.
    const char* stored[] = {
        R"({"Json":{"raw":"r","value":{"level":"info","time":"T1"}},"_received_at":"R"})",
        R"({"Json":{"raw":"r","value":{"timestamp":5,"time":"T1"}},"_received_at":"R"})",
        R"({"Json":{"raw":"r","value":{"timestamp":"T0","time":"T1"}},"_received_at":"R"})",
        R"({"Json":{"raw":"r","value":{"time":null}},"_received_at":"R"})",
        R"({"Json":{"raw":"5","value":5},"_received_at":"R"})",
        R"({"Json":{"raw":"[]","value":[]},"_received_at":"R"})",
        R"({"Json":{"raw":"r","value":{"a":{"b":[1,{"c":"d,e:f"}],"e":{}},"z":"\"q\""}}})",
        R"({"Json":{"raw":"no value"},"_received_at":"R"})",
        R"({"Json":"not an object","Plain":"p"})",
        R"({"Plain":"hello \"you\"\n","_received_at":"R","_source":"s"})",
        R"({"Plain":7,"_received_at":"R"})",
        R"({"Structured":{"raw":"r","format":"f","fields":{"timestamp":"T2","n":1}}})",
        R"({"Structured":{"raw":"r","format":"f"},"_received_at":"R"})",
        R"({"Multiline":{"lines":["a",3,"b\tc","\"d\""]},"_received_at":"R"})",
        R"({"Multiline":{"lines":[]}})",
        R"({"Multiline":{"lines":[1,{"x":["y"]}]}})",
        R"({"Multiline":{"lines":"not an array"},"_received_at":"R"})",
        R"({"Raw":"x","_received_at":"R"})",
        R"({"Raw":"x","_received_at":5})",
        R"({"Raw":"caf\u00e9 \u0001","id":"replaced"})",
        R"({})",
        R"(7)",
        R"("text")",
        R"([1,{"a":2}])",
        R"(null)",
        R"({"id":"x","value":1})",
    };
    // The second set holds the id the record is made with, so a pinned record is compared as well
    // as unpinned ones.
    const PinnedSet pin_sets[] = {{}, {"log-a-1"}, {""}};
    for (const char* text : stored) {
        auto record = log_store::LogStore::make_record("log-a-1", bj::parse(text));
        for (const auto& pinned : pin_sets) {
            for (json::Style style : {json::Style::Compact, json::Style::Pretty}) {
                std::string from_text, from_value;
                // Each writer appends to its own string, so the strings must stay alive and be
                // compared only after both arrays are closed.
                json::Writer a(from_text, style), b(from_value, style);
                // Nested, as in an answer, so the layout's depth counts.
                a.begin_array();
                write_log_record(a, *record, pinned);
                a.end_array();
                b.begin_array();
                b.value(to_log_item(record->value(), pinned));
                b.end_array();
                EXPECT_EQ(from_text, from_value) << text;
            }
        }
    }
}
