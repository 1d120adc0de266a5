// The page's test bench reads JSON and logfmt itself; this runs the same
// table of lines (ui/tests/stores/local-parse.test.ts reads it too) through
// the backend's pipeline preview, so that the two never drift apart.

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <fstream>
#include <sstream>

#include "lib/harness_process.hpp"
#include "support/scoped_temp_dir.hpp"

namespace tarnwick::lib {
namespace {

namespace json = boost::json;

// Each test starts on a new temporary home and saves no processor, so both ids have to name
// processors that the backend brings itself.
constexpr const char* json_processor = "00000000-0000-0000-0000-000000000001";
constexpr const char* logfmt_processor = "00000000-0000-0000-0000-000000000002";

// The table is one object whose "json" and "logfmt" members hold the rows; a file that cannot be
// opened gives parse an empty text.
json::value read_table() {
    std::ifstream file(TARNWICK_TEST_DATA_DIR "/json-logfmt-lines.json");
    std::stringstream text;
    text << file.rdbuf();
    return testing::HarnessProcess::parse(text.str());
}

// Numbers are equal by value: the page cannot tell 5 from 5.0.
bool same(const json::value& a, const json::value& b) {
    // Numbers come before the kind check, since an integer 5 and a double 5.0 differ in kind and
    // would fail there. Compared as doubles, integers above 2^53 can be equal here though they
    // differ by one.
    if (a.is_number() && b.is_number())
        return a.to_number<double>() == b.to_number<double>();
    if (a.kind() != b.kind())
        return false;
    if (a.is_array()) {
        const auto& x = a.get_array();
        const auto& y = b.get_array();
        if (x.size() != y.size())
            return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!same(x[i], y[i]))
                return false;
        return true;
    }
    if (a.is_object()) {
        const auto& x = a.get_object();
        const auto& y = b.get_object();
        if (x.size() != y.size())
            return false;
        // Key order does not count. With equal sizes and no key twice in an object, finding each
        // key of x in y is enough; no search the other way is needed.
        for (const auto& [key, value] : x) {
            const auto* other = y.if_contains(key);
            if (!other || !same(value, *other))
                return false;
        }
        return true;
    }
    return a == b;
}

// The whole input is one entry, as the page reads it: no line starts a new one.
json::object one_entry_pipeline(const char* processor) {
    // The start pattern reaches the backend as \b\B, a word boundary and its opposite at the same
    // place, which no position satisfies.
    return {
        {"id", "6b0e5d0a-7c61-4c8e-9a0b-2f4b7f0c1d11"},
        {"name", "shared lines"},
        {"steps", json::array{json::object{{"processorId", processor}, {"stopOnSuccess", true}}}},
        {"multilineRule", json::object{{"startPattern", "\\b\\B"},
                                       {"patternType", "regex"},
                                       {"includeBlankLines", true},
                                       {"timeoutMs", 100}}}};
}

void check_rows(testing::HarnessProcess& h, const json::array& rows, const char* processor) {
    for (const auto& row : rows) {
        const auto& r = row.get_object();
        SCOPED_TRACE(std::string(r.at("label").as_string()));
        const auto reply =
            h.call("preview_pipeline",
                   {{"request", json::object{{"rawInput", r.at("input")},
                                             {"pipeline", one_entry_pipeline(processor)}}}});
        // A refused call ends check_rows here, so the later rows of the table do not run; the
        // mismatches below are recorded and the loop goes on.
        ASSERT_EQ(reply.at("ok"), true) << reply;
        const auto& entries = reply.at("value").at("entries").as_array();
        // An input that yields no entry counts as unmatched, and the emptiness test has to come
        // first to keep entries[0] from being read then. One trace is enough, as the pipeline has
        // one step.
        const bool matched = !entries.empty() &&
                             entries[0].at("stepTraces").as_array().at(0).at("matched").as_bool();
        EXPECT_EQ(matched, r.at("matched").as_bool()) << reply;
        // Fields are compared only where both sides matched; a disagreement about the match itself
        // is already reported above.
        if (matched && r.at("matched").as_bool()) {
            const auto& parsed = entries[0].at("stepTraces").as_array().at(0).at("parsedFields");
            EXPECT_TRUE(same(parsed, r.at("parsed")))
                << "backend: " << json::serialize(parsed)
                << "\ntable:   " << json::serialize(r.at("parsed"));
        }
    }
}

TEST(HarnessParseLines, TheJsonProcessorReadsTheSharedLinesAsThePageDoes) {
    testing::ScopedTempDir home;
    testing::HarnessProcess h(home.path());
    ASSERT_TRUE(h.started());
    check_rows(h, read_table().at("json").as_array(), json_processor);
}

TEST(HarnessParseLines, TheLogfmtProcessorReadsTheSharedLinesAsThePageDoes) {
    testing::ScopedTempDir home;
    testing::HarnessProcess h(home.path());
    ASSERT_TRUE(h.started());
    check_rows(h, read_table().at("logfmt").as_array(), logfmt_processor);
}

}  // namespace
}  // namespace tarnwick::lib
