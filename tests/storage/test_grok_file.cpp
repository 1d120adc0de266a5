/*
 * Covers the text form of a pattern pack: reading it, writing it, and deriving a file stem from a
 * pack name. Everything works on strings in memory, with no store or file involved. Reading and
 * writing are not exact inverses, and the round trips below pin what gets lost or changed on the
 * way.
 */
#include <gtest/gtest.h>

#include "storage/grok_file.hpp"

using namespace tarnwick;
using namespace tarnwick::storage::grok_library_store;
using log_parser::NamedPattern;

namespace {

// Flattens a parsed file into one line, so that a table row can state the whole result. A missing
// description shows as "-" and an empty one as nothing, which keeps the two apart.
std::string describe(const ParsedGrokFile& f) {
    std::string out = "name=" + f.name + " description=" + (f.description ? *f.description : "-");
    for (const auto& p : f.patterns)
        out += " [" + p.name + "|" + p.pattern + "]";
    return out;
}

}  // namespace

TEST(GrokFile, ParsesHeadersAndDefinitionLines) {
    struct Case {
        const char* label;
        std::string text;
        std::string file_name;
        std::string parsed;
    };
    // A name needs at least two characters from upper-case letters, digits and underscores, must
    // not start with a digit, and needs a pattern after it. Blanks before the pattern are dropped
    // but those inside it stay, so "NAME_1   a  b" gives "a  b". The file name supplies the pack
    // name only when no name header exists; an empty header still counts and gives an empty name.
    const Case cases[] = {
        {"headers and one definition",
         "# Pack: Web Servers\n# Description:  Access logs \nCOMBINED %{IP:client} "
         "%{GREEDYDATA:rest}\n",
         "x.grok",
         "name=Web Servers description=Access logs [COMBINED|%{IP:client} %{GREEDYDATA:rest}]"},
        {"name headers without a blank", "## Name:Core\nAB x", "f",
         "name=Core description=- [AB|x]"},
        {"hash directly before the label", "#Pack:Core\nAB x", "f",
         "name=Core description=- [AB|x]"},
        {"lower-case and spaced labels are comments", "# pack: core\n# Pack : core\nAB x",
         "my_app-logs.grok", "name=my app logs description=- [AB|x]"},
        {"names that do not fit are skipped",
         "X foo\nlower_case foo\nNAME-X foo\nALONE\nNAME_1   a  b\n1AB x", "f",
         "name=f description=- [NAME_1|a  b]"},
        {"repeated names are all kept", "IP x\nIP y", "f", "name=f description=- [IP|x] [IP|y]"},
        {"a hash after the name belongs to the pattern", "PORT %{INT} # note", "f",
         "name=f description=- [PORT|%{INT} # note]"},
        {"carriage returns", "# Pack: P\r\nAB x\r\nCD y\r\n", "f",
         "name=P description=- [AB|x] [CD|y]"},
        {"later headers win, empty ones count",
         "# Pack: A\n# Pack:\n# Description: d\n# Description:", "f", "name= description="},
        {"fallback file name", "AB x", "imported", "name=imported description=- [AB|x]"},
        {"every trailing .grok, exact case", "AB x", "a.grok.grok", "name=a description=- [AB|x]"},
        {"other case of the extension stays", "AB x", "a.GROK", "name=a.GROK description=- [AB|x]"},
        {"tab between name and pattern", "AB\tx y", "f", "name=f description=- [AB|x y]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(parse_grok_file(c.text, c.file_name)), c.parsed) << c.label;
}

TEST(GrokFile, FormatsAndReimports) {
    log_parser::GrokPatternPack pack;
    pack.name = "Web";
    pack.description = "Access logs";
    // Names are upper-cased and blanks become underscores, since the reader would skip "ip addr"
    // or "Port" as written.
    pack.patterns = {{"ip addr", "%{IP}"}, {"Port", "%{INT}"}};
    const std::string text = format_grok_file(pack);
    EXPECT_EQ(text, "# Web\n# Access logs\n# Exported from Tarnwick\n\nIP_ADDR %{IP}\nPORT %{INT}");
    // The name is written as "# Web" without a label, so reading takes it for a comment and uses
    // the file name. The description is lost in the same way.
    EXPECT_EQ(describe(parse_grok_file(text, "web.grok")),
              "name=web description=- [IP_ADDR|%{IP}] [PORT|%{INT}]");

    pack.description.reset();
    pack.patterns.clear();
    EXPECT_EQ(format_grok_file(pack), "# Web\n# Exported from Tarnwick\n");
    // An empty description still writes its line, unlike a missing one.
    pack.description = "";
    EXPECT_EQ(format_grok_file(pack), "# Web\n# \n# Exported from Tarnwick\n");

    // Written out, this name becomes "# Pack: Mine", which reads back as a real header and beats
    // the file name.
    pack.name = "Pack: Mine";
    // The literal is split because the "e" would otherwise be read as part of the hex escape.
    // Upper-casing the sharp s gives two letters, hence STRASSE.
    pack.patterns = {{"stra\xc3\x9f"
                      "e",
                      "x"},
                     {"a", "y"},
                     {"OK", ""}};
    const std::string unicode = format_grok_file(pack);
    EXPECT_NE(unicode.find("\nSTRASSE x"), std::string::npos);
    // "A" is too short and "OK " has no pattern: both are lost on import.
    EXPECT_EQ(describe(parse_grok_file(unicode, "f.grok")), "name=Mine description=- [STRASSE|x]");
}

TEST(GrokFile, SlugifiesPackNames) {
    struct Case {
        std::string name;
        std::string stem;
    };
    // Runs of blanks and dashes shrink to one dash, other signs vanish, and an empty result
    // becomes "patterns". A leading dash stays. In the last row the dash would be character 200,
    // and it does not remain at the end, leaving 199 letters.
    const Case cases[] = {
        {"Apache HTTPD Patterns", "apache-httpd-patterns"},
        {"Node.js Logging Patterns", "nodejs-logging-patterns"},
        {"a -- b", "a-b"},
        {" AWS", "-aws"},
        {"Caf\xc3\xa9 log", "caf-log"},
        {"!!!", "patterns"},
        {"", "patterns"},
        // A name of any length gives a file name the file
        // system takes.
        {std::string(300, 'a'), std::string(200, 'a')},
        // Appended, not added: g++'s -O1 bounds warning misreads a sum of temporaries.
        {std::string(199, 'a').append(" ").append(100, 'b'), std::string(199, 'a')}};
    for (const Case& c : cases)
        EXPECT_EQ(slugify(c.name), c.stem) << c.name;
}
