/*
 * Drives the saved-pattern and grok-pack commands through the fixture and checks the reply text as
 * well as the files left beneath the fixture's directory. A test saves a definition, passes the
 * returned id to the export, update or delete commands, and reads back what they wrote. The helper
 * `value` supplies the result of a command that should succeed, while `answer` gives the whole
 * outcome as "ok ..." or "error ...", so failures are compared word for word. Steps within a test
 * depend on one another, since later ones reuse ids, files and list sizes from earlier ones.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <filesystem>
#include <fstream>

#include "definition_fixture.hpp"

namespace tarnwick::testing {
namespace {

using GrokFiles = DefinitionCommands;

// Building the arguments through the JSON library escapes any quote or backslash in the path,
// which splicing it into a raw string would not do.
std::string path_args(const std::filesystem::path& path) {
    return boost::json::serialize(boost::json::value{{"filePath", path.string()}});
}

// Binary mode keeps "\r\n" in the test data byte for byte. The temporary stream closes at the end
// of the statement, so the content is on disk before a command opens the file.
void write(const std::filesystem::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Follows one pack out to a file and back in. The round trip loses information on purpose: "client
// ip" is exported as CLIENT_IP, and the pack's description, category, sample logs and one-letter
// pattern do not return.
TEST_F(GrokFiles, ExportedPackReadsBackAsANewPack) {
    const auto pack = value("save_grok_pattern_pack", R"({"request":{"name":"My Pack",
        "description":"d","category":"web","sampleLogs":["s"],
        "patterns":[{"name":"client ip","pattern":"%{IP}"},{"name":"x","pattern":"one-letter"},
                    {"name":"PATH","pattern":"(?:/[^ ]*)+"}]}})");
    // The reply is a pair of file name and text. The text has no newline after its last pattern,
    // and the files compared below must match it exactly.
    const auto exported = value("export_grok_pack", id_args(id_of(pack)));
    const std::string text =
        "# My Pack\n# d\n# Exported from Tarnwick\n\nCLIENT_IP %{IP}\n"
        "X one-letter\nPATH (?:/[^ ]*)+";
    EXPECT_EQ(exported, (boost::json::array{"my-pack.grok", text}));
    const auto copy = dir.path() / "grok-library/exports/my-pack.grok";
    EXPECT_EQ(read_file(copy), text);

    // Exporting to a chosen path answers null instead of the text, so the file itself has to be
    // read to check the content.
    const auto chosen = dir.path() / "chosen.grok";
    EXPECT_EQ(answer("export_grok_pack_to_file",
                     R"({"id":")" + id_of(pack) + R"(","filePath":")" + chosen.string() + "\"}"),
              "ok null");
    EXPECT_EQ(read_file(chosen), text);

    // The file keeps the name my-pack.grok because the import derives the pack's name from it: the
    // hyphen turns into a space and gives "my pack".
    const auto mine = dir.path() / "my-pack.grok";
    std::filesystem::copy_file(copy, mine);
    const auto first = value("import_grok_file", path_args(mine));
    const auto second = value("import_grok_file", path_args(mine));
    // Importing the same file twice makes two separate packs; neither the equal name nor the equal
    // content merges them.
    EXPECT_NE(first.at("id"), second.at("id"));
    // The exported header is a plain comment: the name comes from the file
    // name, and a one-letter definition name does not read back.
    EXPECT_EQ(first.at("name"), "my pack");
    EXPECT_EQ(second.at("name"), "my pack");
    // The exported "# d" line is not read as a description, which needs the "# Description:" form
    // used in the next test.
    EXPECT_EQ(first.at("description"), nullptr);
    EXPECT_EQ(first.at("category"), "Imported");
    EXPECT_EQ(first.at("sourceFile"), "my-pack.grok");
    EXPECT_EQ(first.at("isBuiltIn"), false);
    EXPECT_EQ(first.at("sampleLogs"), boost::json::array{});
    EXPECT_EQ(first.at("usageNotes"), nullptr);
    EXPECT_EQ(first.at("createdAt"), first.at("updatedAt"));
    // Three patterns went out and two come back, in file order; the line "X one-letter" is dropped
    // without failing the import.
    EXPECT_EQ(first.at("patterns"), boost::json::parse(R"([{"name":"CLIENT_IP","pattern":"%{IP}"},
                                                            {"name":"PATH","pattern":"(?:/[^ ]*)+"}])"));
    const auto packs = value("list_grok_pattern_packs").as_array();
    // Imported packs are appended to the list, so the two newest entries stand in the order of
    // their imports.
    EXPECT_EQ(packs[packs.size() - 2].at("id"), first.at("id"));
    EXPECT_EQ(packs.back().at("id"), second.at("id"));
}

TEST_F(GrokFiles, ImportNamesAndFailures) {
    const auto named = dir.path() / "my-app_logs.grok";
    // Windows line endings must not leak into the values: the description has to read "kept",
    // without a trailing carriage return.
    write(named, "# Description: kept\r\nAPP_ID [a-z]+\r\n");
    const auto pack = value("import_grok_file", path_args(named));
    // Both the hyphen and the underscore become spaces in the name, while `sourceFile` keeps the
    // file name unchanged.
    EXPECT_EQ(pack.at("name"), "my app logs");
    EXPECT_EQ(pack.at("description"), "kept");
    EXPECT_EQ(pack.at("sourceFile"), "my-app_logs.grok");

    // Counted after the successful import, so the comparison at the end shows that none of the
    // three failed imports added a pack.
    const auto count = value("list_grok_pattern_packs").as_array().size();
    const auto empty = dir.path() / "empty.grok";
    // None of these lines yields a pattern: the first is a comment, the next starts with a
    // lowercase name and the last has a name of one letter.
    write(empty, "# Pack: nothing\n\nlowercase pattern\nA x\n");
    EXPECT_EQ(answer("import_grok_file", path_args(empty)),
              "error No valid patterns found in file");
    const auto absent = dir.path() / "absent.grok";
    EXPECT_EQ(answer("import_grok_file", path_args(absent)),
              "error Failed to read grok file at " + absent.string() +
                  ": No such file or directory (os error 2)");
    // A directory exists and can be opened on some systems, so it gets its own message instead of
    // an operating system error.
    EXPECT_EQ(answer("import_grok_file", path_args(dir.path())),
              "error Failed to read grok file at " + dir.path().string() + ": not a regular file");
    EXPECT_EQ(value("list_grok_pattern_packs").as_array().size(), count);
}

TEST_F(GrokFiles, AnUnknownPackOrAMissingDirectoryFailsTheExport) {
    const std::string unknown = Uuid::random_v4().to_string();
    EXPECT_EQ(answer("export_grok_pack", id_args(unknown)), "error Pattern pack not found");
    const auto untouched = dir.path() / "untouched.grok";
    EXPECT_EQ(answer("export_grok_pack_to_file",
                     R"({"id":")" + unknown + R"(","filePath":")" + untouched.string() + "\"}"),
              "error Pattern pack not found");
    // The pack is looked up before the target is opened, so a wrong id does not leave an empty
    // file behind.
    EXPECT_FALSE(std::filesystem::exists(untouched));

    // The name shows how a file name is formed: the two leading spaces leave one hyphen, " -- "
    // shrinks to one, the underscore becomes one, letters are lowered and the final "!" leaves
    // nothing, giving "-web-access-logs".
    const auto pack = value("save_grok_pattern_pack",
                            R"({"request":{"name":"  Web -- Access_Logs!","category":"c",
                                "patterns":[{"name":"A","pattern":"a"}]}})");
    const auto nowhere = dir.path() / "missing-dir" / "out.grok";
    EXPECT_EQ(answer("export_grok_pack_to_file",
                     R"({"id":")" + id_of(pack) + R"(","filePath":")" + nowhere.string() + "\"}"),
              "error Failed to write file: No such file or directory (os error 2)");
    // The library's copy was written before the user's file failed.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "grok-library/exports/-web-access-logs.grok"));
}

TEST_F(GrokFiles, APackWithAVeryLongNameExportsUnderAShortenedFileName) {
    // With its extension, a 300-letter name would pass the 255-byte limit that common file systems
    // set on a file name. The stem is cut to 200, so the result has 205 characters.
    const std::string name(300, 'n');
    const auto pack = value("save_grok_pattern_pack",
                            R"({"request":{"name":")" + name +
                                R"(","category":"c","patterns":[{"name":"AB","pattern":"a"}]}})");
    const auto exported = value("export_grok_pack", id_args(id_of(pack)));
    const std::string file_name = std::string(200, 'n') + ".grok";
    EXPECT_EQ(exported.as_array().at(0), boost::json::value(file_name));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "grok-library/exports" / file_name));
}

TEST_F(GrokFiles, PackDeletionAndSaving) {
    const auto first = value("save_grok_pattern_pack", R"({"request":{"name":"same","category":"c",
        "patterns":[{"name":"A","pattern":"a"}],"usageNotes":"n"}})");
    // Names need not be unique: without an id in the request, a save creates a new pack even when
    // the name is taken.
    const auto second = value("save_grok_pattern_pack", R"({"request":{"name":"same","category":"c",
        "patterns":[{"name":"A","pattern":"a"}]}})");
    EXPECT_NE(first.at("id"), second.at("id"));
    const auto updated =
        value("save_grok_pattern_pack",
              R"({"request":{"id":")" + id_of(first) +
                  R"(","name":"renamed","category":"d","patterns":[{"name":"B","pattern":"b"}]}})");
    // Saving with an id updates that pack in place, keeping its creation stamp and moving its
    // update stamp.
    EXPECT_EQ(updated.at("createdAt"), first.at("createdAt"));
    EXPECT_NE(updated.at("updatedAt"), first.at("updatedAt"));
    // An update replaces the whole definition, so notes absent from the request become null
    // instead of keeping the earlier "n".
    EXPECT_EQ(updated.at("usageNotes"), nullptr);
    EXPECT_EQ(answer("delete_grok_pattern_pack", id_args(id_of(first))), "ok null");
    // Reading a deleted pack is not an error and answers null, whereas deleting it a second time
    // is refused.
    EXPECT_EQ(answer("get_grok_pattern_pack", id_args(id_of(first))), "ok null");
    EXPECT_EQ(answer("delete_grok_pattern_pack", id_args(id_of(first))),
              "error Pattern pack not found");
}

using SavedPatterns = DefinitionCommands;

TEST_F(SavedPatterns, SaveDeleteAndExport) {
    // Name and pattern are both blank here, and the error names the first, which fixes the order
    // of the checks. Spaces alone count as empty.
    EXPECT_EQ(answer("save_pattern", R"({"request":{"name":"  ","pattern":""}})"),
              "error Pattern name cannot be empty");
    EXPECT_EQ(answer("save_pattern", R"({"request":{"name":"n","pattern":" "}})"),
              "error Pattern content cannot be empty");
    // An unknown id is refused, not taken as the id of a new pattern.
    EXPECT_EQ(answer("save_pattern", R"({"request":{"id":")" + Uuid::random_v4().to_string() +
                                         R"(","name":"n","pattern":"p"}})"),
              "error Pattern not found");
    EXPECT_EQ(answer("delete_pattern", id_args(Uuid::random_v4().to_string())),
              "error Pattern not found");
    // Refused requests must not touch the disk, not even to create an empty library file.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "patterns/patterns.json"));

    const auto saved =
        value("save_pattern",
              R"({"request":{"name":" Café Logs ","description":"d","pattern":"%{WORD:w}"}})");
    // The blank check does not trim what is stored; the outer spaces survive here and in the
    // exported data.
    EXPECT_EQ(saved.at("name"), " Café Logs ");
    const auto exported = value("export_pattern", id_args(id_of(saved)));
    const std::string data =
        "{\n  \"name\": \" Café Logs \",\n  \"description\": \"d\",\n"
        "  \"pattern\": \"%{WORD:w}\"\n}";
    // The "é" and the space after it collapse into one hyphen in the file name, while the exported
    // JSON keeps the name in full.
    EXPECT_EQ(exported,
              (boost::json::object{{"fileName", "-caf-logs-pattern.json"}, {"data", data}}));
    EXPECT_EQ(read_file(dir.path() / "patterns/exports/-caf-logs-pattern.json"), data);
    const auto summary = value("list_pattern_summaries").at(0);
    // By the time of this listing the export has stamped the pattern as used and recorded the file
    // name it wrote.
    EXPECT_FALSE(summary.at("lastUsedAt").is_null());
    EXPECT_EQ(value("list_patterns").at(0).at("lastExportFileName"), "-caf-logs-pattern.json");

    // An update without a description clears it; the stamps stay.
    const auto updated = value(
        "save_pattern", R"({"request":{"id":")" + id_of(saved) + R"(","name":"n","pattern":"p"}})");
    EXPECT_EQ(updated.at("description"), nullptr);
    EXPECT_EQ(updated.at("createdAt"), saved.at("createdAt"));
    // The summary was read before the update, so equality here means that saving does not count as
    // using.
    EXPECT_EQ(updated.at("lastUsedAt"), summary.at("lastUsedAt"));
    EXPECT_EQ(answer("delete_pattern", id_args(id_of(saved))), "ok null");
    EXPECT_EQ(answer("export_pattern", id_args(id_of(saved))), "error Pattern not found");
    EXPECT_EQ(answer("list_patterns"), "ok []");
}

}  // namespace
}  // namespace tarnwick::testing
