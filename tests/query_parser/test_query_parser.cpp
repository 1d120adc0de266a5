/*
 * Pins down the query grammar by parsing texts and comparing the printed form of the resulting
 * tree, or an error marker, with what is expected. The main table covers precedence, keywords,
 * field paths, operators and value kinds, as well as texts that must be rejected. Further tests
 * check the error prefix, the limit on nesting and the handling of very long flat queries, where a
 * tree must be wide instead of deep.
 */
#include <gtest/gtest.h>

#include "query_parser/query_parser.hpp"

using namespace tarnwick::query_parser;

namespace {

struct ParseCase {
    const char* label;
    std::string text;
    const char* tree;  // nullptr: the text does not parse
};

// Folds success and failure into one string, so the table needs a single comparison. The marker
// cannot be confused with a tree, since the printed trees begin with a node name.
std::string parsed(const std::string& text) {
    auto r = parse_query(text);
    return r ? to_debug_string(*r) : "<error>";
}

}  // namespace

// AND, OR and NOT count as keywords only in capitals and when white space or the end of the text
// follows. They need no blank in front, so "BRAND new" splits into BR AND new, and "fooAND" fails
// for want of a right-hand side. ORDER and NOT_FOUND stay words because other characters follow
// the keyword letters. Side-by-side terms form an implicit AND, which binds tighter than OR, and
// NOT takes just the next term.
TEST(QueryParser, ParsesTextsToTheirTrees) {
    // A value takes the longest number or boolean prefix and the rest becomes another ANDed term:
    // 2024-01-01 gives 2024 and the text -01-01. In f=~~"x" the first tilde belongs to the
    // operator and the second marks a regex, so f=~"x" holds a plain String. Text that fails as a
    // field query is read as words, as with 1st:x. The index 18446744073709551615 is the largest
    // that fits 64 bits; one more and the segment vanishes, leaving the path x.
    const ParseCase cases[] = {
        {"single word", "a", R"(Text("a"))"},
        {"group of one", "(a)", R"(Text("a"))"},
        {"side by side is AND", "a b", R"(And(Text("a"), Text("b")))"},
        {"explicit AND", "a AND b", R"(And(Text("a"), Text("b")))"},
        {"AND binds tighter than OR", "a OR b AND c",
         R"(Or(Text("a"), And(Text("b"), Text("c"))))"},
        {"OR of implicit AND", "a OR b c", R"(Or(Text("a"), And(Text("b"), Text("c"))))"},
        {"NOT takes one term", "NOT a b", R"(And(Not(Text("a")), Text("b")))"},
        {"double NOT", "NOT NOT a", R"(Not(Not(Text("a"))))"},
        {"nested groups stay nested", "a AND (b AND c)",
         R"(And(Text("a"), And(Text("b"), Text("c"))))"},
        {"lower-case keywords are words", "a and b", R"(And(Text("a"), Text("and"), Text("b")))"},
        {"keyword glued after a word", "fooAND bar", R"(And(Text("foo"), Text("bar")))"},
        {"keyword inside a word", "BRAND new", R"(And(Text("BR"), Text("new")))"},
        {"NOT glued after a word", "xNOT y", R"(And(Text("x"), Not(Text("y"))))"},
        {"ORDER is one word", "ORDER", R"(Text("ORDER"))"},
        {"NOT_FOUND is one word", "NOT_FOUND", R"(Text("NOT_FOUND"))"},
        {"NOT needs white space", "NOT(a)", R"(And(Text("NOT"), Text("a")))"},
        {"keyword as field name", "AND:x", R"(Field(AND : Wildcard("x")))"},
        {"field query", "level=error", R"(Field(level = Wildcard("error")))"},
        {"blanks around operator", "level = error", R"(Field(level = Wildcard("error")))"},
        {"blank before operator", "level =error", R"(Field(level = Wildcard("error")))"},
        {"quoted value", "level=\"error\"", R"(Field(level = String("error")))"},
        {"contains wildcard", "level:err*", R"(Field(level : Wildcard("err*")))"},
        {"number then word", "code:200abc", R"(And(Field(code : Number(200.0)), Text("abc")))"},
        {"version splits", "version=1.2.3", R"(And(Field(version = Number(1.2)), Text(".3")))"},
        {"date splits", "date=2024-01-01", R"(And(Field(date = Number(2024.0)), Text("-01-01")))"},
        {"trailing dot", "f=1.", R"(And(Field(f = Number(1.0)), Text(".")))"},
        {"boolean prefix", "f=truex", R"(And(Field(f = Boolean(true)), Text("x")))"},
        {"upper-case TRUE is a word", "f=TRUE", R"(Field(f = Wildcard("TRUE")))"},
        {"True is a word", "ok=True", R"(Field(ok = Wildcard("True")))"},
        {"boolean", "ok=true", R"(Field(ok = Boolean(true)))"},
        {"=~ then quoted string", "f=~\"x\"", R"(Field(f =~ String("x")))"},
        {"=~ then regex", "f=~~\"x\"", R"(Field(f =~ Regex("x")))"},
        {"= then regex", "f = ~\"x\"", R"(Field(f = Regex("x")))"},
        {"=~ then bare word", "f=~x", R"(Field(f =~ Wildcard("x")))"},
        {"range", "f=[1 TO 5]", R"(Field(f = Range(Number(1.0), Number(5.0))))"},
        {"range without blanks", "f=[1TO5]", R"(Field(f = Range(Number(1.0), Number(5.0))))"},
        {"range of strings", "f=[\"a\" TO \"z\"]", R"(Field(f = Range(String("a"), String("z"))))"},
        {"mixed range", "f=[1 TO \"x\"]", R"(Field(f = Range(Number(1.0), String("x"))))"},
        {"range of bare words is text", "f=[a TO z]",
         R"(And(Text("f=[a"), Text("TO"), Text("z]")))"},
        {"escaped quotes", R"("say \"hi\" now")", R"(Text("say \"hi\" now"))"},
        {"escaped quotes at end", R"("say \"hi\"")", R"(Text("say \"hi\""))"},
        {"unterminated quote is text", "\"unterminated", R"(Text("\"unterminated"))"},
        {"identifier starts with a letter", "1st:x", R"(Text("1st:x"))"},
        {"hyphen in field name", "user-agent:x", R"(Text("user-agent:x"))"},
        {"wildcard segment", "items[*].name:x", R"(Field(items[*].name : Wildcard("x")))"},
        {"index segment", "a.b[0]:x", R"(Field(a.b[0] : Wildcard("x")))"},
        {"blanks around dot", "a . b:x", R"(Field(a.b : Wildcard("x")))"},
        {"blanks in brackets", "items [ 0 ]:x", R"(Field(items[0] : Wildcard("x")))"},
        {"blanks in wildcard brackets", "items[ * ]=x", R"(Field(items[*] = Wildcard("x")))"},
        {"no value starts with (", "f=(x)", R"(And(Text("f="), Text("x")))"},
        {"free words", "connection refused", R"(And(Text("connection"), Text("refused")))"},
        {"long path", "a.b[2].c>=1.5", R"(Field(a.b[2].c >= Number(1.5)))"},
        {"wildcard path", "items[*].name=x", R"(Field(items[*].name = Wildcard("x")))"},
        {"largest index", "x[18446744073709551615]=1",
         R"(Field(x[18446744073709551615] = Number(1.0)))"},
        {"index beyond 64 bits is dropped", "x[18446744073709551616]=1",
         R"(Field(x = Number(1.0)))"},
        {"quoted value with escapes", R"(msg:"a \"b\"")", R"(Field(msg : String("a \"b\"")))"},
        {"regex keeps backslashes", R"(msg=~~"a\.b\"")", R"(Field(msg =~ Regex("a\\.b\\\"")))"},
        {"leading zeros", "n=007", R"(Field(n = Number(7.0)))"},
        {"negative number", "n>-2.5", R"(Field(n > Number(-2.5)))"},
        {"negative zero", "n=-0", R"(Field(n = Number(-0.0)))"},
        {"not equal", "a!=b", R"(Field(a != Wildcard("b")))"},
        {"less or equal", "a<=3", R"(Field(a <= Number(3.0)))"},
        {"surrounding blanks", "  a  ", R"(Text("a"))"},
        {"NOT field", "NOT level=error", R"(Not(Field(level = Wildcard("error"))))"},
        {"NOT then group", "NOT (a OR b)", R"(Not(Or(Text("a"), Text("b"))))"},
        {"AND followed by newline", "a AND\nb", R"(And(Text("a"), Text("b")))"},
        {"quoted then glued word", "\"a\"b", R"(And(Text("a"), Text("b")))"},
        {"non-ASCII word", "héllo wörld", R"(And(Text("héllo"), Text("wörld")))"},
        {"field then group", "a=1 (b OR c)",
         R"(And(Field(a = Number(1.0)), Or(Text("b"), Text("c"))))"},
        {"dangling AND", "a AND", nullptr},
        {"dangling AND and blank", "a AND ", nullptr},
        {"lone AND", "AND", nullptr},
        {"lone NOT", "NOT", nullptr},
        {"dangling OR", "a OR", nullptr},
        {"unclosed group", "(a", nullptr},
        {"stray close", "a)", nullptr},
        {"empty", "", nullptr},
        {"blanks only", " \t\n", nullptr},
        {"keyword at end of a word", "fooAND", nullptr},
        {"empty group", "()", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A null tree is mapped to the same marker that parsed returns on failure.
        EXPECT_EQ(parsed(c.text), c.tree ? c.tree : "<error>") << "query: " << c.text;
    }
}

// Covers three ways to fail: a missing operand, an empty text and an unclosed group.
TEST(QueryParser, FailuresSayParseError) {
    for (const char* text : {"a AND", "", "(a"}) {
        auto r = parse_query(text);
        ASSERT_FALSE(r);
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test.
        EXPECT_EQ(r.error().rfind("Parse error: ", 0), 0u) << r.error();
    }
}

// Groups and NOT chains nest without bound in the input, so a recursive parser would exhaust the
// stack unless it counts depth. Both forms must come back as ordinary errors.
TEST(QueryParser, DeepNestingFailsInsteadOfOverflowing) {
    const std::size_t depth = 100000;
    const std::string groups = std::string(depth, '(') + "a" + std::string(depth, ')');
    EXPECT_FALSE(parse_query(groups));
    std::string nots;
    // Each NOT wraps the next one, so this nests as deeply as the groups do without a single
    // parenthesis.
    for (std::size_t i = 0; i < depth; ++i)
        nots += "NOT ";
    nots += "a";
    EXPECT_FALSE(parse_query(nots));
    // Unclosed deep groups fail too, in linear time.
    EXPECT_FALSE(parse_query(std::string(depth, '(') + "a"));

    // Probes the exact boundary: kMaxNestingDepth groups still parse and one more pair fails.
    // Groups add no node of their own, so the tree is just the inner word.
    const std::string ok =
        std::string(kMaxNestingDepth, '(') + "a" + std::string(kMaxNestingDepth, ')');
    auto r = parse_query(ok);
    ASSERT_TRUE(r);
    EXPECT_EQ(to_debug_string(*r), R"(Text("a"))");
    EXPECT_FALSE(parse_query("(" + ok + ")"));
}

// The depth limit must not count terms that merely follow one another, or long but flat queries
// would be refused.
TEST(QueryParser, LongFlatQueriesParse) {
    std::string words;
    // Adds 20000 words, each followed by AND; the last word, added after the loop, gives the final
    // AND its operand.
    for (int i = 0; i < 20000; ++i)
        words += "w AND ";
    words += "w";
    auto r = parse_query(words);
    ASSERT_TRUE(r);
    // All 20001 words must be direct children of one And, since a chain of pairs would have two
    // children at the root. std::get throws if the root is another kind of node.
    EXPECT_EQ(std::get<node::And>(r->v).children.size(), 20001u);
}
