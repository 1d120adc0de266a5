/*
 * Reads JSON text into local structs and compares the written form or the error message exactly.
 * The structs are plain data, and the Record and InternallyTagged specialisations beside them say
 * which keys map to which members, what may be absent and how a variant is tagged. The read_text
 * and write_text calls work from those descriptions, so changing one changes the expected strings
 * below. The last tests skip the structs and look at the node tree that parse_node builds.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "util/record.hpp"

using namespace tarnwick;
using namespace tarnwick::json;

namespace {

struct Pair {
    std::string name;
    std::string pattern;
};

// Holds each kind of absence the reader tells apart: id must be there, note may be absent or null,
// and the last three fall back to these initialisers when absent but refuse null.
struct Sample {
    std::string id;
    std::optional<std::string> note;
    bool flag = false;
    std::vector<Pair> pairs;
    std::uint64_t count = 0;
};

struct Alpha {};
struct Beta {
    std::string pattern;
    std::vector<Pair> extra;
};
using Kind = std::variant<Alpha, Beta>;

struct Holder {
    std::string id;
    Kind kind;
    bool built_in = false;
};

}  // namespace

// These specialisations stand outside the unnamed namespace because they belong to a template in
// tarnwick::json, and they must come before the first use that would instantiate it for the type.
template <>
struct tarnwick::json::Record<Pair> {
    static constexpr std::string_view name = "Pair";
    static constexpr auto fields =
        std::make_tuple(field("name", &Pair::name), field("pattern", &Pair::pattern));
};
template <>
struct tarnwick::json::Record<Sample> {
    static constexpr std::string_view name = "Sample";
    // The order here matters twice: the array form takes its values in this order, and the writer
    // puts out its keys in it.
    static constexpr auto fields = std::make_tuple(
        field("id", &Sample::id), field("note", &Sample::note),
        field_or_default("flag", &Sample::flag), field_or_default("pairs", &Sample::pairs),
        field_or_default("count", &Sample::count));
};
template <>
struct tarnwick::json::Record<Alpha> {
    static constexpr std::string_view name = "Alpha";
    static constexpr auto fields = std::make_tuple();
};
template <>
struct tarnwick::json::Record<Beta> {
    static constexpr std::string_view name = "Beta";
    static constexpr auto fields =
        std::make_tuple(field("pattern", &Beta::pattern), field_or_default("extra", &Beta::extra));
};
template <>
struct tarnwick::json::InternallyTagged<Kind> {
    static constexpr std::string_view name = "Kind";
    static constexpr std::string_view tag = "type";
    // Names follow the order of the alternatives in Kind, since a tag may also be given as an
    // index: 1 means beta. Reordering one list without the other would read the wrong type.
    static constexpr std::array<std::string_view, 2> names = {"alpha", "beta"};
};
template <>
struct tarnwick::json::Record<Holder> {
    static constexpr std::string_view name = "Holder";
    static constexpr bool array_form = false;
    // The flattened member has no key of its own: its tag and fields are written between id and
    // builtIn, at the level of the holder.
    static constexpr auto fields = std::make_tuple(field("id", &Holder::id), flatten(&Holder::kind),
                                                   field_or_default("builtIn", &Holder::built_in));
};

TEST(RecordReader, ErrorsUseOneVocabularyWithPositions) {
    struct Case {
        const char* label;
        const char* text;
        const char* error;
    };
    // Columns count from 1 and point at the last character read when the error was found. In the
    // first case the closing brace is character 12, as only there is it known that id never came;
    // in the second the repeated key's closing quote is character 14, so its value is not looked
    // at.
    const Case cases[] = {
        {"missing required", R"({"note":"x"})", "missing field `id` at line 1 column 12"},
        {"duplicate from text", R"({"id":"a","id":"b"})",
         "duplicate field `id` at line 1 column 14"},
        {"null on required", R"({"id":null})",
         "invalid type: null, expected a string at line 1 column 10"},
        {"null on defaulted", R"({"id":"a","flag":null})",
         "invalid type: null, expected a boolean at line 1 column 21"},
        {"wrong type", R"({"id":"a","count":"x"})",
         "invalid type: string \"x\", expected u64 at line 1 column 21"},
        {"out of range", R"({"id":"a","count":-5})",
         "invalid value: integer `-5`, expected u64 at line 1 column 20"},
        {"float for integer", R"({"id":"a","count":1.5})",
         "invalid type: floating point `1.5`, expected u64 at line 1 column 21"},
        {"not an object", R"("x")",
         "invalid type: string \"x\", expected struct Sample at line 1 column 3"},
        {"nested element", "{\"id\":\"a\",\n\"pairs\":[[\"A\"]]}",
         "invalid length 1, expected struct Pair with 2 elements at line 2 column 14"},
        {"syntax", R"({"id":)", "EOF while parsing a value at line 1 column 6"},
        {"trailing", R"({"id":"a"} x)", "trailing characters at line 1 column 12"},
    };
    for (const auto& c : cases) {
        auto r = read_text<Sample>(c.text);
        ASSERT_FALSE(r) << c.label;
        EXPECT_EQ(r.error().text(), c.error) << c.label;
    }
}

TEST(RecordReader, AbsentAndNullOptionalsAndDefaults) {
    // An unknown key is skipped together with its whole value, here an array.
    auto a = read_text<Sample>(R"({"id":"a","unknown":[1,2]})");
    ASSERT_TRUE(a) << a.error().text();
    EXPECT_FALSE(a->note);
    EXPECT_FALSE(a->flag);
    auto b = read_text<Sample>(R"({"id":"a","note":null})");
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->note);
    // Writing leaves nothing out: an empty optional becomes null and defaults are spelled out, so
    // the result has more keys than the input.
    EXPECT_EQ(write_text(*b), R"({"id":"a","note":null,"flag":false,"pairs":[],"count":0})");
}

TEST(RecordReader, ArrayFormReadsValuesInDeclaredOrder) {
    // JSON escaping is undone on the way: the raw text holds two backslashes, the pattern read
    // from it just one.
    auto p = read_text<Pair>(R"(["NAME","\\d+"])");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, "NAME");
    EXPECT_EQ(p->pattern, "\\d+");
    // Defaulted trailing values may be left out of the array form.
    auto s = read_text<Sample>(R"(["a",null])");
    // Two values for five fields are enough because flag, pairs and count have defaults. A Pair
    // with one value is refused in the error table, since both its fields are required.
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ(s->id, "a");
}

TEST(RecordReader, ReadsFromParsedValuesWithoutPositions) {
    // A value parsed beforehand carries no text positions, so the message ends without a line and
    // column.
    auto r = read_value<Sample>(boost::json::parse(R"({"id":5})"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "invalid type: integer `5`, expected a string");
}

TEST(RecordReader, FlattenedTaggedVariant) {
    struct Case {
        const char* label;
        const char* text;
        const char* result;  // written form, or the error
    };
    // The tag may come before or after the other keys. An index is written back as its name, and
    // pattern is dropped for alpha because that alternative has no such field.
    const Case cases[] = {
        {"text tag", R"({"id":"x","type":"beta","pattern":"p"})",
         R"({"id":"x","type":"beta","pattern":"p","extra":[],"builtIn":false})"},
        {"index tag", R"({"type":1,"id":"x","pattern":"p"})",
         R"({"id":"x","type":"beta","pattern":"p","extra":[],"builtIn":false})"},
        {"leftover key dropped", R"({"id":"x","type":"alpha","pattern":"p"})",
         R"({"id":"x","type":"alpha","builtIn":false})"},
        {"case differs", R"({"id":"x","type":"Beta"})",
         "unknown variant `Beta`, expected one of `alpha`, `beta` at line 1 column 23"},
        {"index out of range", R"({"id":"x","type":2})",
         "invalid value: integer `2`, expected variant index 0 <= i < 2 at line 1 column 18"},
        {"missing tag after own fields", R"({"id":"x"})",
         "missing field `type` at line 1 column 10"},
        {"own fields first", R"({"type":"alpha"})", "missing field `id` at line 1 column 16"},
        {"duplicate tag", R"({"id":"x","type":"alpha","type":"beta"})",
         "duplicate field `type` at line 1 column 31"},
        {"variant field missing", R"({"id":"x","type":"beta"})",
         "missing field `pattern` at line 1 column 24"},
    };
    for (const auto& c : cases) {
        auto r = read_text<Holder>(c.text);
        // Success and failure are folded into one string, so a case that wrongly succeeds shows
        // what was read.
        EXPECT_EQ(r ? write_text(*r) : r.error().text(), c.result) << c.label;
    }
}

TEST(JsonNode, RefusesNestingDeeperThan128) {
    std::string deepest(128, '[');
    deepest += std::string(128, ']');
    // The limit is inclusive: 128 open arrays still parse and one more is refused.
    EXPECT_TRUE(parse_node(deepest));
    std::string deep(129, '[');
    deep += std::string(129, ']');
    auto r = parse_node(deep);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "recursion limit exceeded");
}

TEST(JsonNode, DecodesEscapesAndKeepsNumberKinds) {
    auto r = parse_node(R"(["\u00e9\ud83d\ude00\n", 18446744073709551615, -1, 2.50])");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->items[0].text, "\xC3\xA9\xF0\x9F\x98\x80\n");
    // This is 2^64 - 1, too large for a signed 64-bit integer, so it needs the unsigned kind.
    EXPECT_EQ(r->items[1].kind, Node::Kind::Uint64);
    EXPECT_EQ(r->items[2].kind, Node::Kind::Int64);
    EXPECT_EQ(r->items[3].kind, Node::Kind::Double);
    EXPECT_FALSE(parse_node("\"\xFF\""));
}
