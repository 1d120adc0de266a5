/*
 * Checks how the pipeline store treats built-in and user pipelines, and how save requests are read
 * from JSON. The fixture opens a fresh store on its own temporary directory for each test; where a
 * test saves, it parses JSON text into the request first and then looks at what the store returns
 * or lists. Expected counts and positions rest on six built-in pipelines coming first, with saved
 * and duplicated ones after them. The reading test at the end needs no store.
 */
#include <gtest/gtest.h>

#include "storage/pipeline_store.hpp"
#include "store_test_support.hpp"

using namespace tarnwick;
using namespace tarnwick::storage;
using namespace tarnwick::testing;

namespace {

// The parse result is dereferenced without a check, so this text has to stay a valid UUID.
const Uuid kDocker = *Uuid::parse("10000000-0000-0000-0000-000000000005");

class PipelineStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened = PipelineStore::open(store_options(tmp.path()));
        ASSERT_TRUE(opened) << opened.error().chain_text();
        store = *opened;
    }

    // Throws on unreadable JSON because gtest's ASSERT macros return without a value and so cannot
    // be used in a function that returns one.
    static SavePipelineRequest request(const std::string& json) {
        auto r = json::read_text<SavePipelineRequest>(json);
        if (!r)
            throw std::logic_error(r.error().text());
        return *r;
    }

    // Declared before the store, so it is destroyed after it.
    TempDirectory tmp;
    std::shared_ptr<PipelineStore> store;
};

}  // namespace

TEST_F(PipelineStoreTest, WithoutAFileListsTheSixBuiltIns) {
    const auto list = store->list();
    ASSERT_EQ(list.size(), 6u);
    for (const auto& t : list)
        EXPECT_EQ(t.created_at, list[0].created_at);
    // Opening and listing must not write the built-ins to disk.
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "pipelines/pipelines.json"));
    const auto rows = store->list_summaries();
    EXPECT_EQ(
        json::write_text(rows[4]),
        R"({"id":"10000000-0000-0000-0000-000000000006","name":"Django","description":"Parse Django application logs with traceback support","stepCount":1,"hasMultiline":true,"isBuiltIn":true})");
}

TEST_F(PipelineStoreTest, SaveRules) {
    struct Case {
        const char* label;
        std::string request;
        std::string error;
    };
    // The name is checked before the id is looked up, so a blank name gives the same error
    // whatever the id refers to.
    const Case cases[] = {
        {"blank name wins over an unknown id",
         R"({"id":"6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a00","name":"  "})",
         "Pipeline name cannot be empty"},
        {"blank name wins over a built-in id",
         R"({"id":"10000000-0000-0000-0000-000000000005","name":"\t"})",
         "Pipeline name cannot be empty"},
        {"unknown id", R"({"id":"6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a00","name":"x"})",
         "Pipeline not found"},
        {"built-in id", R"({"id":"10000000-0000-0000-0000-000000000005","name":"x"})",
         "Cannot modify built-in pipeline"},
        {"steps naming no stored processor are accepted",
         R"({"name":"x","steps":[{"processorId":"6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a00"}]})", ""},
    };
    for (const Case& c : cases) {
        auto saved = store->save(request(c.request));
        EXPECT_EQ(saved ? "" : saved.error().message(), c.error) << c.label;
    }
    // Six built-ins plus the single accepted case; the four refused requests add nothing.
    EXPECT_EQ(store->list().size(), 7u);
}

TEST_F(PipelineStoreTest, UpdateKeepsFlagsAndCreationTime) {
    auto created =
        store->save(request(R"({"name":"mine","description":"d","isAutoDetected":false})"));
    ASSERT_TRUE(created);
    auto auto_created = store->save(request(R"({"name":"auto","isAutoDetected":true})"));
    ASSERT_TRUE(auto_created);
    EXPECT_TRUE(auto_created->is_auto_detected);
    // The two raw strings supply the quotes around the spliced id. The request turns
    // isAutoDetected on and leaves out the description: an update keeps the stored flag but clears
    // the missing description.
    auto updated = store->save(
        request(R"({"id":")" + created->id.to_string() +
                R"(","name":"mine 2","isAutoDetected":true,"multilineRule":["^\\d"]})"));
    ASSERT_TRUE(updated);
    EXPECT_FALSE(updated->is_auto_detected);
    EXPECT_FALSE(updated->description);
    EXPECT_EQ(updated->created_at, created->created_at);
    // Needs the clock from store_options to move on between the two saves.
    EXPECT_GT(updated->updated_at, created->updated_at);
    EXPECT_TRUE(updated->multiline_rule);
    // Index 6 is the first place after the six built-ins, so the update stayed in place, ahead of
    // the later "auto" pipeline.
    EXPECT_EQ(store->list()[6].id, created->id);
}

TEST_F(PipelineStoreTest, DeleteAndDuplicate) {
    EXPECT_EQ(store->remove(kDocker).error().message(), "Cannot delete built-in pipeline");
    EXPECT_EQ(store->remove(Uuid::random_v4()).error().message(), "Pipeline not found");
    EXPECT_EQ(store->duplicate(Uuid::random_v4()).error().message(), "Pipeline not found");
    auto copy = store->duplicate(kDocker);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name, "Docker (Copy)");
    EXPECT_FALSE(copy->is_built_in);
    EXPECT_NE(copy->id, kDocker);
    EXPECT_EQ(copy->steps, store->get(kDocker)->steps);
    auto again = store->duplicate(copy->id);
    ASSERT_TRUE(again);
    // The suffix is appended to whatever name the source has, even if it already ends in one.
    EXPECT_EQ(again->name, "Docker (Copy) (Copy)");
    ASSERT_TRUE(store->remove(copy->id));
    EXPECT_FALSE(store->get(copy->id));
    // Six built-ins plus two copies, less the removed one.
    EXPECT_EQ(store->list().size(), 7u);
}

TEST(SavePipelineRequest, ReadingForms) {
    struct Case {
        const char* label;
        std::string text;
        std::string error;  // empty: reads
    };
    // A request can also come as an array in field order. The name is the second of 8 elements and
    // is required, so one element is too few, two are enough and nine are too many.
    const Case cases[] = {
        {"positional id and name", R"([null,"x"])", ""},
        {"positional without name", R"([null])",
         "invalid length 1, expected struct SavePipelineRequest with 8 elements"},
        {"too many elements", R"([null,"x",null,[],null,false,[],null,1])",
         "invalid length 9, expected fewer elements in array"},
        {"steps null", R"({"name":"x","steps":null})", "invalid type: null, expected a sequence"},
        {"flag not a bool", R"({"name":"x","isAutoDetected":1})",
         "invalid type: integer `1`, expected a boolean"},
        {"bad id", R"({"id":"nope","name":"x"})",
         "invalid value: string \"nope\", expected a UUID string"},
        {"a string", R"("x")", "invalid type: string \"x\", expected struct SavePipelineRequest"},
    };
    for (const Case& c : cases) {
        auto r = json::read_text<SavePipelineRequest>(c.text);
        EXPECT_EQ(r ? "" : r.error().message(), c.error) << c.label;
    }
}
