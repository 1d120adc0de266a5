/*
 * Pins down the Grok step of log parsing, mostly by comparing whole outcome strings: `run` parses
 * a line with a step and turns the result into text, so matches, non-matches and errors fit one
 * table column. A second group compares the search that uses a pattern's required literals with a
 * twin that has none: `plain_twin` builds it, `mutations` makes lines near a real one, and
 * `same_as_plain_search` compares verdicts and captures. The remaining tests cover definition
 * precedence, reuse of compiled patterns across calls and threads, and dispatch by processor kind.
 */
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "log_parser/execute_processor.hpp"
#include "log_parser/grok.hpp"
#include "log_parser/grok_compiler.hpp"
#include "log_parser/grok_default_library.hpp"
#include "outcome_text.hpp"

using namespace tarnwick;
using namespace tarnwick::log_parser;
using tarnwick::log_parser::testing::outcome_text;

namespace {

// Builds a step whose pattern stands in the step itself rather than behind a stored id; `defs` is
// the step's own layer of definitions.
GrokStepConfig inline_step(std::string pattern, std::vector<NamedPattern> defs = {}) {
    return {InlinePattern{std::move(pattern)}, std::move(defs)};
}

// `stored` resolves pattern ids and `extra` is a further layer of definitions; both are empty in
// most tests, which leaves the step and the default library.
std::string run(const std::string& input, const GrokStepConfig& step,
                const grok::StoredGrokPatterns& stored = {},
                const std::vector<NamedPattern>& extra = {}) {
    return outcome_text(grok::parse(input, step, stored, extra));
}

// The user agent ends in `)"`, which would close a plain raw string, hence the `x` delimiter.
constexpr const char* kApacheLine =
    R"x(127.0.0.1 - frank [10/Oct/2000:13:55:36 -0700] "GET /apache_pb.gif HTTP/1.0" 200 2326 "http://www.example.com/start.html" "Mozilla/4.08 [en] (Win98; I ;Nav)")x";

// Drops the keys and sorts the texts, because the two sides compared name their fields differently
// and may therefore order them differently. `as_string` throws on another kind of value, so a
// field that is not a string makes the test fail.
std::vector<std::string> values(const boost::json::object& o) {
    std::vector<std::string> out;
    for (const auto& [k, v] : o)
        out.emplace_back(v.as_string());
    std::sort(out.begin(), out.end());
    return out;
}

/// The same expression as one branch of an alternation whose other branch
/// never matches: no literal is required, so it is searched plainly.
std::shared_ptr<const grok::CompiledGrok> plain_twin(const std::string& pattern) {
    // References are expanded first, with no definitions of its own, just as the callers compile
    // the fast side; both sides therefore search for the same expression.
    auto expanded = grok::expand(pattern, {});
    EXPECT_TRUE(expanded) << pattern;
    if (!expanded)
        return nullptr;
    // `(?!)` is a negative lookahead for nothing, which fails everywhere, so the second branch can
    // never add a match. No text is common to both branches, and so none can be required.
    auto twin = grok::compile("(?:" + *expanded + "|(?!))", {});
    // If the twin had literals of its own, both sides would take the fast path and a fault in it
    // could go unnoticed.
    EXPECT_TRUE(twin && (*twin)->required_literals().empty()) << pattern;
    return twin ? *twin : nullptr;
}

/// Whether `pattern` gives the same outcome on `line` as its plain twin: the
/// same verdict and the same captured texts (the twin's fields carry the
/// generated group names).
::testing::AssertionResult same_as_plain_search(const grok::CompiledGrok& fast,
                                                const grok::CompiledGrok& plain,
                                                const std::string& line) {
    const auto a = fast.search(line);
    const auto b = plain.search(line);
    if (a.has_value() != b.has_value())
        return ::testing::AssertionFailure()
               << (a ? "only the fast path matches" : "only the plain search matches");
    // Captures are compared only when both sides matched; two non-matches already agree.
    if (a && values(*a) != values(*b))
        return ::testing::AssertionFailure() << "captures differ";
    return ::testing::AssertionSuccess();
}

/// Lines near `seed`: pieces dropped, repeated, swapped or replaced, and
/// `literals` (of the pattern under test) put in at random places, so that
/// many hold every literal and still do not match. Fixed seed: every run
/// tests the same lines.
std::vector<std::string> mutations(const std::string& seed,
                                   const std::vector<std::string>& literals, std::size_t count,
                                   std::uint32_t rng_seed) {
    // The standard fixes the output of `mt19937` for a given seed, and the plain remainder below
    // keeps the choices the same with every standard library, which the library distributions
    // would not promise.
    std::mt19937 rng(rng_seed);
    // Gives a number from 0 to n - 1, and 0 for n = 0, where the remainder would divide by zero.
    const auto below = [&](std::size_t n) {
        return n == 0 ? std::size_t{0} : static_cast<std::size_t>(rng() % n);
    };
    static const std::string alphabet[] = {"[", "]", "\"", " ",  ":",        "/", "-", ".", "0",
                                           "7", "a", "Z",  "\n", "\xC3\xA9", "%", "'", "\\"};
    std::vector<std::string> out;
    for (std::size_t n = 0; n < count; ++n) {
        std::string line = seed;
        const std::size_t edits = 1 + below(3);
        for (std::size_t e = 0; e < edits; ++e) {
            // One position past the last byte is allowed, so that pieces can also be added at the
            // end and an empty line can still be edited.
            const std::size_t at = below(line.size() + 1);
            // Clipped to what is left of the line: at position 8 of 10 bytes a drawn length of 5
            // becomes 2, and at the end it becomes 0.
            const std::size_t len = std::min<std::size_t>(1 + below(8), line.size() - at);
            switch (below(7)) {
                case 0:
                    line.erase(at, len);
                    break;
                case 1:
                    // `substr` makes a copy first, so the insertion does not read from the string
                    // it is changing.
                    line.insert(at, line.substr(at, len));
                    break;
                case 2:
                    // Without literals this edit does nothing, since there would be no element to
                    // pick.
                    if (!literals.empty())
                        line.insert(at, literals[below(literals.size())]);
                    break;
                case 3:
                    // Replaces one byte, or appends when the position is the end. It may hit half
                    // of a two-byte character, so ill-formed UTF-8 gets tested too.
                    line.replace(at, std::min<std::size_t>(1, line.size() - at),
                                 alphabet[below(std::size(alphabet))]);
                    break;
                case 4:
                    if (at + 1 < line.size())
                        std::swap(line[at], line[at + 1]);
                    break;
                case 5:
                    // Cuts the line off, possibly down to nothing.
                    line.resize(at);
                    break;
                default:
                    // Puts a copied piece in front, so that a match has to start later than in the
                    // seed.
                    line.insert(0, line.substr(at, len) + " ");
                    break;
            }
        }
        out.push_back(std::move(line));
    }
    return out;
}

}  // namespace

TEST(GrokProcessor, MatchesAndReportsCompilerErrors) {
    // Compiler errors share this prefix; the rows add the part that tells them apart.
    const std::string fail = "error: grok pattern compilation failed: ";
    struct Case {
        const char* label;
        std::string input;
        GrokStepConfig step;
        std::string result;
    };
    // Inline definitions beat the step's, those beat the default library, and a later entry beats
    // an earlier one of the same name. An entry with an empty name or pattern is skipped, and one
    // that is never referenced may even be an invalid expression, as `UNUSED` with `(` shows.
    // `ERROR %{GREEDYDATA:msg}` is read as a definition named `ERROR`, which leaves no pattern to
    // compile. An alias may be repeated in exclusive branches, but not twice in one sequence.
    const Case cases[] = {
        {"aliases become string fields", "user=alice id=42",
         inline_step("user=%{WORD:user} id=%{NUMBER:id}"), R"(matched {"id":"42","user":"alice"})"},
        {"no alias gives an empty object", "alice 42", inline_step("%{WORD} %{NUMBER}"),
         "matched {}"},
        {"typed reference names the field", "n=7", inline_step("n=%{NUMBER:x:int}"),
         R"(matched {"x":"7"})"},
        {"dotted and bracketed aliases", "a b", inline_step("%{WORD:client.ip} %{WORD:[x][y]}"),
         R"(matched {"[x][y]":"b","client.ip":"a"})"},
        {"no match", "!!!", inline_step("%{NUMBER:n}"), "no match"},
        {"optional capture absent", "a", inline_step("%{WORD:w}(?: %{NUMBER:n})?"),
         R"(matched {"w":"a"})"},
        {"raw named group", "ab12", inline_step("(?<letters>[a-z]+)%{INT:num}"),
         R"(matched {"letters":"ab","num":"12"})"},
        {"inline definition used", "value 17", inline_step("MYNUM \\d+\n%{WORD:w} %{MYNUM:n}"),
         R"(matched {"n":"17","w":"value"})"},
        {"inline beats the step's definitions", "value 17",
         inline_step("MYNUM \\d+\n%{WORD:w} %{MYNUM:n}", {{"MYNUM", "[a-z]+"}}),
         R"(matched {"n":"17","w":"value"})"},
        {"step definition beats the default", "xyz", inline_step("%{WORD:w}", {{"WORD", "y"}}),
         R"(matched {"w":"y"})"},
        {"later step definition wins", "xyz", inline_step("%{A:a}", {{"A", "x"}, {"A", "z"}}),
         R"(matched {"a":"z"})"},
        {"empty definitions are skipped", "xyz",
         inline_step("%{WORD:w}", {{"", "x"}, {"WORD", ""}, {"UNUSED", "("}}),
         R"(matched {"w":"xyz"})"},
        {"only definition lines", "x", inline_step("MYNUM \\d+\nOTHER x"),
         fail + R"(The given pattern "" ended up compiling into an empty regex)"},
        {"a level word before a reference is a definition", "ERROR x",
         inline_step("ERROR %{GREEDYDATA:msg}"),
         fail + R"(The given pattern "" ended up compiling into an empty regex)"},
        {"a line starting with a reference is pattern text", "AB x",
         inline_step("%{WORD:a} %{WORD:b}"), R"(matched {"a":"AB","b":"x"})"},
        {"unknown name", "x", inline_step("%{NOPE:x}"),
         fail +
             R"(The given pattern definition name "NOPE" could not be found in the definition map)"},
        {"self reference", "x", inline_step("%{LOOP}", {{"LOOP", "a%{LOOP}"}}),
         fail + "Recursion while compiling reached the limit of 1024"},
        {"indirect cycle", "x", inline_step("%{A}", {{"A", "%{B}"}, {"B", "%{A}"}}),
         fail + "Recursion while compiling reached the limit of 1024"},
        {"repeated alias", "a b", inline_step("%{WORD:w} %{WORD:w}"),
         fail +
             R"(Something unexpected happened during the compilation phase: "Alias w already exists")"},
        {"same alias in exclusive branches", "b 2", inline_step("(?:a %{WORD:w}|b %{NUMBER:w})"),
         R"(matched {"w":"2"})"},
        {"engine rejects the expansion", "x", inline_step("%{WORD:w}("),
         fail + "The given regex \"Regex compilation failed: end pattern with unmatched "
                "parenthesis:\n(?<_tw0>\\b\\w+\\b)(\" failed compilation in the underlying engine"},
        {"anchors match any line", "first\nsecond line", inline_step("^%{WORD:w} line$"),
         R"(matched {"w":"second"})"},
        {"utf-8 input", "caf\xC3\xA9 ok", inline_step("%{DATA:w} ok"),
         "matched {\"w\":\"caf\xC3\xA9\"}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.input, c.step), c.result) << c.label;
}

TEST(GrokProcessor, IllFormedUtf8IsSearchedAsReplacementCharacters) {
    // A lone lead byte at the end is captured as U+FFFD, three bytes in UTF-8, so a field can be
    // longer than the input it came from.
    EXPECT_EQ(run("ab\xF0", inline_step("%{GREEDYDATA:all}")),
              "matched {\"all\":\"ab\xEF\xBF\xBD\"}");
    // Bad bytes before the match do not stop the search.
    EXPECT_EQ(run("\xFF\xFE x=1", inline_step("x=%{INT:x}")), R"(matched {"x":"1"})");
}

TEST(GrokProcessor, RetryLimitEndsACatastrophicSearch) {
    // Exponential without a limit; the limit turns it into a quick no match.
    const std::string line = std::string(64, 'a') + "!";
    // The nested repeats can split 64 word characters in 2^63 ways, and the final `!` makes each
    // of them fail.
    EXPECT_EQ(run(line, inline_step("^(?:\\w+\\s?)*$")), "no match");
    // The same behind a literal, where start positions are tried one by one.
    EXPECT_EQ(run("x!" + line, inline_step("x!(?:\\w+\\s?)*$")), "no match");
    // The same kind of expression on eight characters that do match: the limit must not turn an
    // ordinary match away.
    EXPECT_EQ(run("x!" + std::string(8, 'a'), inline_step("x!(?<w>(?:\\w+\\s?)*)$")),
              R"(matched {"w":"aaaaaaaa"})");
}

TEST(GrokProcessor, FieldsFollowTheAliasesWhicheverTakePart) {
    // Optional aliases f00, f01, ...: the fields are those that took part,
    // in alias order, each found by its key, whether all, most, few or none
    // took part, and in an object too large for a linear lookup.
    const auto alias = [](int i) { return std::string(i < 10 ? "f0" : "f") + std::to_string(i); };
    // For two aliases this gives `^(?:k0=%{WORD:f00} )?(?:k1=%{WORD:f01} )?end$`. Aliases have two
    // digits so that alphabetical order is also numeric order; unpadded, f10 would sort before f2.
    const auto pattern_of = [&](int aliases) {
        std::string pattern = "^";
        for (int i = 0; i < aliases; ++i)
            pattern += "(?:k" + std::to_string(i) + "=%{WORD:" + alias(i) + "} )?";
        return pattern + "end$";
    };
    const auto range = [](int from, int to) {
        std::vector<int> out;
        for (int i = from; i < to; ++i)
            out.push_back(i);
        return out;
    };
    std::vector<int> holes = range(1, 19);
    // The range holds 1 to 18 and index 8 is the value 9, so 0, 9 and 19 are missing and 17
    // aliases take part.
    holes.erase(holes.begin() + 8);
    struct Case {
        const char* label;
        int aliases;
        std::vector<int> taking_part;
    };
    const Case cases[] = {
        {"all of twenty", 20, range(0, 20)},
        {"all but the first, one inside and the last", 20, holes},
        {"two of twenty", 20, {3, 17}},
        {"none of twenty", 20, {}},
        {"the first and last of three", 3, {0, 2}},
        {"only the last of three", 3, {2}},
    };
    for (const auto& c : cases) {
        std::string line;
        std::vector<std::string> keys;
        // Builds the line and the expected keys together; for {0, 2} the line is `k0=v0 k2=v2
        // end`.
        for (int i : c.taking_part) {
            line += "k" + std::to_string(i) + "=v" + std::to_string(i) + " ";
            keys.push_back(alias(i));
        }
        line += "end";
        const auto outcome = grok::parse_inline(line, pattern_of(c.aliases), {});
        // A match in which no alias took part must still give an object, though an empty one.
        ASSERT_TRUE(outcome && outcome->matched && outcome->parsed) << c.label;
        const auto& fields = outcome->parsed->as_object();
        std::vector<std::string> order;
        for (const auto& [key, value] : fields)
            order.emplace_back(key);
        EXPECT_EQ(order, keys) << c.label;
        for (int i : c.taking_part) {
            // Looks the field up by key, which the walk above does not do: an object could list
            // its fields rightly and still fail to find one.
            const auto* value = fields.if_contains(alias(i));
            ASSERT_TRUE(value) << c.label << ": " << alias(i);
            EXPECT_EQ(std::string_view(value->as_string()), "v" + std::to_string(i))
                << c.label << ": " << alias(i);
        }
    }
}

TEST(GrokProcessor, PrecedenceAcrossEveryDefinitionSource) {
    const Uuid id = *Uuid::parse("6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a00");
    const std::vector<NamedPattern> saved_defs = {{"S", "saved"}, {"T", "saved"}, {"U", "saved"}};
    // `S` is both saved and extra, `T` and `U` are both saved and in the step, and `E` is extra
    // alone. Each input word names the layer that must win, so a wrong precedence shows up as a
    // failed match.
    const grok::StoredGrokPatterns stored = {{id, {"%{S:s} %{T:t} %{U:u} %{E:e}", saved_defs}}};
    const std::vector<NamedPattern> extra = {{"S", "extra"}, {"E", "extra"}};
    const GrokStepConfig step{StoredPatternRef{id}, {{"T", "step"}, {"U", "step"}}};
    EXPECT_EQ(run("saved step step extra", step, stored, extra),
              R"(matched {"e":"extra","s":"saved","t":"step","u":"step"})");

    // A fresh random id is not among the stored patterns. The error names that id, and it is the
    // same when nothing is stored at all.
    const GrokStepConfig missing{StoredPatternRef{Uuid::random_v4()}, {}};
    EXPECT_EQ(run("x", missing, stored),
              "error: stored pattern not found: " +
                  std::get<StoredPatternRef>(missing.source).pattern_id.to_string());
    EXPECT_EQ(run("x", missing),
              "error: stored pattern not found: " +
                  std::get<StoredPatternRef>(missing.source).pattern_id.to_string());
}

TEST(GrokProcessor, CombinedApacheLine) {
    // `agent` and `referrer` keep their quotation marks, because the library's pattern captures
    // the quoted string whole; numbers such as `bytes` stay strings.
    EXPECT_EQ(run(kApacheLine, inline_step("%{COMBINEDAPACHELOG}")),
              R"(matched {"agent":"\"Mozilla/4.08 [en] (Win98; I ;Nav)\"","auth":"frank",)"
              R"("bytes":"2326","clientip":"127.0.0.1","httpversion":"1.0","ident":"-",)"
              R"("referrer":"\"http://www.example.com/start.html\"","request":"/apache_pb.gif",)"
              R"("response":"200","timestamp":"10/Oct/2000:13:55:36 -0700","verb":"GET"})");
}

TEST(GrokProcessor, RequiredLiteralsNeverChangeTheResult) {
    // Each pattern against lines that lack one of its literals, and one that
    // has them all: the pre-check must agree with a plain search.
    const char* patterns[] = {"%{COMBINEDAPACHELOG}",
                              R"(\[%{WORD:a}\] x(?:yz)?q)",
                              "a(?:b|c)d",
                              "ab?c",
                              "(?:ab){0}c",
                              "x{2}y",
                              "c|(*FAIL)xy",
                              "xy(*FAIL)|q",
                              "(?i)ABC",
                              "a(?=bd)b",
                              "(?<=x)yz",
                              "(*MAX{5})ab",
                              "ab.*cd",
                              "ab(?:x)?cd[0-9]ab",
                              "a.b",
                              "aa.*aa"};
    // Many inputs match without some text that the pattern spells out. `[w] xq` lacks the optional
    // `yz`, `c` matches `(?:ab){0}c` without any `ab`, and `abc` matches `(?i)ABC` in another
    // case. A pre-check that took such text for required would reject lines that the plain search
    // accepts.
    const char* inputs[] = {kApacheLine, "[w] xq",  "[w] xyzq", "abd",  "acd",   "ac",    "abc",
                            "c",         "xxy",     "xy",       "",     "q",     "xyz",   "abd",
                            "FAIL",      "ab",      "xab",      "cdab", "abcd",  "cd ab", "abcd1ab",
                            "cd1ab",     "abxcd1a", "aaa",      "aaaa", "aa aa", "a\nb",  "a b"};
    for (const char* p : patterns) {
        auto with = grok::compile(p, {});
        // Both sides are dereferenced below, so the test has to stop here if either fails to
        // compile.
        ASSERT_TRUE(with) << p;
        auto plain = plain_twin(p);
        ASSERT_TRUE(plain) << p;
        for (const char* in : inputs)
            EXPECT_TRUE(same_as_plain_search(**with, *plain, in)) << p << " on " << in;
    }
}

TEST(GrokProcessor, AnchoredPatternDiffersFromRegexOnMultiLineEntries) {
    LogProcessor grok_proc;
    grok_proc.config = GrokConfig{"^%{WORD:w}$", {}};
    LogProcessor regex_proc;
    regex_proc.config = RegexConfig{R"(^(?P<w>\w+)$)"};
    // In a Grok pattern the anchors hold at every line, so the last line matches on its own.
    EXPECT_EQ(outcome_text(pipeline::execute_processor("one two\nthree", grok_proc)),
              R"(matched {"w":"three"})");
    // In a regex processor they hold at the ends of the whole entry, and the space and the line
    // feed are no word characters. The same expression does match when `three` is all there is.
    EXPECT_EQ(outcome_text(pipeline::execute_processor("one two\nthree", regex_proc)), "no match");
    EXPECT_EQ(outcome_text(pipeline::execute_processor("three", regex_proc)),
              R"(matched {"w":"three"})");
}

TEST(GrokProcessor, InlineDefinitionSplitting) {
    // A definition is a name in capitals and digits, white space (a tab will do) and the rest of
    // the line; indentation before the name is ignored. Other lines are pattern text, joined again
    // by line feeds.
    auto split = grok::extract_inline_patterns(
        "  MYNUM \\d+\r\n\n%{WORD:w}  \r\n  X1 no\nlower case\r\nAB\tc d");
    ASSERT_EQ(split.definitions.size(), 3u);
    EXPECT_EQ(split.definitions[0], (NamedPattern{"MYNUM", "\\d+"}));
    EXPECT_EQ(split.definitions[1], (NamedPattern{"X1", "no"}));
    EXPECT_EQ(split.definitions[2], (NamedPattern{"AB", "c d"}));
    // The blank line and the carriage returns are gone, but the two spaces after the reference
    // stay, since they are part of what must match.
    EXPECT_EQ(split.pattern, "%{WORD:w}  \nlower case");
}

TEST(GrokDefaultLibrary, LiteralPreCheckAgreesWithPlainSearchOnEveryDefinition) {
    const std::string lines[] = {
        kApacheLine,
        "Jan 15 10:00:00 host sshd[123]: Accepted password for bob from 10.0.0.1 port 22 ssh2",
        "2024-01-15T10:00:00.123Z INFO [main] com.example.App - started in 3.2s",
        "[Mon Jan 15 10:00:00 2024] [error] [client 10.0.0.1] File does not exist: /x",
        ("IN=eth0 OUT= MAC=00:11:22:33:44:55:66:77:88:99:aa:bb:08:00 SRC=10.0.0.1 DST=10.0.0.2 "
         "LEN=60 TOS=0x00 PREC=0x00 TTL=64 ID=1 DF PROTO=TCP SPT=1 DPT=2 WINDOW=1 RES=0x00 SYN "),
        "user@example.com urn:isbn:0451450523 1.2.3-SNAPSHOT 0x1F 12:30",
        // Matches that start late, after text that holds some of the literals.
        "x [y] \"z\" 1 " + std::string(kApacheLine),
        "note: Jan 15 10:00:00 host app[1]: late start \xC3\xA9 [a] \"b\"",
        "",
        // Hold every literal of COMBINEDAPACHELOG, in order, yet do not match.
        R"x(10.0.0.1 - - [15/Jan/2024:10:00:00 +0000] "GET /index.html HTTP/1.1" 200 - "-")x",
        R"x(10.0.0.1 - - [15/Jan/2024:10:00:00 +0000] "GET / HTTP/1.1" 2x0 - "-" "a")x",
    };
    // Four mutations of each of the 11 lines give 44 near misses, made once and tried against
    // every definition.
    std::vector<std::string> near_misses;
    // Raised after each call, so no two calls draw the same edits, while every run repeats them
    // all.
    std::uint32_t rng_seed = 1000;
    for (const std::string& line : lines)
        for (auto& m : mutations(line, {}, 4, rng_seed++))
            near_misses.push_back(std::move(m));
    // Each definition is tried on the 11 lines, on 22 mutations that may hold its own literals and
    // on the 44 shared near misses: 77 comparisons.
    for (const auto& [name, pattern] : grok::default_library()) {
        const std::string reference = "%{" + std::string(name) + "}";
        auto with = grok::compile(reference, {});
        ASSERT_TRUE(with) << name;
        auto plain = plain_twin(reference);
        ASSERT_TRUE(plain) << name;
        for (const std::string& line : lines)
            EXPECT_TRUE(same_as_plain_search(**with, *plain, line)) << name << " on " << line;
        // With the pattern's own literals put in at random places.
        for (const std::string& line : lines)
            for (const auto& m : mutations(line, (*with)->required_literals(), 2, rng_seed++))
                EXPECT_TRUE(same_as_plain_search(**with, *plain, m)) << name << " on " << m;
        for (const std::string& line : near_misses)
            EXPECT_TRUE(same_as_plain_search(**with, *plain, line)) << name << " on " << line;
    }
}

TEST(GrokProcessor, FastPathAgreesWithPlainSearchOnNearMisses) {
    // Realistic lines and many mutations of them, against patterns with
    // literals to check; the pre-check and the bounded start positions must
    // never change a verdict or a capture.
    const std::string seeds[] = {
        kApacheLine,
        R"x(10.0.0.1 - - [15/Jan/2024:10:00:00 +0000] "GET /index.html HTTP/1.1" 200 - "-")x",
        "Jan 15 10:00:00 web-01 sshd[4211]: Accepted publickey for deploy from 10.20.30.40",
        "[Mon Jan 15 10:00:00.123 2024] [core:error] [pid 42:tid 7] [client 10.0.0.1:80] oops",
        "2024-01-15T10:00:00.123Z INFO [main] com.example.App - started in 3.2s",
        "first line\nkey=value; other=\xC3\xA9t\xC3\xA9; k2=v2;\nlast: 12",
        "x!aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!",
    };
    // `ab.*cd|q` has nothing common to both branches, `x!(?:\w+\s?)*!$` can backtrack heavily
    // behind a literal, and the accented one starts with a two-byte character, so start positions
    // found by bytes are tested as well.
    const std::string patterns[] = {
        "%{COMBINEDAPACHELOG}",
        "%{COMMONAPACHELOG}",
        "%{HTTPD_ERRORLOG}",
        "%{SYSLOGLINE}",
        "%{SYSLOGBASE} %{GREEDYDATA:rest}",
        ("%{TIMESTAMP_ISO8601:ts} %{LOGLEVEL:level} \\[%{DATA:thread}\\] %{JAVACLASS:cls} - "
         "%{GREEDYDATA:msg}"),
        "\\[%{HTTPDATE:ts}\\] \"%{WORD:verb}",
        "(?<k>\\w+)=(?<v>[^;]+); (?<k2>\\w+)=",
        "^%{WORD:w}: %{INT:n}$",
        "\xC3\xA9t%{WORD:w}",
        "x!(?:\\w+\\s?)*!$",
        "ab.*cd|q",
        "- - \\[",
    };
    std::uint32_t rng_seed = 1;
    for (const auto& pattern : patterns) {
        auto fast = grok::compile(pattern, {});
        ASSERT_TRUE(fast) << pattern;
        auto plain = plain_twin(pattern);
        ASSERT_TRUE(plain) << pattern;
        // Mutated lines get these put in at random places, so that more of them pass the pre-check
        // and reach the actual search.
        const auto& literals = (*fast)->required_literals();
        for (const auto& seed : seeds) {
            EXPECT_TRUE(same_as_plain_search(**fast, *plain, seed)) << pattern << " on " << seed;
            // With the seed itself that makes 61 lines for each of 7 seeds, or 427 for each
            // pattern.
            for (const auto& line : mutations(seed, literals, 60, rng_seed++))
                EXPECT_TRUE(same_as_plain_search(**fast, *plain, line))
                    << pattern << " on " << line;
        }
    }
}

TEST(GrokProcessor, RecentPatternsOfAThreadKeepTheirOwnDefinitions) {
    // More distinct definition sets than a thread keeps at hand, in turns:
    // each call must use its own, whether found among the recent ones, in
    // the shared cache, or compiled afresh.
    const std::string digits = "1234567890123";
    // The first round compiles the 12 definition sets; later rounds ask for them again after
    // others have been used in between. A width of 3 must capture `123`, so a compilation taken
    // from another width shows in the length of the field.
    for (int round = 0; round < 3; ++round)
        for (std::size_t width = 1; width <= 12; ++width) {
            const auto step =
                inline_step("%{DIGITS:n}", {{"DIGITS", "\\d{" + std::to_string(width) + "}"}});
            EXPECT_EQ(run(digits, step), R"(matched {"n":")" + digits.substr(0, width) + "\"}")
                << width;
            // The same pattern text without definitions of its own.
            EXPECT_EQ(run("7", inline_step("%{INT:n}")), R"(matched {"n":"7"})");
        }
    // Definition lists that would read alike if simply joined.
    EXPECT_EQ(run("ab", inline_step("%{A:x}", {{"A", "a"}, {"B", "b"}})), R"(matched {"x":"a"})");
    // `aB` does not occur in `ab`; a compilation reused from the call above would match `a`
    // instead.
    EXPECT_EQ(run("ab", inline_step("%{A:x}", {{"A", "aB"}})), "no match");
    // One list edited in place between lines, its strings kept where they are.
    auto edited = inline_step("%{A:x}", {{"A", "a"}});
    EXPECT_EQ(run("ab", edited), R"(matched {"x":"a"})");
    // Address and length of the string stay the same, so a cache that recognised a list by those
    // would go on matching `a`.
    edited.additional_patterns[0].pattern[0] = 'b';
    EXPECT_EQ(run("ab", edited), R"(matched {"x":"b"})");
    // The same pattern and first layer, with a later layer added: another compilation.
    const std::vector<NamedPattern> a_is_b = {{"A", "b"}};
    // With no step definition the later layer supplies `A`; in the next call the step defines it
    // too, and the step wins.
    EXPECT_EQ(run("ab", inline_step("%{A:x}"), {}, a_is_b), R"(matched {"x":"b"})");
    EXPECT_EQ(run("ab", inline_step("%{A:x}", {{"A", "a"}}), {}, a_is_b), R"(matched {"x":"a"})");
}

TEST(GrokDefaultLibrary, EveryDefaultNameIsDefinedAndCompiles) {
    // Pins the size, so that adding or losing a default definition is noticed here.
    EXPECT_EQ(grok::kDefaultLibrarySize, 321u);
    for (const auto& [name, pattern] : grok::default_library()) {
        auto compiled = grok::compile("%{" + std::string(name) + "}", {});
        EXPECT_TRUE(compiled) << name << ": " << (compiled ? "" : compiled.error());
    }
}

// The browser offers it and a built-in pack uses it: a URI's query, up to
// the first character a query cannot hold.
TEST(GrokDefaultLibrary, UriQueryReadsTheQueryOfAUri) {
    const auto step =
        inline_step(R"(%{URIPATH:path}(?:\?%{URIQUERY:query})?(?: %{GREEDYDATA:rest})?)");
    // A space cannot stand in a query, so the query ends there and `200` goes to `rest`.
    EXPECT_EQ(
        run("/search?q=a%20b&sort=name,-date;x=(1)~ 200", step),
        R"(matched {"path":"/search","query":"q=a%20b&sort=name,-date;x=(1)~","rest":"200"})");
    // Without a question mark or a space neither optional group takes part, and both fields are
    // absent rather than empty.
    EXPECT_EQ(run("/plain", step), R"(matched {"path":"/plain"})");
}

TEST(GrokExecuteProcessor, DispatchesByKind) {
    struct Case {
        const char* label;
        ProcessorConfig config;
        const char* input;
        const char* result;
    };
    // JSON and logfmt turn the 1 into a number, while Grok and regex captures stay strings. A bad
    // expression in a regex processor is reported with the Grok prefix.
    const Case cases[] = {
        {"json", JsonConfig{}, R"({"a":1})", R"(matched {"a":1})"},
        {"logfmt", LogfmtConfig{}, "a=1", R"(matched {"a":1})"},
        {"grok", GrokConfig{"%{INT:n}", {{"INT", "\\d\\d"}}}, "12345", R"(matched {"n":"12"})"},
        {"regex", RegexConfig{R"((?<n>\d+))"}, "x12", R"(matched {"n":"12"})"},
        {"bad regex", RegexConfig{"("}, "x",
         "error: grok pattern compilation failed: missing ): ("},
    };
    for (const auto& c : cases) {
        // Setting `config` is enough to choose the parser, as the alternative it holds decides the
        // kind.
        LogProcessor p;
        p.config = c.config;
        EXPECT_EQ(outcome_text(pipeline::execute_processor(c.input, p)), c.result) << c.label;
    }
}

TEST(GrokProcessor, SharedCompiledPatternsGiveTheSameResultsOnEveryThread) {
    const auto step = inline_step("%{COMBINEDAPACHELOG}");
    // Computed before any thread starts, so the threads have a fixed text to compare with.
    const std::string expected = run(kApacheLine, step);
    std::vector<std::thread> threads;
    // One counter per thread: no two threads write the same element, so no lock is needed.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // A definition of its own every few calls keeps compiling too.
                const auto own =
                    inline_step("%{COMBINEDAPACHELOG}", {{"UNUSED" + std::to_string(i % 7), "x"}});
                // Every third call, 67 of 200, uses one of seven definition sets. The added name
                // is never referenced, so the result must not change although the definitions
                // differ.
                if (run(kApacheLine, i % 3 ? step : own) != expected)
                    ++mismatches[static_cast<std::size_t>(t)];
            }
        });
    // The counters may be read only after every thread has finished, and a thread still joinable
    // when destroyed would end the program.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}
