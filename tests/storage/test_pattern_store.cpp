/*
 * Runs the store of single patterns against a temporary directory: saving, updating, exporting,
 * looking up, marking as used and removing. An export does two things, writing a JSON file and
 * then noting the file name and time of use on the stored pattern, and several tests check both
 * halves. The tests at the end need no store; they cover file stems and the reading of save
 * requests, including the array form.
 */
#include <gtest/gtest.h>

#include "storage/pattern_store.hpp"
#include "store_test_support.hpp"

using namespace tarnwick;
using namespace tarnwick::storage;
using namespace tarnwick::testing;

namespace {

class PatternStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened = PatternStore::open(store_options(tmp.path()));
        // Fatal in SetUp, so the test body is skipped when the store cannot be opened.
        ASSERT_TRUE(opened) << opened.error().chain_text();
        store = *opened;
    }

    static SavePatternRequest request(const std::string& json) {
        auto r = json::read_text<SavePatternRequest>(json);
        if (!r)
            throw std::logic_error(r.error().text());
        return *r;
    }

    // For saves that are expected to work. It throws because an ASSERT needs a function returning
    // void; tests that expect a refusal call the store directly.
    log_parser::StoredPattern saved(const std::string& json) {
        auto r = store->save(request(json));
        if (!r)
            throw std::logic_error(r.error().message());
        return *r;
    }

    std::filesystem::path exports() const { return tmp.path() / "patterns/exports"; }

    TempDirectory tmp;
    FaultInjectionGuard faults;
    std::shared_ptr<PatternStore> store;
};

}  // namespace

TEST_F(PatternStoreTest, SaveRules) {
    struct Case {
        const char* label;
        std::string request;
        std::string error;
    };
    // The first row has both a blank name and an unknown id, and the name is reported, which fixes
    // the order of the checks. In the second row the raw literal leaves \n\t to the JSON reader,
    // so the pattern really is a newline and a tab.
    const Case cases[] = {
        {"blank name before the id is looked at",
         R"({"id":"6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a00","name":" ","pattern":"p"})",
         "Pattern name cannot be empty"},
        {"blank pattern", R"({"name":"n","pattern":"\n\t"})", "Pattern content cannot be empty"},
        {"unknown id", R"({"id":"6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a00","name":"n","pattern":"p"})",
         "Pattern not found"},
    };
    for (const Case& c : cases) {
        auto r = store->save(request(c.request));
        ASSERT_FALSE(r) << c.label;
        EXPECT_EQ(r.error().message(), c.error) << c.label;
    }
    EXPECT_TRUE(store->list().empty());
    // Refused saves do not even create the file.
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "patterns/patterns.json"));
}

TEST_F(PatternStoreTest, UpdateReplacesSettingsAndKeepsExportName) {
    auto created = saved(
        R"({"name":"My Pattern","pattern":"%{WORD:w}","pipelineTemplate":{"steps":[]},"shareable":true})");
    EXPECT_EQ(created.created_at, created.updated_at);
    // Exported first so that the pattern has a file name and a time of use for the update to
    // preserve.
    auto name = store->export_pattern(created.id);
    ASSERT_TRUE(name);
    // The request leaves out the template and the shareable flag, and both are reset: an update
    // replaces the settings and does not merge them. What the store itself recorded, such as
    // creation time and export name, stays.
    auto updated = saved(R"({"id":")" + created.id.to_string() + R"(","name":"n2","pattern":"p"})");
    EXPECT_FALSE(updated.pipeline_template);
    EXPECT_FALSE(updated.shareable);
    EXPECT_EQ(updated.last_export_file_name, "my-pattern-pattern.json");
    EXPECT_EQ(updated.created_at, created.created_at);
    EXPECT_TRUE(updated.last_used_at);
}

TEST_F(PatternStoreTest, ExportWritesOnlyKeysWithValues) {
    // The sample path has a value here, yet the expected file below has no key for it.
    auto plain =
        saved(R"({"name":"My Pattern","pattern":"%{WORD:w}","sampleLogPath":"/tmp/x.log"})");
    auto exported = store->export_pattern(plain.id);
    ASSERT_TRUE(exported);
    auto name = std::optional<std::string>(exported->file_name);
    EXPECT_EQ(*name, "my-pattern-pattern.json");
    EXPECT_EQ(read_file(exports() / *name),
              "{\n  \"name\": \"My Pattern\",\n  \"pattern\": \"%{WORD:w}\"\n}");
    EXPECT_EQ(read_file(exports() / *name), exported->data);
    const auto after = store->list_summaries()[0];
    const auto stored = store->list()[0];
    EXPECT_EQ(stored.last_export_file_name, *name);
    // Exporting counts as use and not as a change, so only last_used_at moves.
    EXPECT_EQ(stored.updated_at, plain.updated_at);
    EXPECT_EQ(after.last_used_at, stored.last_used_at);
    EXPECT_GT(*stored.last_used_at, plain.updated_at);

    // A limit of 0 is a value and gets written, unlike one that is not set. Additional patterns
    // come in as pairs and go out as objects with name and pattern.
    auto full = saved(
        R"({"name":"Access Log / Web","description":"d","pattern":"p","additionalPatterns":[["A","a"]],"previewLimitBytes":0})");
    exported = store->export_pattern(full.id);
    ASSERT_TRUE(exported);
    name = exported->file_name;
    EXPECT_EQ(*name, "access-log-web-pattern.json");
    EXPECT_EQ(read_file(exports() / *name), R"({
  "name": "Access Log / Web",
  "description": "d",
  "pattern": "p",
  "additionalPatterns": [
    {
      "name": "A",
      "pattern": "a"
    }
  ],
  "previewLimitBytes": 0
})");
    EXPECT_EQ(store->export_pattern(Uuid::random_v4()).error().message(), "Pattern not found");
}

TEST_F(PatternStoreTest, ExportWriteFailureLeavesThePatternUnchanged) {
    auto p = saved(R"({"name":"x","pattern":"p"})");
    // Operation 0 is the creation of the temporary file, so the export fails before any content is
    // written. Its name has .tmp in place of .json.
    util::fault_injection::fail_operation(0);
    auto r = store->export_pattern(p.id);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Failed to create temporary file at \"" +
                                       (exports() / "x-pattern.tmp").string() +
                                       "\": Input/output error (os error 5)");
    // The export is noted on the pattern only once the file is written, so a failure leaves
    // neither name nor time of use.
    EXPECT_FALSE(store->list()[0].last_export_file_name);
    EXPECT_FALSE(store->list()[0].last_used_at);
}

TEST_F(PatternStoreTest, DeleteGetManyAndMarkUsed) {
    auto a = saved(R"({"name":"a","pattern":"p"})");
    auto b = saved(R"({"name":"b","pattern":"p"})");
    EXPECT_EQ(store->remove(Uuid::random_v4()).error().message(), "Pattern not found");
    // One known and one unknown id: the unknown one is left out of the result and causes no error.
    const Uuid ids[] = {b.id, Uuid::random_v4()};
    auto found = store->get_many(ids);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.at(b.id).name, "b");
    EXPECT_TRUE(store->mark_used(Uuid::random_v4()));  // unknown: nothing to mark
    ASSERT_TRUE(store->mark_used(a.id));
    EXPECT_TRUE(store->list()[0].last_used_at);
    EXPECT_FALSE(store->list()[1].last_used_at);
    ASSERT_TRUE(store->remove(a.id));
    ASSERT_EQ(store->list().size(), 1u);
    EXPECT_EQ(store->list()[0].id, b.id);
}

TEST(PatternSlug, StemFromName) {
    struct Case {
        std::string name;
        std::string stem;
    };
    // Blanks, dashes and underscores become a single dash, as do mixed runs, so "a__b--c" gives
    // "a-b-c". The bytes e3 80 80 are the ideographic space, which counts as a blank too, while
    // accented letters are dropped without a dash. Trailing dashes go but a leading one stays, and
    // an empty result becomes "pattern".
    const Case cases[] = {{"My Pattern", "my-pattern"},
                          {"Access Log / Web", "access-log-web"},
                          {"###", "pattern"},
                          {" web", "-web"},
                          {"caf\xc3\xa9 log", "caf-log"},
                          {"\xc3\xa9\xc3\xa8", "pattern"},
                          {"a__b--c", "a-b-c"},
                          {"tab\there\xe3\x80\x80wide", "tab-here-wide"},
                          {"trailing - ", "trailing"},
                          {"", "pattern"}};
    for (const Case& c : cases)
        EXPECT_EQ(pattern_store::slugify(c.name), c.stem) << c.name;
}

TEST(SavePatternRequest, ReadingForms) {
    struct Case {
        const char* label;
        std::string text;
        std::string error;
    };
    // A request may also be an array with its values in order. The pattern stands fourth, so four
    // values are enough and three are not; more than ten are refused. An empty error text marks a
    // row that must be read successfully.
    const Case cases[] = {
        {"four positional values", R"([null,"n",null,"p"])", ""},
        {"three positional values", R"([null,"n",null])",
         "invalid length 3, expected struct SavePatternRequest with 10 elements"},
        {"eleven positional values", R"([null,"n",null,"p",[],null,null,null,false,null,1])",
         "invalid length 11, expected fewer elements in array"},
        {"a number", "5", "invalid type: integer `5`, expected struct SavePatternRequest"},
        {"bad id", R"({"id":"x","name":"n","pattern":"p"})",
         "invalid value: string \"x\", expected a UUID string"},
    };
    for (const Case& c : cases) {
        auto r = json::read_text<SavePatternRequest>(c.text);
        EXPECT_EQ(r ? "" : r.error().message(), c.error) << c.label;
    }
}
