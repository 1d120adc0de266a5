/*
 * Checks that stores gain their missing built-in entries and save them, and that a failed save
 * becomes a warning. One test prepares a pipelines file, opens PipelineStore on it and calls
 * ensure_built_ins. The others open the three stores with open_parser_state and pass them to
 * builtin_seeding_task, which reports failures through a line callback. Each case works in its own
 * temporary directory.
 */
#include <gtest/gtest.h>

#include <thread>

#include "storage/built_in_merge.hpp"
#include "storage/parser_state.hpp"
#include "store_test_support.hpp"

using namespace tarnwick;
using namespace tarnwick::storage;
using namespace tarnwick::testing;

namespace {

// Joined without escaping, so id and name must hold no quotes or backslashes. The cases rely on
// the store accepting an entry without steps.
std::string user_template(const char* id, const char* name) {
    return std::string(R"({"id":")") + id + R"(","name":")" + name +
           R"(","createdAt":"2024-01-01T00:00:00Z","updatedAt":"2024-01-01T00:00:00Z"})";
}

std::vector<std::string> names(const std::vector<log_parser::PipelineTemplate>& list) {
    std::vector<std::string> out;
    for (const auto& t : list)
        out.push_back(t.name);
    return out;
}

}  // namespace

// Built-ins are recognised by id, not by name: "My Docker" under a built-in id counts as present,
// so five are added to make six. Two user templates with other ids give 2 + 6 = 8.
TEST(BuiltInMerge, AppendsMissingBuiltInsAfterStoredOnes) {
    struct Case {
        const char* label;
        std::string stored;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"empty list gets the six", "", {"JSON", "Logfmt", "Tauri", "Docker", "Django", "Laravel"}},
        {"user templates stay first",
         user_template("6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a00", "A") + "," +
             user_template("6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a01", "B"),
         {"A", "B", "JSON", "Logfmt", "Tauri", "Docker", "Django", "Laravel"}},
        {"a stored copy with a built-in id is kept as it is",
         user_template("10000000-0000-0000-0000-000000000005", "My Docker"),
         {"My Docker", "JSON", "Logfmt", "Tauri", "Django", "Laravel"}},
    };
    for (const Case& c : cases) {
        TempDirectory tmp;
        write_file(tmp.path() / "pipelines/pipelines.json",
                   R"({"schema_version":1,"pipelines":[)" + c.stored + "]}");
        auto store = PipelineStore::open(store_options(tmp.path()));
        ASSERT_TRUE(store) << c.label;
        ASSERT_TRUE((*store)->ensure_built_ins()) << c.label;
        EXPECT_EQ(names((*store)->list()), c.names) << c.label;
        // A second store reads from disk, so equal lists show that the merge was saved and not
        // just held in memory.
        auto reopened = PipelineStore::open(store_options(tmp.path()));
        ASSERT_TRUE(reopened) << c.label;
        EXPECT_EQ((*reopened)->list(), (*store)->list()) << c.label;
    }
}

TEST(BuiltInMerge, FirstStartWritesTheThreeFilesAndNothingIsAdded) {
    TempDirectory tmp;
    auto state = open_parser_state(store_options(tmp.path()));
    ASSERT_TRUE(state);
    std::vector<std::string> warnings;
    builtin_seeding_task(state->processors, state->pipelines, state->grok_library,
                         [&](std::string_view line) { warnings.emplace_back(line); });
    EXPECT_TRUE(warnings.empty());
    // These counts change with the set of built-ins; 74 and 10 are repeated in the failure test
    // below.
    EXPECT_EQ(state->processors->list().size(), 74u);
    EXPECT_EQ(state->pipelines->list().size(), 6u);
    EXPECT_EQ(state->grok_library->list().size(), 10u);
    for (const char* file :
         {"processors/processors.json", "pipelines/pipelines.json", "grok-library/packs.json"})
        EXPECT_TRUE(std::filesystem::exists(tmp.path() / file)) << file;
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "patterns/patterns.json"));

    // A later start with nothing missing still rewrites every file.
    const auto before = std::filesystem::last_write_time(tmp.path() / "grok-library/packs.json");
    // The check wants a strictly later write time, and coarse file times could give two quick
    // writes the same one.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto again = open_parser_state(store_options(tmp.path()));
    ASSERT_TRUE(again);
    builtin_seeding_task(again->processors, again->pipelines, again->grok_library,
                         [&](std::string_view line) { warnings.emplace_back(line); });
    EXPECT_GT(std::filesystem::last_write_time(tmp.path() / "grok-library/packs.json"), before);
    // The rewrite must not double, drop or reorder a pack.
    EXPECT_EQ(again->grok_library->list(), state->grok_library->list());
}

// One store's failure must not keep the next from being tried, so three blocked stores give three
// warnings.
TEST(BuiltInMerge, FailedRewritesCostOneWarningEach) {
    TempDirectory tmp;
    auto state = open_parser_state(store_options(tmp.path()));
    ASSERT_TRUE(state);
    // Each store directory replaced by a file: every rewrite fails.
    for (const char* dir : {"processors", "pipelines", "grok-library"}) {
        // Done after the stores were opened, so that the rewrite fails and not the opening. A
        // plain file in the directory's place stops even root, whom permission bits would not.
        std::filesystem::remove_all(tmp.path() / dir);
        write_file(tmp.path() / dir, "blocked");
    }
    std::vector<std::string> warnings;
    builtin_seeding_task(state->processors, state->pipelines, state->grok_library,
                         [&](std::string_view line) { warnings.emplace_back(line); });
    ASSERT_EQ(warnings.size(), 3u);
    // Warnings come in the order processors, pipelines, patterns. The text is checked up to the
    // path, which varies with the temporary directory.
    EXPECT_TRUE(
        warnings[0].starts_with("Failed to ensure built-in processors: Failed to create "
                                "temporary file at \""));
    EXPECT_TRUE(warnings[1].starts_with("Failed to ensure built-in pipelines: "));
    EXPECT_TRUE(warnings[2].starts_with("Failed to ensure built-in grok patterns: "));
    // The lists in memory are complete although nothing could be saved.
    EXPECT_EQ(state->processors->list().size(), 74u);
    EXPECT_EQ(state->grok_library->list().size(), 10u);
}
