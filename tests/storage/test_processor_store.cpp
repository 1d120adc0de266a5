/*
 * Checks the rules of the processor store: what save, remove and duplicate refuse, what an update
 * keeps, and what happens when the file cannot be written. Fixture tests open a store on an empty
 * temporary directory, which starts with 74 built-in processors, so index 74 is the first user
 * entry and the size checks count from there. Some tests open a second store on the same directory
 * to compare the file with the list in memory. The last test only reads save requests from JSON.
 */
#include <gtest/gtest.h>

#include "storage/processor_store.hpp"
#include "store_test_support.hpp"

using namespace tarnwick;
using namespace tarnwick::storage;
using namespace tarnwick::testing;
using log_parser::LogProcessor;

namespace {

constexpr const char* kBuiltIn = "00000000-0000-0000-0000-000000000003";

class ProcessorStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened = ProcessorStore::open(store_options(tmp.path()));
        ASSERT_TRUE(opened) << opened.error().chain_text();
        store = *opened;
    }

    SaveProcessorRequest request(const std::string& json) {
        auto r = json::read_text<SaveProcessorRequest>(json);
        if (!r)
            throw std::logic_error(r.error().text());
        return *r;
    }

    std::filesystem::path file() const { return tmp.path() / "processors/processors.json"; }

    TempDirectory tmp;
    FaultInjectionGuard faults;
    std::shared_ptr<ProcessorStore> store;
};

}  // namespace

TEST_F(ProcessorStoreTest, SaveRules) {
    struct Case {
        const char* label;
        std::string request;
        std::string error;  // empty: saved
    };
    // Holds an id member with its trailing comma, ready to go right after an opening brace.
    const std::string built_in = std::string(R"("id":")") + kBuiltIn + "\",";
    const Case cases[] = {
        {"blank name wins over the built-in refusal",
         "{" + built_in + R"("name":" \t\u3000","type":"json"})", "Processor name cannot be empty"},
        {"built-in id", "{" + built_in + R"("name":"x","type":"json"})",
         "Cannot modify built-in processor"},
        {"unknown id", R"({"id":"6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a00","name":"x","type":"json"})",
         "Processor not found"},
        {"blank grok pattern", R"({"name":"x","type":"grok","pattern":"  \n"})",
         "Grok pattern cannot be empty"},
        {"blank regex pattern", R"({"name":"x","type":"regex","pattern":"\t"})",
         "Regex pattern cannot be empty"},
        {"json has no pattern to check", R"({"name":"x","type":"json"})", ""},
        {"logfmt ignores a blank pattern", R"({"name":"x","type":"logfmt","pattern":" "})", ""},
    };
    for (const Case& c : cases) {
        auto saved = store->save(request(c.request));
        EXPECT_EQ(saved ? "" : saved.error().message(), c.error) << c.label;
        // A refusal by rule stands alone, with no lower-level error behind it.
        if (!saved) {
            EXPECT_EQ(saved.error().cause(), nullptr) << c.label;
        }
    }
    // 74 built-ins plus the json and logfmt cases.
    EXPECT_EQ(store->list().size(), 76u);
}

// A refused change must stop before the store rewrites its file, so the file does not even come
// into being.
TEST_F(ProcessorStoreTest, RefusalsWriteNothing) {
    ASSERT_FALSE(store->save(request(R"({"name":" ","type":"json"})")));
    ASSERT_FALSE(store->remove(*Uuid::parse(kBuiltIn)));
    ASSERT_FALSE(store->remove(Uuid::random_v4()));
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_EQ(store->list().size(), 74u);
}

TEST_F(ProcessorStoreTest, CreateThenUpdateKeepsIdentityAndPlace) {
    auto created = store->save(request(
        R"({"name":"  My app  ","description":"d","type":"grok","pattern":"%{WORD:w}","sampleLogs":["a"],"usageNotes":"n"})"));
    ASSERT_TRUE(created);
    // The spaces around the name are stored as given; a name is refused when nothing but blanks is
    // in it.
    EXPECT_EQ(created->name, "  My app  ");
    EXPECT_FALSE(created->is_built_in);
    EXPECT_EQ(created->created_at, created->updated_at);
    EXPECT_FALSE(created->last_used_at);
    EXPECT_EQ(store->list().back(), *created);

    auto other = store->save(request(R"({"name":"other","type":"json"})"));
    ASSERT_TRUE(other);
    {  // a last-use time set elsewhere survives the update
        // Index 74 is the record created above. The access object ends with this block, before the
        // next save.
        auto access = store->write();
        access.file().processors[74].last_used_at = base_time();
        ASSERT_TRUE(access.persist());
    }
    // The second raw string uses ~ as its delimiter because the pattern's closing parenthesis is
    // followed by a quote, a pair that would end a plain raw string.
    auto updated =
        store->save(request(R"({"id":")" + created->id.to_string() +
                            R"~(","name":"renamed","type":"regex","pattern":"(?P<a>x)"})~"));
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->id, created->id);
    EXPECT_EQ(updated->created_at, created->created_at);
    EXPECT_GT(updated->updated_at, created->updated_at);
    EXPECT_EQ(updated->last_used_at, base_time());
    // Description, sample logs and usage notes are missing from the update request, so they end up
    // empty instead of keeping their old values.
    EXPECT_FALSE(updated->description);
    EXPECT_TRUE(updated->sample_logs.empty());
    EXPECT_FALSE(updated->usage_notes);
    const auto list = store->list();
    EXPECT_EQ(list[74], *updated);
    EXPECT_EQ(list[75], *other);

    auto reopened = ProcessorStore::open(store_options(tmp.path()));
    ASSERT_TRUE(reopened);
    EXPECT_EQ((*reopened)->list(), list);
}

TEST_F(ProcessorStoreTest, DeleteRules) {
    EXPECT_EQ(store->remove(*Uuid::parse(kBuiltIn)).error().message(),
              "Cannot delete built-in processor");
    EXPECT_EQ(store->remove(Uuid::random_v4()).error().message(), "Processor not found");
    auto created = store->save(request(R"({"name":"x","type":"json"})"));
    ASSERT_TRUE(created);
    ASSERT_TRUE(store->remove(created->id));
    EXPECT_FALSE(store->get(created->id));
    EXPECT_EQ(store->list().size(), 74u);
}

TEST_F(ProcessorStoreTest, DuplicateAppendsCopySuffix) {
    // A copy takes its config and description from the source but gets a new id, a name suffix and
    // a cleared built-in mark.
    auto copy = store->duplicate(*Uuid::parse(kBuiltIn));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name, "Apache Combined Log (Copy)");
    EXPECT_FALSE(copy->is_built_in);
    EXPECT_NE(copy->id, *Uuid::parse(kBuiltIn));
    EXPECT_EQ(copy->config, store->get(*Uuid::parse(kBuiltIn))->config);
    EXPECT_EQ(copy->description, "Parse Apache combined log format");
    auto again = store->duplicate(copy->id);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->name, "Apache Combined Log (Copy) (Copy)");
    EXPECT_EQ(store->list().back().id, again->id);
    EXPECT_EQ(store->duplicate(Uuid::random_v4()).error().message(), "Processor not found");
}

TEST_F(ProcessorStoreTest, GetManyFindsStoredIdsOnly) {
    const Uuid json = *Uuid::parse("00000000-0000-0000-0000-000000000001");
    EXPECT_TRUE(store->get_many({}).empty());
    const Uuid unknown[] = {Uuid::random_v4()};
    EXPECT_TRUE(store->get_many(unknown).empty());
    // Four ids in, two entries out: the repeated id collapses into one entry and the unknown id is
    // left out without an error.
    const Uuid ids[] = {json, json, *Uuid::parse(kBuiltIn), Uuid::random_v4()};
    auto found = store->get_many(ids);
    EXPECT_EQ(found.size(), 2u);
    EXPECT_EQ(found.at(json).name, "JSON");
}

TEST_F(ProcessorStoreTest, FailedRewriteReportsItsErrorAndKeepsTheChange) {
    // Fails the first counted file operation, here the opening of the temporary file. The fault is
    // cleared right after the save so that the later save can write.
    util::fault_injection::fail_operation(0);
    auto saved = store->save(request(R"({"name":"kept","type":"json"})"));
    util::fault_injection::clear();
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "Failed to create temporary file at \"" +
                                           (tmp.path() / "processors/processors.tmp").string() +
                                           "\": Input/output error (os error 5)");
    // The list in memory is changed before the file is written and is not rolled back, so the
    // entry of a failed save still shows up here.
    EXPECT_EQ(store->list().back().name, "kept");
    EXPECT_FALSE(std::filesystem::exists(file()));
    ASSERT_TRUE(store->save(request(R"({"name":"next","type":"json"})")));
    auto reopened = ProcessorStore::open(store_options(tmp.path()));
    ASSERT_TRUE(reopened);
    // 74 built-ins, "kept" and "next": the second save wrote the whole list, and with it the entry
    // whose own write had failed.
    EXPECT_EQ((*reopened)->list().size(), 76u);
}

TEST(SaveProcessorRequest, ReadingErrors) {
    struct Case {
        const char* label;
        std::string text;
        std::string error;
    };
    // Unlike a pipeline request, a processor request has no positional form, so an array is
    // refused by its type.
    const Case cases[] = {
        {"an array", R"(["x"])", "invalid type: sequence, expected struct SaveProcessorRequest"},
        {"number as name", R"({"name":5,"type":"json"})",
         "invalid type: integer `5`, expected a string"},
        {"null sample logs", R"({"name":"x","sampleLogs":null,"type":"json"})",
         "invalid type: null, expected a sequence"},
        {"id not a uuid", R"({"id":"x","name":"x","type":"json"})",
         "invalid value: string \"x\", expected a UUID string"},
        {"no kind", R"({"name":"x"})", "missing field `type`"},
    };
    for (const Case& c : cases) {
        auto r = json::read_text<SaveProcessorRequest>(c.text);
        ASSERT_FALSE(r) << c.label;
        EXPECT_EQ(r.error().message(), c.error) << c.label;
    }
}
