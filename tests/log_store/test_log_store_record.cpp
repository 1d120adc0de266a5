// A stored entry is kept in parts (raw text, stamps, a tape of its value)
// and written back on demand: its text must be, byte for byte, what the JSON
// writer makes of the stored value with its id, whatever the value holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../../bench/lines/varied_lines.hpp"
#include "log_store.hpp"
#include "log_store_line_reader.hpp"
#include "server/log_entry.hpp"
#include "util/json_writer.hpp"
#include "util/utf8.hpp"
#include "util/value_reader.hpp"

using namespace tarnwick;
using namespace tarnwick::log_store;
namespace bj = boost::json;
namespace le = tarnwick::server::log_entry;

namespace {

bj::value read(std::string_view text) {
    boost::system::error_code ec;
    bj::value v = json::parse_value(text, ec);
    EXPECT_FALSE(ec) << text;
    return v;
}

// What the store showed for a value before it kept entries in parts: the
// value with "id" set (a non-object wrapped as {"id", "value"}), written by
// the one writer.
std::string expected_text(const bj::value& stored, const std::string& id) {
    if (stored.is_object()) {
        bj::value v = stored;
        v.get_object()["id"] = id;
        return json::to_text(v);
    }
    return json::to_text(bj::object{{"id", id}, {"value", stored}});
}

void expect_kept_exactly(const bj::value& stored, const std::string& id,
                         std::optional<EntryKind> kind = std::nullopt) {
    const LogRef r = LogStore::make_record(id, stored);
    const std::string want = expected_text(stored, id);
    EXPECT_EQ(r->json(), want);
    EXPECT_EQ(r->text_size(), want.size()) << want;
    EXPECT_EQ(r->id(), id);
    if (kind) {
        EXPECT_EQ(r->kind(), *kind) << want;
    }
    // Read back as a value, it is the stored value with its id.
    EXPECT_EQ(json::to_text(r->value()), stored.is_object() ? want : json::to_text(stored));
    EXPECT_EQ(r->is_ascii(), utf8::is_ascii(want)) << want;
}

}  // namespace

TEST(LogStoreRecord, EveryShapeIsWrittenAsTheWriterWritesTheStoredValue) {
    using K = EntryKind;
    struct Case {
        const char* value;
        std::optional<EntryKind> kind;
    };
    const Case cases[] = {
        {R"({"Plain":"hello"})", K::Plain},
        {R"({"Plain":"a \"quoted\" \\ line\twith\u0001control"})", K::Plain},
        {R"({"Plain":"caf\u00e9 \ud83d\ude00","_received_at":"2024-01-01T10:00:00+00:00"})",
         K::Plain},
        {R"({"Raw":"x","_received_at":"2024-01-01T10:00:00.500+00:00","_source":"tcp:9000"})",
         K::Raw},
        // Times before 1970 and near the ends of what a time holds; a source
        // that needs escapes.
        {R"({"Raw":"x","_received_at":"1969-12-31T23:59:59.999+00:00","_source":"file:a \"b\"\u0001.log"})",
         K::Raw},
        {R"({"Plain":"x","_received_at":"1700-01-01T00:00:00.000001+00:00"})", K::Plain},
        {R"({"Plain":"x","_received_at":"2261-12-31T23:59:59.999999999+00:00"})", K::Plain},
        {R"({"Plain":"x","_received_at":"1900-02-28T12:00:00.120+00:00"})", K::Plain},
        {R"({"Json":{"raw":"{\"b\":1,\"a\":[true,null,2.5]}","value":{"b":1,"a":[true,null,2.5]}},"_received_at":"2024-01-01T10:00:00.123456+00:00"})",
         K::Json},
        {R"({"Json":{"raw":"{\"a\":1}","value":{"a":1}},"_received_at":"2024-01-01T10:00:00.123456789+00:00","_source":"file:log/app.log"})",
         K::Json},
        {R"({"Json":{"raw":"42","value":42}})", K::Json},
        {R"({"Json":{"raw":"\"text\"","value":"text"}})", K::Json},
        {R"({"Json":{"raw":"x","value":{"big":18446744073709551615,"neg":-9223372036854775808,"f":1e21,"g":0.1,"h":-0.0,"i":100.0}}})",
         K::Json},
        {R"({"Structured":{"raw":"10.0.0.1 GET /x","format":"grok","fields":{"ip":"10.0.0.1","verb":"GET","n":3}},"_received_at":"2024-01-01T10:00:00+00:00","parsed_by":"6f9619ff-8b86-d011-b42d-00cf4fc964ff","parsed_by_name":"Access"})",
         K::Structured},
        {R"({"Structured":{"raw":"r","format":"unknown","fields":{}}})", K::Structured},
        // Fields that stand in the line but need escapes when written.
        {R"({"Structured":{"raw":"say \"hi there\" \\back\\ caf\u00e9\u0001","format":"grok","fields":{"q":"\"hi there\"","b":"\\back\\","say \"":"caf\u00e9\u0001","w":"there"}}})",
         K::Structured},
        {R"({"Structured":{"raw":"r","format":"json","fields":{"a":{"b":[1,{"c":"d"}]}}},"parsed_by_name":"n"})",
         K::Structured},
        // Shapes that are not kept in parts are kept whole.
        {R"({"Plain":"a","extra":1})", K::Object},
        {R"({"Plain":1})", K::Object},
        {R"({"Json":{"raw":"x"}})", K::Object},
        {R"({"Json":{"raw":"x","value":1,"more":2}})", K::Object},
        {R"({"Plain":"a","_received_at":"yesterday"})", K::Object},
        {R"({"Plain":"a","_received_at":"2024-01-01T10:00:00Z"})", K::Object},
        {R"({"Plain":"a","_received_at":"2024-01-01T10:00:00.5+00:00"})", K::Object},
        {R"({"Plain":"a","parsed_by":"x"})", K::Object},
        {R"({"Multiline":{"lines":["a","b"],"format":"f"}})", K::Object},
        {R"({"Plain":"a","Raw":"b"})", K::Object},
        {R"({})", K::Object},
        {R"({"zeta":1,"alpha":{"y":2,"x":[3,"\u2028"]},"id":"theirs"})", K::Object},
        // Keys that start alike for eight bytes and more, a key that another
        // one extends, the empty key, bytes past ASCII and below the space.
        {R"({"Json":{"raw":"x","value":{"abcdefghi":1,"abcdefgh":2,"abcdefgha":3,"abcdefg":4,"":5,"\u00e9":6,"z":7,"ab\u0000":8,"ab":9,"abcdefgh\u00e9":10,"ABC":11}}})",
         K::Json},
        {R"({"zz":1,"z":{"abcdefghij":1,"abcdefghii":2,"b":3},"\u00ff":2,"\u0001":3})", K::Object},
        {R"([1,2,3])", K::Other},
        {R"("just text")", K::Other},
        {R"(null)", K::Other},
    };
    for (const auto& c : cases)
        expect_kept_exactly(read(c.value), "log-1705312800123-42", c.kind);
    // Objects of every size around where sorting changes its way, keys in
    // reverse and in a shuffled order.
    std::mt19937 shuffle(7);
    for (int n : {1, 2, 23, 24, 25, 31, 32, 33, 40}) {
        std::vector<std::string> keys;
        for (int i = n; i > 0; --i)
            keys.push_back("key_" + std::to_string(i % 7) + "_" + std::to_string(i));
        for (int round = 0; round < 2; ++round) {
            if (round == 1)
                std::shuffle(keys.begin(), keys.end(), shuffle);
            bj::object fields;
            for (const auto& k : keys)
                fields[k] = k.size();
            expect_kept_exactly(bj::object{{"Json", {{"raw", "x"}, {"value", fields}}}}, "log-1-1",
                                K::Json);
            expect_kept_exactly(fields, "log-1-2", K::Object);
        }
    }
    // A raw text's escapes are counted once when the entry is made, up to
    // what the header holds: texts on either side of that, and texts that
    // need other escapes, in each shape with a raw text.
    const auto escapes = [](std::size_t n, std::string_view then) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i)
            text += i % 3 == 0 ? R"(\")" : i % 3 == 1 ? R"(\n)" : R"(a\\)";
        return text + std::string(then);
    };
    const std::string raws[] = {escapes(0, ""),           escapes(1, " plain"),
                                escapes(65534, ""),       escapes(65535, ""),
                                escapes(70000, "tail"),   escapes(20, R"(caf\u00e9)"),
                                escapes(20, R"(\u0001)"), R"(\t\b\f\r)"};
    for (const auto& raw : raws) {
        const std::string q = "\"" + raw + "\"";
        expect_kept_exactly(read(R"({"Plain":)" + q + "}"), "log-1-1", K::Plain);
        expect_kept_exactly(read(R"({"Raw":)" + q + R"(,"_source":"tcp:1"})"), "log-1-2", K::Raw);
        expect_kept_exactly(read(R"({"Json":{"raw":)" + q + R"(,"value":{"b":[1]}}})"), "log-1-3",
                            K::Json);
        expect_kept_exactly(
            read(R"({"Structured":{"raw":)" + q + R"(,"format":"f","fields":{"x":"y"}}})"),
            "log-1-4", K::Structured);
    }
    // Ids of any other form are kept as they are given.
    expect_kept_exactly(read(R"({"Plain":"x"})"), "an id of its own", K::Plain);
    expect_kept_exactly(read(R"({"Plain":"x"})"), "log-007-1", K::Plain);
}

// A parsed field that stands in the line costs its place there, not its
// bytes, also when its written text escapes some of them (the quoted
// referrer and agent of an access line).
TEST(LogStoreRecord, FieldsThatStandInTheLineAreNotCopiedEvenWhenWrittenEscaped) {
    const std::string agent = R"("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 \ Chrome")";
    const std::string raw = R"(10.0.0.1 - - "GET /x HTTP/1.1" 200 512 "-" )" + agent;
    bj::object fields{{"clientip", "10.0.0.1"},
                      {"request", "\"GET /x HTTP/1.1\""},
                      {"referrer", "\"-\""},
                      {"agent", agent}};
    const bj::value stored{{"Structured", {{"raw", raw}, {"format", "grok"}, {"fields", fields}}}};
    expect_kept_exactly(stored, "log-1-1", EntryKind::Structured);
    const LogRef r = LogStore::make_record("log-1-1", stored);
    EXPECT_EQ(r->tape().find("agent").get_string(), agent);
    // Header, line and a few bytes per field: the agent is not in it twice.
    EXPECT_LT(r->size(), sizeof(LogRecord) + raw.size() + 64);
}

// The tab worker's fallback reading of varied lines (and of lines written
// in odd ways), stored in parts, reads back as the value the reading gave.
TEST(LogStoreRecord, LinesReadAsJsonOrPlainAreKeptExactly) {
    const bench::VariedLines lines(3);
    std::vector<std::string> odd = {
        R"({"a": 1 , "b" : "x"})",
        R"({"b":1,"a":2,"b":3})",
        R"("{\"inner\":\"object\"}")",
        R"({"escaped":"line\nbreak","slash":"a\/b","u":"\u00e9"})",
        R"({"num":1.50,"exp":2E3,"neg":-0,"big":123456789012345678901234567890})",
        R"([{"x":1},{"y":[2,3]}])",
        R"(not json at all)",
        R"({"date":"2024-01-02","time":"10:00:00"})",
        R"(  {"leading":"blanks"}   )",
        R"({"deep":{"a":{"b":{"c":{"d":{"e":1}}}}}})",
    };
    for (std::uint64_t n = 0; n < 2000; ++n)
        odd.push_back(lines.json(n));
    for (const auto& line : odd) {
        auto value = le::LogEntry::parse(line).into_object();
        value.emplace("_received_at", "2024-01-15T10:00:00.123+00:00");
        expect_kept_exactly(value, "log-1705312800123-7");
    }
}

// Records built in many blocks stay readable as long as a handle holds them,
// after the store that made them is gone.
TEST(LogStoreRecord, HandlesKeepTheirBlocksAfterTheStoreIsGone) {
    std::vector<LogRef> kept;
    std::string newest;
    {
        LogStore store(1000);
        const std::string text(300, 'x');
        for (int i = 0; i < 50000; ++i) {
            const auto [id, r] = store.add_log(bj::object{{"Plain", text + std::to_string(i)}});
            (void)r;
            if (i % 997 == 0)
                kept.push_back(store.snapshot().back());
        }
        newest = store.snapshot().back()->json();
        EXPECT_EQ(store.len(), 1000U);
        EXPECT_GT(store.blocks().blocks_made(), 3U);
    }
    for (std::size_t k = 0; k < kept.size(); ++k)
        EXPECT_EQ(kept[k]->value().at("Plain").as_string(),
                  std::string(300, 'x') + std::to_string(k * 997));
    EXPECT_NE(newest.find("x49999"), std::string::npos);
}

// A full store lets go of its oldest blocks as it fills new ones, which may
// serve again: an entry written where a dropped one lay is named anew and
// reads back as written.
TEST(LogStoreRecord, EntriesWrittenWhereDroppedOnesLayAreNamedAnew) {
    LogStore store(1000);
    const std::string text(300, 'x');
    std::map<const LogRecord*, std::uint64_t> serial_at;
    std::size_t written_again = 0;
    for (int i = 0; i < 40000; ++i) {
        store.add_log(bj::object{{"Plain", text + std::to_string(i)}});
        const LogRef newest = store.newest_window(1, kMaxStoredBytes).logs.back();
        const auto [at, fresh] = serial_at.try_emplace(newest.get(), newest->serial());
        if (!fresh) {
            ++written_again;
            ASSERT_NE(at->second, newest->serial()) << i;
            at->second = newest->serial();
        }
        ASSERT_EQ(newest->value().at("Plain").as_string(), text + std::to_string(i));
    }
    EXPECT_GT(written_again, 1000U);
    const auto kept = store.snapshot();
    ASSERT_EQ(kept.size(), 1000U);
    for (std::size_t k = 0; k < kept.size(); ++k)
        EXPECT_EQ(kept[k]->value().at("Plain").as_string(), text + std::to_string(39000 + k));
}

namespace {

Timestamp fixed_now() {
    return Timestamp(std::chrono::sys_days(std::chrono::year(2024) / 1 / 15)) +
           std::chrono::hours(10) + std::chrono::microseconds(123456);
}

// A random JSON text: nesting, repeated and escaped keys, every kind of
// number, strings with escapes and characters beyond ASCII, blanks anywhere.
std::string random_json(std::mt19937& random, int depth = 0) {
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const char* blanks[] = {"", "", " ", "\t", "\n "};
    const auto blank = [&] { return std::string(blanks[pick(5)]); };
    const char* strings[] = {"\"a\"",
                             "\"level\"",
                             "\"with \\\"quotes\\\"\"",
                             "\"caf\\u00e9\"",
                             "\"caf\xC3\xA9\"",
                             "\"\"",
                             "\"line\\nbreak\"",
                             "\"a\\/b\"",
                             "\"timestamp\"",
                             "\"\\ud83d\\ude00 x\""};
    const char* numbers[] = {"0",
                             "-0",
                             "12",
                             "-7",
                             "1.5",
                             "1e3",
                             "2E-2",
                             "100.0",
                             "18446744073709551615",
                             "-9223372036854775808",
                             "123456789012345678901234",
                             "0.30000000000000004",
                             "1.0000000000000002"};
    const int kind = depth > 3 ? pick(4) : pick(6);
    switch (kind) {
        case 0:
            return strings[pick(10)];
        case 1:
            return numbers[pick(13)];
        case 2:
            return pick(3) == 0 ? "null" : pick(2) ? "true" : "false";
        case 3:
            return strings[pick(10)];
        case 4: {
            std::string out = "[" + blank();
            const int n = pick(4);
            for (int i = 0; i < n; ++i)
                out += (i ? "," + blank() : "") + random_json(random, depth + 1) + blank();
            return out + "]";
        }
        default: {
            std::string out = "{" + blank();
            const int n = pick(6);
            for (int i = 0; i < n; ++i)
                out += (i ? "," + blank() : "") + std::string(strings[pick(10)]) + blank() + ":" +
                       blank() + random_json(random, depth + 1);
            return out + blank() + "}";
        }
    }
}

}  // namespace

// Read straight into a tape, a line is stored exactly as when it is read
// into a generic value first: text, size, signature and ASCII-ness alike;
// the text's size the reading counted is that of the text written.
TEST(LogStoreRecord, ALineReadStraightIntoItsTapeIsStoredAsItsValueIs) {
    std::mt19937 random(20261227);
    std::vector<std::string> lines = {
        R"({"a": 1 , "b" : "x"})",
        R"({"b":1,"a":2,"b":3})",
        R"({"k":"first","k":"second","k":"third"})",
        R"("{\"inner\":\"object\",\"n\":1}")",
        R"("\"twice\"")",
        R"("just text")",
        R"({"date":" 2024-01-02 ","time":"10:00:00"})",
        R"({"time":12})",
        R"({"ts":null})",
        R"({})",
        R"(  {"leading":"blanks"}   )",
        R"({"a":1} trailing)",
        "",
        "plain words \t ",
        std::string(200, '[') + std::string(200, ']'),
        // An escaped name before an escaped value (the parser's buffer
        // reused), names repeated in nested objects, more pairs than the
        // signature sums up.
        R"({"k\u00e9y":"v\nal","n\"q":{"x":"1","x":"2"},"arr":["s",{"in":"side"}]})",
        R"({"a":{"b":"1"},"c":{"b":"1","b":"2"},"b":"3"})",
        // Values of every kind for the counted size; a string read in pieces.
        R"({"t":true,"f":false,"n":null,"i":-12,"u":18446744073709551615,"d":0.1,"e":[],"o":{}})",
        R"([1,"two",[3.5e10,{"k":"v"}],null])",
        R"({"date":"2024-01-02","time":"10:00:00","x":[]})",
        R"({"time":"no date"})",
        R"({"nothing":"about time"})",
        R"({"inner":{"timestamp":"x","date":"d","time":"t"}})",
        R"({"\u0074s":"an escaped name","d\u0061te":"2024-01-02","time":"10:00:00"})",
        R"("{}")",
        "\"" + std::string(70000, 'x') + "\\n\"",
        [] {
            std::string many = "{";
            for (int i = 0; i < 60; ++i)
                many += (i ? ",\"f" : "\"f") + std::to_string(i) + "\":\"v\"";
            return many + "}";
        }(),
    };
    const bench::VariedLines varied(5);
    for (std::uint64_t n = 0; n < 3000; ++n)
        lines.push_back(varied.json(n));
    for (int n = 0; n < 3000; ++n)
        lines.push_back(random_json(random));
    LineReader reader;
    RecordParts stamps;
    stamps.received_at = fixed_now();
    std::size_t counted = 0;
    for (const auto& line : lines) {
        // As a generic value first.
        const le::LogEntry entry = le::LogEntry::parse(line, &fixed_now);
        bj::object stored = entry.serialize();
        stored.emplace("_received_at", "2024-01-15T10:00:00.123456+00:00");
        const LogRef want = LogStore::make_record("log-1-2", stored);
        // Straight into its tape.
        const auto read = reader.read(line, &fixed_now);
        RecordParts parts = stamps;
        parts.raw = read.text;
        if (read.json) {
            parts.kind = EntryKind::Json;
            parts.tape = reader.tape();
            parts.tape_ascii = read.ascii;
            parts.signature = read.signature;
            parts.tape_text_size = read.text_size;
            counted += read.text_size != 0 ? 1 : 0;
        }
        BlockSource blocks;
        RecordWriter writer(blocks);
        const LogRef got = writer.write(parts, 1, 2);
        ASSERT_EQ(got->json(), want->json()) << line;
        EXPECT_EQ(got->text_size(), got->json().size()) << line;
        EXPECT_EQ(got->text_size(), want->text_size()) << line;
        EXPECT_EQ(got->signature(), want->signature()) << line;
        EXPECT_EQ(got->is_ascii(), want->is_ascii()) << line;
    }
    // Only a line that repeats a name leaves its size to the writer.
    EXPECT_GT(counted, 5000U);
}

// Names that do not stand in the line are kept once per store; once the
// store's table is full (a peer inventing names, say) they are kept in the
// entries again, and every text stays exact either way.
TEST(LogStoreRecord, NamesSharedByAStoreAndNamesBeyondItsTable) {
    LogStore store(200000);
    std::vector<LogRef> kept;
    for (std::uint32_t i = 0; i < SharedStrings::kMaxStrings + 500; ++i) {
        const bj::value v = bj::object{
            {"Structured", bj::object{{"raw", "10.0.0.1 GET"},
                                      {"format", "grok"},
                                      {"fields", bj::object{{"clientip", "10.0.0.1"},
                                                            {"name_" + std::to_string(i), i}}}}},
            {"parsed_by", "6f9619ff-8b86-d011-b42d-00cf4fc964ff"},
            {"parsed_by_name", "access"}};
        const LogRef r = store.new_value_record(v);
        if (i % 4096 == 0 || i >= SharedStrings::kMaxStrings)
            kept.push_back(r);
        bj::value with_id = v;
        with_id.get_object()["id"] = r->id();
        ASSERT_EQ(r->json(), json::to_text(with_id)) << i;
        ASSERT_EQ(r->text_size(), r->json().size()) << i;
    }
    // An entry made while the table had room and one made after it filled
    // take room accordingly, and read back alike.
    EXPECT_LT(kept.front()->size(), kept.back()->size());
    for (const auto& r : kept)
        EXPECT_EQ(r->value().at("Structured").at("fields").at("clientip"), "10.0.0.1");
}
