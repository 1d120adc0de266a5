/*
 * Checks how processors and pattern packs are turned into their exported form, written as JSON and
 * read back. A stored definition goes through from(), which carries its id over as originalId and
 * leaves its times behind. In the other direction, json::read_text reads the text and the helpers
 * write the result out again, so one string comparison also covers defaults that were filled in.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "storage/export_import/exported_definitions.hpp"

using namespace tarnwick;
using namespace tarnwick::storage::export_import;

namespace {

// Ends with a comma so that more members can follow directly. Its 52 characters are part of the
// columns expected below.
constexpr std::string_view kId = R"("originalId":"6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a01",)";

// Sets all three times, so that one leaking into the export would show in the written text.
log_parser::LogProcessor stored(log_parser::ProcessorConfig config) {
    log_parser::LogProcessor p;
    p.id = *Uuid::parse("6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a01");
    p.name = "p";
    p.config = std::move(config);
    p.created_at = p.updated_at = *parse_rfc3339("2024-01-15T10:00:00Z");
    p.last_used_at = p.created_at;
    return p;
}

// Writing a successful read out again makes skipped keys vanish and absent ones appear with their
// defaults. The "error " prefix keeps a failure from being taken for a document.
std::string processor_read(std::string_view text) {
    auto read = json::read_text<ExportedProcessor>(text);
    if (!read)
        return "error " + read.error().text();
    return json::write_text(*read);
}

std::string pack_read(std::string_view text) {
    auto read = json::read_text<ExportedPatternPack>(text);
    if (!read)
        return "error " + read.error().text();
    return json::write_text(*read);
}

}  // namespace

// The keys of the kind are written between description and sampleLogs, not in an object of their
// own. Grok writes additional_patterns even when the list is empty, in snake case unlike the keys
// around it.
TEST(ExportedProcessor, WrittenWithEveryKeyAndOnlyItsKindsKeys) {
    struct Case {
        const char* label;
        log_parser::ProcessorConfig config;
        const char* written;
    };
    const Case cases[] = {
        {"grok without definitions", log_parser::GrokConfig{"%{WORD:w}", {}},
         R"("type":"grok","pattern":"%{WORD:w}","additional_patterns":[],)"},
        {"regex", log_parser::RegexConfig{"(?P<w>\\w+)"},
         R"~("type":"regex","pattern":"(?P<w>\\w+)",)~"},
        {"json", log_parser::JsonConfig{}, R"("type":"json",)"},
        {"logfmt", log_parser::LogfmtConfig{}, R"("type":"logfmt",)"},
    };
    for (const Case& c : cases) {
        // No time stamps; the stored id travels as originalId.
        EXPECT_EQ(json::write_text(ExportedProcessor::from(stored(c.config))),
                  std::string(R"({"originalId":"6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a01",)"
                              R"("isBuiltIn":false,"name":"p","description":null,)") +
                      c.written + R"("sampleLogs":[],"usageNotes":null})")
            << c.label;
    }
}

// The processor's own keys are settled before its kind: with both name and type absent, the
// missing name is reported. The kind then takes its keys from the rest, so json ignores a pattern
// and grok ignores additionalPatterns, which leaves its list empty.
TEST(ExportedProcessor, ReadingFollowsItsOwnKeysThenTheKind) {
    struct Case {
        const char* label;
        std::string text;
        std::string answer;
    };
    // 82 characters: the brace, 52 for the id, 18 for isBuiltIn and 11 for the name. A type index
    // of 4 therefore stands at column 90, after the 7 characters of its key.
    const std::string head =
        std::string("{") + std::string(kId) + R"("isBuiltIn":false,"name":"p",)";
    const std::string tail =
        R"("description":null,"type":"json","sampleLogs":[],"usageNotes":null})";
    // The type may be an index into the order json, grok, regex, logfmt, so 1 reads as grok and 4
    // is out of range. Absent sample logs become an empty list, but null is refused.
    const Case cases[] = {
        {"no sample logs", head + R"("type":"json"})",
         std::string("{") + std::string(kId) + R"("isBuiltIn":false,"name":"p",)" + tail},
        {"sample logs null", head + R"("type":"json","sampleLogs":null})",
         "error invalid type: null, expected a sequence at line 1 column 113"},
        {"no type", head + R"("x":1})", "error missing field `type` at line 1 column 88"},
        {"type in another case", head + R"("type":"Grok"})",
         "error unknown variant `Grok`, expected one of `json`, `grok`, `regex`, `logfmt` at line "
         "1 column 95"},
        {"type by position", head + R"("type":1,"pattern":"%{WORD:w}"})",
         std::string("{") + std::string(kId) +
             R"("isBuiltIn":false,"name":"p","description":null,"type":"grok","pattern":"%{WORD:w}","additional_patterns":[],"sampleLogs":[],"usageNotes":null})"},
        {"type index out of range", head + R"("type":4})",
         "error invalid value: integer `4`, expected variant index 0 <= i < 4 at line 1 column 90"},
        {"camel-case definitions are no key of grok",
         head + R"("type":"grok","pattern":"p","additionalPatterns":[{"name":"A","pattern":"a"}]})",
         std::string("{") + std::string(kId) +
             R"("isBuiltIn":false,"name":"p","description":null,"type":"grok","pattern":"p","additional_patterns":[],"sampleLogs":[],"usageNotes":null})"},
        {"json drops a pattern", head + R"("type":"json","pattern":"x"})",
         std::string("{") + std::string(kId) + R"("isBuiltIn":false,"name":"p",)" + tail},
        {"grok pattern given twice", head + R"("type":"grok","pattern":"a","pattern":"b"})",
         "error duplicate field `pattern` at line 1 column 119"},
        {"a stored processor is no exported one",
         R"({"id":"6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a01","isBuiltIn":false,"name":"p","type":"json"})",
         "error missing field `originalId` at line 1 column 88"},
        {"own keys are missed first", std::string("{") + std::string(kId) + R"("isBuiltIn":false})",
         "error missing field `name` at line 1 column 71"},
        {"array form", R"(["6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a01",false,"p",null,"json"])",
         "error invalid type: sequence, expected struct ExportedProcessor at line 1 column 62"},
        {"name of another type",
         std::string("{") + std::string(kId) + R"("isBuiltIn":false,"name":5})",
         "error invalid type: integer `5`, expected a string at line 1 column 79"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(processor_read(c.text), c.answer) << c.label;
}

// Packs, unlike processors, can also be read from an array. Six elements are enough because
// sampleLogs and usageNotes have defaults; five leave out the patterns and fail, with a message
// that counts all eight fields.
TEST(ExportedPatternPack, ReadFromObjectsAndArrays) {
    struct Case {
        const char* label;
        std::string text;
        std::string answer;
    };
    // Both accepted inputs must give this same text, so the upper-case id comes out in lower case
    // and sourceFile is skipped as an unknown key.
    const std::string read_back =
        R"({"originalId":"6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a03","isBuiltIn":true,"name":"p",)"
        R"("description":null,"category":"c","patterns":[{"name":"A","pattern":"a"}],)"
        R"("sampleLogs":[],"usageNotes":null})";
    const Case cases[] = {
        {"upper-case id, source file skipped",
         R"({"originalId":"6F1C2A9E-0B7D-4D4E-9A51-3C2F8E7B1A03","isBuiltIn":true,"name":"p",)"
         R"("category":"c","patterns":[{"name":"A","pattern":"a"}],"sourceFile":"x.grok"})",
         read_back},
        {"array of six",
         R"(["6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a03",true,"p",null,"c",[["A","a"]]])", read_back},
        {"array of five", R"(["6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a03",true,"p",null,"c"])",
         "error invalid length 5, expected struct ExportedPatternPack with 8 elements at line 1 "
         "column 58"},
        {"sample logs null",
         R"({"originalId":"6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a03","isBuiltIn":true,"name":"p",)"
         R"("category":"c","patterns":[],"sampleLogs":null})",
         "error invalid type: null, expected a sequence at line 1 column 127"},
        {"no patterns",
         R"({"originalId":"6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a03","isBuiltIn":true,"name":"p","category":"c"})",
         "error missing field `patterns` at line 1 column 96"},
        {"a stored pack is no exported one",
         R"({"id":"6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a03","isBuiltIn":true,"name":"p","category":"c","patterns":[]})",
         "error missing field `originalId` at line 1 column 102"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pack_read(c.text), c.answer) << c.label;
}

TEST(ExportedPatternPack, LeavesSourceFileAndTimesBehind) {
    log_parser::GrokPatternPack pack;
    pack.id = *Uuid::parse("6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a03");
    pack.name = "p";
    pack.category = "c";
    pack.patterns = {{"A", "a"}};
    // Set only so that its absence from the expected text proves something.
    pack.source_file = "x.grok";
    pack.usage_notes = "n";
    // Going through json::to_value puts the keys in alphabetical order, unlike the write_text
    // results above.
    EXPECT_EQ(json::to_text(json::to_value(ExportedPatternPack::from(pack))),
              R"({"category":"c","description":null,"isBuiltIn":false,"name":"p",)"
              R"("originalId":"6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a03",)"
              R"("patterns":[{"name":"A","pattern":"a"}],"sampleLogs":[],"usageNotes":"n"})");
}
