/*
 * Checks opening a store from its file, rewriting that file, atomic replacement, the choice of
 * data directory and the wording of errors. The store tests put a file or an obstacle in a
 * temporary directory, open one store or all four through open_parser_state, and compare the
 * outcome or the error chain. An error holds its own message and may point to a cause; chain_text
 * joins them from the outside in. Faults are injected by number: fail_operation(n) fails the
 * operation with that zero-based index, so the numbers depend on the steps that are run and their
 * order.
 */
#include <gtest/gtest.h>

#include <string>

#include "storage/data_directory.hpp"
#include "storage/parser_state.hpp"
#include "storage/store_error.hpp"
#include "temp_directory.hpp"
#include "util/atomic_file.hpp"

using namespace tarnwick;
using namespace tarnwick::storage;
using tarnwick::testing::FaultInjectionGuard;
using tarnwick::testing::read_file;
using tarnwick::testing::TempDirectory;
using tarnwick::testing::write_file;

namespace {

// A clock that stands still, handed to the stores by options_at, so timestamps in written files
// can be compared as exact text.
Timestamp fixed_time() {
    return *parse_rfc3339("2024-01-15T10:00:00Z");
}

StoreOptions options_at(const std::filesystem::path& root) {
    return {root, fixed_time};
}

std::string error_chain(const StoreError& e) {
    return e.chain_text();
}

}  // namespace

TEST(StoreOpening, FirstStartCreatesEveryDirectoryButNoFile) {
    TempDirectory tmp;
    // Neither level of this path exists yet, so opening has to create the parents too.
    const auto root = tmp.path() / "share" / "tarnwick";
    auto state = open_parser_state(options_at(root));
    ASSERT_TRUE(state) << state.error().chain_text();
    for (const char* dir : {"processors", "pipelines", "patterns", "patterns/exports",
                            "grok-library", "grok-library/exports"})
        EXPECT_TRUE(std::filesystem::is_directory(root / dir)) << dir;
    for (const char* file : {"processors/processors.json", "pipelines/pipelines.json",
                             "patterns/patterns.json", "grok-library/packs.json"})
        EXPECT_FALSE(std::filesystem::exists(root / file)) << file;
    // Processors, pipelines and grok packs come with built-ins even without a file; patterns start
    // empty.
    EXPECT_EQ(state->processors->list().size(), 74u);
    EXPECT_EQ(state->pipelines->list().size(), 6u);
    EXPECT_EQ(state->grok_library->list().size(), 10u);
    EXPECT_TRUE(state->patterns->list().empty());

    SavePatternRequest request;
    request.name = "p";
    request.pattern = "%{WORD}";
    ASSERT_TRUE(state->patterns->save(request));
    EXPECT_TRUE(std::filesystem::exists(root / "patterns/patterns.json"));
}

TEST(StoreOpening, ReadsTheFileDocumentOrNamesWhatIsWrong) {
    struct Case {
        const char* label;
        std::string text;
        std::string error;  // empty: opens
        // Cases that leave this out expect version 1.
        std::uint32_t version = 1;
    };
    const std::string pattern =
        R"({"id":"6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a00","name":"n","pattern":"p",)"
        R"("createdAt":"2024-01-15T10:00:00Z","updatedAt":"2024-01-15T10:00:00Z"})";
    // Columns count from 1 and point at the last character read when the error is found. In
    // {"schema_version":1} the closing brace is character 20; with the member repeated, the second
    // name ends at 36; the ten digits of 4294967296, one more than the largest u32, run from 19 to
    // 28.
    const Case cases[] = {
        {"unknown version is kept", R"({"schema_version":7,"patterns":[]})", "", 7},
        {"members in either order, extra member skipped",
         R"({"patterns":[)" + pattern + R"(],"extra":{"a":1},"schema_version":2})", "", 2},
        {"white space around the value", " \n{\"schema_version\":1,\"patterns\":[]}\n\t", ""},
        {"positional form", "[1, []]", ""},
        {"both members missing names the version", "{}",
         "Failed to parse pattern store file: missing field `schema_version` at line 1 column 2"},
        {"list missing", R"({"schema_version":1})",
         "Failed to parse pattern store file: missing field `patterns` at line 1 column 20"},
        {"duplicate member", R"({"schema_version":1,"schema_version":1,"patterns":[]})",
         "Failed to parse pattern store file: duplicate field `schema_version` at line 1 column "
         "36"},
        {"version out of range", R"({"schema_version":4294967296,"patterns":[]})",
         "Failed to parse pattern store file: invalid value: integer `4294967296`, expected u32 "
         "at line 1 column 28"},
        {"negative version", R"({"schema_version":-1,"patterns":[]})",
         "Failed to parse pattern store file: invalid value: integer `-1`, expected u32 at line 1 "
         "column 20"},
        {"short positional form", "[1]",
         "Failed to parse pattern store file: invalid length 1, expected struct PatternFile with "
         "2 elements at line 1 column 3"},
        {"not an object", "null",
         "Failed to parse pattern store file: invalid type: null, expected struct PatternFile at "
         "line 1 column 4"},
        {"bad record names its field",
         R"({"schema_version":1,"patterns":[{"id":"6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a00","name":"n"}]})",
         "Failed to parse pattern store file: missing field `pattern` at line 1 column 88"},
    };
    for (const Case& c : cases) {
        TempDirectory tmp;
        write_file(tmp.path() / "patterns/patterns.json", c.text);
        auto store = PatternStore::open(options_at(tmp.path()));
        if (c.error.empty()) {
            ASSERT_TRUE(store) << c.label << ": " << store.error().chain_text();
            // write() is used here just to reach the loaded document and its version.
            auto access = (*store)->write();
            EXPECT_EQ(access.file().schema_version, c.version) << c.label;
        } else {
            ASSERT_FALSE(store) << c.label;
            // The chain ends in the position, while message() holds only the outer sentence.
            EXPECT_EQ(error_chain(store.error()), c.error) << c.label;
            EXPECT_EQ(store.error().message(), "Failed to parse pattern store file") << c.label;
        }
    }
}

TEST(StoreOpening, SyntaxErrorsFailWithTheParseMessageOfTheirStore) {
    struct Case {
        const char* label;
        std::string file;
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"empty pattern file", "patterns/patterns.json", "", "Failed to parse pattern store file"},
        {"stray text after the brace", "patterns/patterns.json",
         R"({"schema_version":1,"patterns":[]} x)", "Failed to parse pattern store file"},
        {"processor file", "processors/processors.json", "{",
         "Failed to parse processor store file"},
        {"pipeline without createdAt", "pipelines/pipelines.json",
         R"({"schema_version":1,"pipelines":[{"id":"10000000-0000-0000-0000-000000000001","name":"x","updatedAt":"2024-01-15T10:00:00Z"}]})",
         "Failed to parse pipeline store file"},
        {"pipeline with null steps", "pipelines/pipelines.json",
         R"({"schema_version":1,"pipelines":[{"id":"10000000-0000-0000-0000-000000000001","name":"x","steps":null,"createdAt":"2024-01-15T10:00:00Z","updatedAt":"2024-01-15T10:00:00Z"}]})",
         "Failed to parse pipeline store file"},
        {"grok library", "grok-library/packs.json", "[", "Failed to parse grok library file"},
    };
    for (const Case& c : cases) {
        TempDirectory tmp;
        write_file(tmp.path() / c.file, c.text);
        auto state = open_parser_state(options_at(tmp.path()));
        ASSERT_FALSE(state) << c.label;
        // Three levels are expected: the outer error from open_parser_state, the store's parse
        // message, and the parser's own message with its position.
        ASSERT_NE(state.error().cause(), nullptr) << c.label;
        EXPECT_EQ(state.error().cause()->message(), c.message) << c.label;
        ASSERT_NE(state.error().cause()->cause(), nullptr) << c.label;
        EXPECT_NE(state.error().cause()->cause()->message().find(" at line "), std::string::npos)
            << c.label;
    }
}

TEST(StoreOpening, InvalidUtf8FailsWithTheReadMessage) {
    TempDirectory tmp;
    const auto file = tmp.path() / "patterns/patterns.json";
    // The document is well formed apart from the lone 0xff byte, which sits in a member that would
    // be skipped. The failure must therefore come from the UTF-8 check at reading, not from
    // parsing.
    write_file(file, "{\"schema_version\":1,\"patterns\":[],\"x\":\"\xff\"}");
    auto store = PatternStore::open(options_at(tmp.path()));
    ASSERT_FALSE(store);
    // Plain quotes around the path are enough as long as the temporary path has no character that
    // quote_path escapes.
    EXPECT_EQ(store.error().message(), "Failed to read pattern store at \"" + file.string() + "\"");
    EXPECT_EQ(store.error().chain_text(),
              store.error().message() + ": stream did not contain valid UTF-8");
}

TEST(StoreOpening, DirectoryFailuresNameTheDirectory) {
    FaultInjectionGuard guard;
    {
        TempDirectory tmp;
        // With a file where the root should be, creating the subdirectory fails for real, without
        // an injected fault.
        write_file(tmp.path() / "root", "a file, not a directory");
        auto store = ProcessorStore::open(options_at(tmp.path() / "root"));
        ASSERT_FALSE(store);
        EXPECT_EQ(store.error().message(), "Failed to create processor directory at \"" +
                                               (tmp.path() / "root/processors").string() + "\"");
        EXPECT_NE(store.error().cause(), nullptr);
    }
    {
        TempDirectory tmp;
        // The store directory exists beforehand, so the first operation to fail is the creation of
        // exports.
        std::filesystem::create_directories(tmp.path() / "grok-library");
        util::fault_injection::fail_operation(0);
        auto store = GrokLibraryStore::open(options_at(tmp.path()));
        ASSERT_FALSE(store);
        EXPECT_EQ(store.error().chain_text(), "Failed to create exports directory at \"" +
                                                  (tmp.path() / "grok-library/exports").string() +
                                                  "\": Input/output error (os error 5)");
    }
    {
        TempDirectory tmp;
        // The content {} would give a parse error if it were read, so the read message shows that
        // the fault struck earlier.
        write_file(tmp.path() / "pipelines/pipelines.json", "{}");
        util::fault_injection::fail_operation(0);
        auto store = PipelineStore::open(options_at(tmp.path()));
        ASSERT_FALSE(store);
        EXPECT_EQ(store.error().message(), "Failed to read pipeline store at \"" +
                                               (tmp.path() / "pipelines/pipelines.json").string() +
                                               "\"");
    }
}

TEST(StoreOpening, ParserStateNamesTheStoreThatFailed) {
    TempDirectory tmp;
    // Only the pipeline file is broken, so the message has to name that store among the four.
    write_file(tmp.path() / "pipelines/pipelines.json", "{");
    auto state = open_parser_state(options_at(tmp.path()));
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error().message(), "failed to initialize pipeline store");
}

TEST(StoreRewrite, KeepsUnknownVersionAndDropsExtraMembers) {
    TempDirectory tmp;
    const auto file = tmp.path() / "patterns/patterns.json";
    // A rewrite must carry version 7 over instead of putting its own in place. The extra member is
    // skipped on reading and so is lost in the rewrite.
    write_file(file, R"({"schema_version":7,"patterns":[],"extra":true})");
    auto store = PatternStore::open(options_at(tmp.path()));
    ASSERT_TRUE(store);
    SavePatternRequest request;
    request.name = "p";
    request.pattern = "%{WORD}";
    ASSERT_TRUE((*store)->save(request));
    const std::string text = read_file(file);
    EXPECT_TRUE(text.starts_with("{\n  \"schema_version\": 7,\n  \"patterns\": [\n    {\n"));
    EXPECT_EQ(text.find("extra"), std::string::npos);
}

TEST(StoreRewrite, GoldenFileLayout) {
    TempDirectory tmp;
    const auto file = tmp.path() / "processors/processors.json";
    // An existing file with an empty list keeps the built-ins out, so the golden text holds just
    // the record added below.
    write_file(file, R"({"schema_version":1,"processors":[]})");
    auto store = ProcessorStore::open(options_at(tmp.path()));
    ASSERT_TRUE(store);
    {
        // Adds the record directly because the golden text needs a fixed id, and save refuses an
        // id it does not hold.
        auto access = (*store)->write();
        log_parser::LogProcessor p;
        p.id = *Uuid::parse("6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a00");
        p.name = "Web \"access\"";
        p.config = log_parser::GrokConfig{"%{IP:ip} caf\xc3\xa9\\d", {}};
        p.created_at = fixed_time();
        p.updated_at = fixed_time();
        p.sample_logs = {"1.2.3.4 caf\xc3\xa9"};
        access.file().processors.push_back(p);
        ASSERT_TRUE(access.persist());
    }
    // Absent values are written as null and empty lists as [], not left out. The quote and
    // backslash are escaped, é is written as raw UTF-8, the indent is two spaces, and no newline
    // follows the last brace. This source file must be stored as UTF-8 for the comparison to hold.
    EXPECT_EQ(read_file(file), R"({
  "schema_version": 1,
  "processors": [
    {
      "id": "6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a00",
      "name": "Web \"access\"",
      "description": null,
      "type": "grok",
      "pattern": "%{IP:ip} café\\d",
      "additional_patterns": [],
      "isBuiltIn": false,
      "createdAt": "2024-01-15T10:00:00Z",
      "updatedAt": "2024-01-15T10:00:00Z",
      "lastUsedAt": null,
      "sampleLogs": [
        "1.2.3.4 café"
      ],
      "usageNotes": null
    }
  ]
})");
    auto reopened = ProcessorStore::open(options_at(tmp.path()));
    ASSERT_TRUE(reopened);
    EXPECT_EQ((*reopened)->list(), (*store)->list());
}

TEST(AtomicWrite, TemporaryFileSitsBesideTheTargetWithExtensionTmp) {
    struct Case {
        const char* target;
        const char* temporary;
    };
    // The last extension is replaced, or .tmp added where there is none. Staying in the target's
    // directory keeps both names on one file system, which an atomic rename needs.
    const Case cases[] = {{"/d/processors.json", "/d/processors.tmp"},
                          {"/d/my-pattern-pattern.json", "/d/my-pattern-pattern.tmp"},
                          {"/d/apache-httpd-patterns.grok", "/d/apache-httpd-patterns.tmp"},
                          {"/d/plain", "/d/plain.tmp"}};
    for (const Case& c : cases)
        EXPECT_EQ(temporary_path(c.target), c.temporary) << c.target;
}

TEST(AtomicWrite, RecreatesAMissingDirectoryAndReplacesWhole) {
    TempDirectory tmp;
    const auto file = tmp.path() / "gone/deeper/packs.json";
    ASSERT_TRUE(write_atomic(file, "first"));
    ASSERT_TRUE(write_atomic(file, "second, longer"));
    EXPECT_EQ(read_file(file), "second, longer");
    // The rename has turned the temporary file into the target, so none is left.
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "gone/deeper/packs.tmp"));
}

TEST(AtomicWrite, EveryFailedStepKeepsTheOldContentAndNamesItsPath) {
    FaultInjectionGuard guard;
    TempDirectory tmp;
    const auto file = tmp.path() / "store/processors.json";
    const auto temporary = tmp.path() / "store/processors.tmp";
    const std::string cause = ": Input/output error (os error 5)";
    struct Case {
        const char* label;
        int failing_operation;
        std::string chain;
    };
    // With the directory in place the operations are numbered 0 open, 1 write, 2 sync, 3 rename.
    // Writing and syncing share one message. A failed rename names the target, the earlier steps
    // name the temporary file.
    const Case cases[] = {
        {"opening", 0, "Failed to create temporary file at \"" + temporary.string() + "\"" + cause},
        {"writing", 1, "Failed to write temporary file at \"" + temporary.string() + "\"" + cause},
        {"syncing", 2, "Failed to write temporary file at \"" + temporary.string() + "\"" + cause},
        {"renaming", 3, "Failed to move temporary file to \"" + file.string() + "\"" + cause},
    };
    // Creates the directory and the old content; without it operation 0 would be the directory
    // creation.
    ASSERT_TRUE(write_atomic(file, "good"));
    for (const Case& c : cases) {
        util::fault_injection::fail_operation(c.failing_operation);
        auto result = write_atomic(file, "half-written replacement");
        util::fault_injection::clear();
        ASSERT_FALSE(result) << c.label;
        EXPECT_EQ(result.error().chain_text(), c.chain) << c.label;
        EXPECT_EQ(read_file(file), "good") << c.label;
    }
    EXPECT_TRUE(std::filesystem::exists(temporary));  // left behind, reused next time
    // The leftover holds the longer replacement text, so it must be emptied on opening for the
    // content to match "new" exactly.
    ASSERT_TRUE(write_atomic(file, "new"));
    EXPECT_EQ(read_file(file), "new");

    // With the directory gone, creating it becomes operation 0, ahead of opening the temporary
    // file.
    std::filesystem::remove_all(tmp.path() / "store");
    util::fault_injection::fail_operation(0);
    auto result = write_atomic(file, "x");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().chain_text(),
              "Failed to create directory at \"" + (tmp.path() / "store").string() + "\"" + cause);
}

TEST(AtomicWrite, RealFailureWhenTheDirectoryIsAFile) {
    TempDirectory tmp;
    write_file(tmp.path() / "store", "not a directory");
    // The directory's path exists, if only as a file, so the error comes from opening the
    // temporary file and not from creating the directory. Code 20 is ENOTDIR on Linux.
    auto result = write_atomic(tmp.path() / "store/packs.json", "x");
    ASSERT_FALSE(result);
    // The reason is in the message commands answer with.
    EXPECT_EQ(result.error().message(), "Failed to create temporary file at \"" +
                                            (tmp.path() / "store/packs.tmp").string() +
                                            "\": Not a directory (os error 20)");
}

TEST(DataDirectory, FollowsTheXdgRules) {
    struct Case {
        const char* label;
        // Unset is nullopt and set but empty is "", and both send the search on to the next
        // source.
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::optional<std::string> account;
        std::string result;
    };
    // The order is an absolute XDG_DATA_HOME, then HOME, then the account's home. A home directory
    // gets .local/share/tarnwick appended, XDG_DATA_HOME just tarnwick.
    const Case cases[] = {
        {"absolute XDG_DATA_HOME", "/x/data", "/home/u", std::nullopt, "/x/data/tarnwick"},
        {"relative XDG_DATA_HOME is ignored", "rel/data", "/home/u", std::nullopt,
         "/home/u/.local/share/tarnwick"},
        {"empty XDG_DATA_HOME is ignored", "", "/home/u", std::nullopt,
         "/home/u/.local/share/tarnwick"},
        {"no HOME: the account's home", std::nullopt, std::nullopt, "/var/lib/u",
         "/var/lib/u/.local/share/tarnwick"},
        {"empty HOME: the account's home", std::nullopt, "", "/var/lib/u",
         "/var/lib/u/.local/share/tarnwick"},
        {"no home at all", std::nullopt, std::nullopt, std::nullopt,
         "error: Unable to determine configuration directory"},
    };
    for (const Case& c : cases) {
        auto env = [&](const char* name) -> std::optional<std::string> {
            // name is a C string, so without the string_view the == would compare pointers.
            if (std::string_view(name) == "XDG_DATA_HOME")
                return c.xdg;
            if (std::string_view(name) == "HOME")
                return c.home;
            return std::nullopt;
        };
        auto found = data_directory(env, [&] { return c.account; });
        // Folds both outcomes into one string, so a single table column can hold a path or an
        // error.
        EXPECT_EQ(found ? found->string() : "error: " + found.error().message(), c.result)
            << c.label;
    }
}

TEST(StoreError, QuotesPathsInTheirDebugForm) {
    struct Case {
        std::string path;
        std::string quoted;
    };
    // Quotes, backslashes, newlines and tabs are escaped. Valid UTF-8 such as é stays as it is,
    // while a byte that is not valid UTF-8 turns into the four characters \xff; the expected text
    // for it is a raw string so that its backslash is literal.
    const Case cases[] = {{"/a/b.json", R"("/a/b.json")"},
                          {"/a \"q\"/b", R"("/a \"q\"/b")"},
                          {"/a\\b", R"("/a\\b")"},
                          {"/a\nb\tc", R"("/a\nb\tc")"},
                          {"/caf\xc3\xa9", "\"/caf\xc3\xa9\""},
                          {"/bad\xff", R"("/bad\xff")"}};
    for (const Case& c : cases)
        EXPECT_EQ(quote_path(c.path), c.quoted) << c.path;
}
