/*
 * Exports definitions as JSON documents, to the caller or to a file, and reads, analyses and
 * imports such documents again. Most tests start from `save_web_pipeline`, which fills the stores
 * with a pipeline, its processor and a matching pattern pack, and then compare replies, error
 * texts and the files left in the fixture's directory. Documents are compared without their export
 * time, the one member that changes between two exports of the same definition. The last test
 * takes the whole path in order: export to a file, read it, analyse the text, import it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "definition_fixture.hpp"

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// Adds to the definition fixture a ready set of linked definitions and helpers for building
// arguments and comparing documents.
class ExportImportCommands : public DefinitionCommands {
  protected:
    /// A pipeline of one user grok processor with a definition of its own.
    std::string save_web_pipeline() {
        // The processor carries its own definition of SVC, and the pack saved next has the same
        // name and the same pattern. This is what makes the pack a dependency in the exported
        // document.
        const auto processor = value("save_processor", R"({"request":{"name":"Web","type":"grok",
            "pattern":"%{SVC:svc} %{WORD:verb}","additional_patterns":[{"name":"SVC","pattern":"svc-\\d+"}]}})");
        value(
            "save_grok_pattern_pack",
            R"({"request":{"name":"Services","category":"c","patterns":[{"name":"SVC","pattern":"svc-\\d+"}]}})");
        const auto pipeline = value("save_pipeline_template",
                                    R"({"request":{"name":"Web","steps":[{"processorId":")" +
                                        id_of(processor) + R"(","stopOnSuccess":false}]}})");
        return id_of(pipeline);
    }

    // Builds an object whose values are all strings. Serializing it escapes paths and whole
    // documents passed as `content`; a key given twice keeps its last value.
    static std::string args(
        std::initializer_list<std::pair<std::string_view, std::string>> members) {
        json::object o;
        for (const auto& [k, v] : members)
            o[k] = v;
        return json::serialize(o);
    }

    // Takes the document by value, so the caller's copy keeps its time. The argument must be a
    // JSON object, as `as_object` throws for other kinds.
    static json::value without_time(json::value document) {
        document.as_object().erase("exportedAt");
        return document;
    }
};

}  // namespace

TEST_F(ExportImportCommands, IdsInEveryUsualFormNameTheSameDefinition) {
    const std::string id = save_web_pipeline();
    const auto reference = without_time(value("cmd_export_pipeline", id_args(id)));
    std::string upper = id;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string simple = id;
    std::erase(simple, '-');
    // Covers upper case, 32 digits without hyphens, braces and the URN prefix. The exported
    // document must be the same each time, so the spelling used in the request must not show up in
    // it.
    for (const std::string& form : {upper, simple, "{" + id + "}", "urn:uuid:" + id})
        EXPECT_EQ(without_time(value("cmd_export_pipeline", id_args(form))), reference) << form;
    // Two exports of an unchanged definition differ only in their time.
    EXPECT_EQ(reference.at("exportType"), "pipeline");
    EXPECT_EQ(reference.at("dependencies").at("patternPacks").as_array().size(), 1u);
}

// Each bad id goes through the plain command and its `_to_file` twin, which must give the same
// error. All cases share one target path, so a single check at the end shows that none of them
// created it.
TEST_F(ExportImportCommands, BadAndUnknownIdsAreRefusedBeforeAnythingIsWritten) {
    const fs::path target = dir.path() / "never.json";
    struct Case {
        const char* command;
        std::string id;
        std::string error;
    };
    // A well-formed id that no store holds, so it passes the parser and fails only at the lookup.
    const std::string unknown = "6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1aff";
    const std::string length =
        "invalid length: expected 36 characters (or 32 without hyphens, 38 in braces, 45 after "
        "\"urn:uuid:\"), found 0";
    // Positions in the messages count from 1: in the id ending in `1agg` the first `g` is
    // character 35 of 36, and the `+` stands at character 9, right after the first group of eight.
    const Case cases[] = {
        {"cmd_export_pipeline", "", "Invalid pipeline ID: " + length},
        {"cmd_export_processor", "", "Invalid processor ID: " + length},
        {"cmd_export_pattern_pack", "", "Invalid pattern pack ID: " + length},
        {"cmd_export_pipeline", "6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1agg",
         "Invalid pipeline ID: invalid character: expected a hexadecimal digit at character 35, "
         "found `g`"},
        {"cmd_export_processor", "6f1c2a9e+0b7d-4d4e-9a51-3c2f8e7b1a00",
         "Invalid processor ID: invalid group separator: expected `-` at character 9, found `+`"},
        {"cmd_export_pipeline", unknown, "Pipeline not found"},
        {"cmd_export_processor", unknown, "Processor not found"},
        {"cmd_export_pattern_pack", unknown, "Pattern pack not found"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(answer(c.command, id_args(c.id)), "error " + c.error) << c.command;
        EXPECT_EQ(answer(std::string(c.command) + "_to_file",
                         args({{"id", c.id}, {"filePath", target.string()}})),
                  "error " + c.error)
            << c.command;
    }
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(ExportImportCommands, ToFileWritesTheIndentedDocumentWhole) {
    const std::string id = save_web_pipeline();
    const fs::path target = dir.path() / "web.pipeline.json";
    // The old content is far longer than the export, so a write that did not shorten the file
    // would leave `x` at its end. The temporary stream closes the file at the end of this
    // statement, before the command runs.
    std::ofstream(target) << std::string(100000, 'x');
    EXPECT_EQ(
        answer("cmd_export_pipeline_to_file", args({{"id", id}, {"filePath", target.string()}})),
        "ok null");
    const std::string text = read_file(target);
    ASSERT_FALSE(text.empty());
    // The document ends with its closing brace, without a final line break.
    EXPECT_EQ(text.back(), '}');
    EXPECT_TRUE(text.starts_with("{\n  \"version\": 1,\n  \"exportedAt\": ")) << text.substr(0, 40);
    // Nothing of the longer old content is left; the document equals the
    // command's own but for its time.
    EXPECT_EQ(without_time(json::parse(text)),
              without_time(value("cmd_export_pipeline", id_args(id))));
    // No temporary file stays beside it.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path()))
        ++entries;
    // Counted before the second export below, which adds another file.
    EXPECT_EQ(entries, 5u);  // the four store directories and the export

    // The last pack is the one `save_web_pipeline` has just added.
    const auto pack = value("list_grok_pattern_packs").as_array().back();
    const fs::path pack_file = dir.path() / "p.pattern-pack.json";
    EXPECT_EQ(answer("cmd_export_pattern_pack_to_file",
                     args({{"id", id_of(pack)}, {"filePath", pack_file.string()}})),
              "ok null");
    EXPECT_EQ(json::parse(read_file(pack_file)).at("exportType"), "pattern_pack");
}

TEST_F(ExportImportCommands, WriteFailuresCarryTheSystemsDescription) {
    const std::string id = save_web_pipeline();
    // Exports the last processor in the list, so some definitions must have been saved first; the
    // id is valid and only the path can make the command fail.
    const auto failure = [&](const fs::path& path) {
        return answer("cmd_export_processor_to_file",
                      args({{"id", id_of(value("list_processors").as_array().back())},
                            {"filePath", path.string()}}));
    };
    EXPECT_EQ(failure(dir.path() / "missing" / "x.json"),
              "error Failed to write file: No such file or directory (os error 2)");
    // The missing parent directory is not created on the way to the error.
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
    fs::create_directory(dir.path() / "folder");
    EXPECT_EQ(failure(dir.path() / "folder"),
              "error Failed to write file: Is a directory (os error 21)");
    (void)id;
}

TEST_F(ExportImportCommands, ReadImportFileTakesRegularUtf8FilesWithinTheLimit) {
    const fs::path good = dir.path() / "good.json";
    std::ofstream(good) << "{\"x\": \"é\"}";
    // The reply is the file's text as a JSON string, so its quotes come back escaped while `é`
    // stays as it is.
    EXPECT_EQ(answer("cmd_read_import_file", args({{"filePath", good.string()}})),
              "ok \"{\\\"x\\\": \\\"é\\\"}\"");

    const fs::path binary = dir.path() / "binary.json";
    // The byte 0xFF never occurs in valid UTF-8.
    std::ofstream(binary, std::ios::binary) << "\xff\xfe";
    const fs::path huge = dir.path() / "huge.json";
    { std::ofstream touch(huge); }
    // 100 * 1024 * 1024 = 104857600 bytes, the size quoted in the expected error; the limit is 4 *
    // 1024 * 1024 = 4194304.
    fs::resize_file(huge, std::uintmax_t{100} * 1024 * 1024);  // sparse: nothing of it is read
    const fs::path fifo = dir.path() / "fifo";
    // Opening a FIFO for reading normally waits until a writer appears, so this case needs the
    // file kind to be found out without such a wait.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* label;
        fs::path path;
        std::string error;
    };
    const Case cases[] = {
        {"missing", dir.path() / "missing.json",
         "Failed to read file: No such file or directory (os error 2)"},
        {"not UTF-8", binary, "Failed to read file: stream did not contain valid UTF-8"},
        {"100 MB", huge,
         "Failed to read file: it holds 104857600 bytes, more than the 4194304 (4 MiB) an export "
         "file may hold"},
        {"a directory", dir.path(), "Failed to read file: not a regular file"},
        {"a FIFO without a writer", fifo, "Failed to read file: not a regular file"},
    };
    for (const Case& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(answer("cmd_read_import_file", args({{"filePath", c.path.string()}})),
                  "error " + c.error)
            << c.label;
        // Refusals must come quickly: neither waiting on the FIFO nor reading through the large
        // file is acceptable.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.label;
    }
}

TEST_F(ExportImportCommands, AnalyseThenImportWhatWasExported) {
    const std::string id = save_web_pipeline();
    const fs::path file = dir.path() / "web.json";
    ASSERT_EQ(
        answer("cmd_export_pipeline_to_file", args({{"id", id}, {"filePath", file.string()}})),
        "ok null");
    const auto text = value("cmd_read_import_file", args({{"filePath", file.string()}}));
    // The parsed reply holds the file's text without JSON escapes; `args` escapes it again for the
    // next two commands.
    const std::string content(text.as_string());

    const auto analysis = value("cmd_analyze_import", args({{"content", content}}));
    // Everything exported still exists, so each item is to be reused. The ids of the processor and
    // the pack are taken from the reply itself, so only the pipeline's id is compared with a known
    // value.
    EXPECT_EQ(
        json::serialize(analysis),
        R"({"fileType":"pipeline","items":[)"
        R"({"itemType":"processor","name":"Web","action":{"type":"use_existing","existing_id":")" +
            std::string(analysis.at("items").at(0).at("action").at("existing_id").as_string()) +
            R"("}},{"itemType":"pattern_pack","name":"Services","action":{"type":"use_existing",)"
            R"("existing_id":")" +
            std::string(analysis.at("items").at(1).at("action").at("existing_id").as_string()) +
            R"("}},{"itemType":"pipeline","name":"Web","action":{"type":"use_existing",)"
            R"("existing_id":")" +
            id + R"("}}],"warnings":[]})");

    const auto result = value("cmd_execute_import", args({{"content", content}}));
    // Nothing is created and `itemIds` names only the pipeline. The messages put the pack before
    // the processor, while the analysis lists the processor first.
    EXPECT_EQ(json::serialize(result),
              R"({"createdCount":0,"skippedCount":0,"reusedCount":3,"itemIds":[")" + id +
                  R"("],"sampleLogs":[],"messages":["Reused pattern pack 'Services'",)"
                  R"("Reused processor 'Web'","Reused pipeline 'Web'"]})");

    // An empty array is valid JSON but not an export document, so the error comes from the
    // command. The number below already fails when the arguments are bound, which gives the other
    // error form.
    EXPECT_EQ(answer("cmd_execute_import", args({{"content", "[]"}})),
              "error Invalid export file: invalid length 0, expected struct ExportFile with 6 "
              "elements at line 1 column 2");
    EXPECT_EQ(answer("cmd_analyze_import", R"({"content":5})"),
              "error invalid args `content` for command `cmd_analyze_import`: invalid type: "
              "integer `5`, expected a string");
}

}  // namespace tarnwick::testing
