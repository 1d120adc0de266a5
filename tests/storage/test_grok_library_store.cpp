/*
 * Runs the pattern pack store against a temporary directory, covering saving, removing, importing
 * and exporting packs. Each test opens its own store, which starts with the ten built-in packs;
 * packs added later follow them in the list, so expected sizes and positions count from ten.
 * Refusals are compared by their full message. The last test makes a disk write fail to show what
 * the store holds afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "storage/grok_library_store.hpp"
#include "store_test_support.hpp"

using namespace tarnwick;
using namespace tarnwick::storage;
using namespace tarnwick::testing;

namespace {

// Id of the built-in pack "Apache HTTPD Patterns", used where a test needs a pack that may be
// exported but not changed or removed.
const Uuid kApache = *Uuid::parse("30000000-0000-0000-0000-000000000004");

class GrokLibraryStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened = GrokLibraryStore::open(store_options(tmp.path()));
        // A fatal failure in SetUp keeps the test body from running, so no test uses an empty
        // store pointer.
        ASSERT_TRUE(opened) << opened.error().chain_text();
        store = *opened;
    }

    // Builds requests through the JSON reader. It throws on bad text, as an ASSERT cannot be used
    // in a function that returns a value, and so a mistake in a literal is not taken for a refusal
    // by the store.
    static SaveGrokPatternPackRequest request(const std::string& json) {
        auto r = json::read_text<SaveGrokPatternPackRequest>(json);
        if (!r)
            throw std::logic_error(r.error().text());
        return *r;
    }

    // Members are destroyed in reverse order, so the store pointer is released before the
    // directory it works in.
    TempDirectory tmp;
    FaultInjectionGuard faults;
    std::shared_ptr<GrokLibraryStore> store;
};

}  // namespace

TEST_F(GrokLibraryStoreTest, StartsWithTheBuiltInsUnwritten) {
    EXPECT_EQ(store->list().size(), 10u);
    EXPECT_EQ(store->get_all_patterns().size(), 40u);
    // Opening alone writes nothing; the built-ins are served without a packs file.
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "grok-library/packs.json"));
    EXPECT_FALSE(store->get(Uuid::random_v4()));
}

TEST_F(GrokLibraryStoreTest, SaveRules) {
    struct Case {
        const char* label;
        std::string request;
        std::string error;
    };
    // The second row names a built-in pack yet expects the complaint about patterns, so the
    // contents are checked before the pack's right to be changed.
    const Case cases[] = {
        {"blank name", R"({"name":"   ","category":"c","patterns":[["AB","x"]]})",
         "Pack name cannot be empty"},
        {"no patterns, also on update",
         R"({"id":"30000000-0000-0000-0000-000000000004","name":"x","category":"c","patterns":[]})",
         "Pack must contain at least one pattern"},
        {"unknown id",
         R"({"id":"6f1c2a9e-0b7d-4d4e-9a51-3c2f8e7b1a00","name":"x","category":"c","patterns":[["AB","x"]]})",
         "Pattern pack not found"},
        {"built-in id",
         R"({"id":"30000000-0000-0000-0000-000000000004","name":"Apache HTTPD Patterns","category":"Web Servers","patterns":[["AB","x"]]})",
         "Cannot modify built-in pattern pack"},
    };
    for (const Case& c : cases) {
        auto r = store->save(request(c.request));
        ASSERT_FALSE(r) << c.label;
        EXPECT_EQ(r.error().message(), c.error) << c.label;
    }
    EXPECT_EQ(store->remove(kApache).error().message(), "Cannot delete built-in pattern pack");
    EXPECT_EQ(store->remove(Uuid::random_v4()).error().message(), "Pattern pack not found");
    // Still ten: no refused request left a pack behind.
    EXPECT_EQ(store->list().size(), 10u);
}

TEST_F(GrokLibraryStoreTest, CreateUpdateDelete) {
    auto created =
        store->save(request(R"({"name":" Web ","category":"c","patterns":[["AB","x"]]})"));
    ASSERT_TRUE(created);
    // The blanks around the name are kept, although a name of blanks alone is refused.
    EXPECT_EQ(created->name, " Web ");
    EXPECT_EQ(created->created_at, created->updated_at);
    auto twin = store->save(request(R"({"name":" Web ","category":"c","patterns":[["AB","x"]]})"));
    ASSERT_TRUE(twin);  // names need not be unique
    auto updated =
        store->save(request(R"({"id":")" + created->id.to_string() +
                            R"(","name":"Web","category":"d","patterns":[["CD","y"]]})"));
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->created_at, created->created_at);
    // Strictly later, even when both saves come in quick succession.
    EXPECT_GT(updated->updated_at, created->updated_at);
    // The built-ins take positions 0 to 9. The update leaves the pack at 10, ahead of its twin.
    EXPECT_EQ(store->list()[10].id, created->id);
    ASSERT_TRUE(store->remove(created->id));
    EXPECT_EQ(store->list().size(), 11u);
}

TEST_F(GrokLibraryStoreTest, ImportReadsAGrokFile) {
    const auto path = tmp.path() / "web_access-logs.grok";
    write_file(path, "# just a comment\nIP x\nIP y\n");
    auto pack = store->import_grok_file(path.string());
    ASSERT_TRUE(pack);
    EXPECT_EQ(pack->name, "web access logs");
    EXPECT_EQ(pack->category, "Imported");
    EXPECT_EQ(pack->source_file, "web_access-logs.grok");
    EXPECT_FALSE(pack->is_built_in);
    // 40 built-in definitions plus both IP lines; the repeated name is not merged.
    EXPECT_EQ(store->get_all_patterns().size(), 42u);
    EXPECT_EQ(store->list().back(), *pack);

    // An empty header gives an empty pack name, and import accepts it where save would refuse.
    write_file(path, "# Pack:\nAB x");
    auto unnamed = store->import_grok_file(path.string());
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(unnamed->name, "");

    write_file(path, "# only\n# comments\n");
    EXPECT_EQ(store->import_grok_file(path.string()).error().message(),
              "No valid patterns found in file");
    // The bytes ff and fe cannot occur in UTF-8.
    write_file(path, "AB \xff\xfe");
    auto bad = store->import_grok_file(path.string());
    // Each refusal says why in the message a command answers with.
    EXPECT_EQ(bad.error().message(), "Failed to read grok file at " + path.string() +
                                         ": stream did not contain valid UTF-8");
    auto missing = store->import_grok_file("relative/missing.grok");
    EXPECT_EQ(missing.error().message(),
              "Failed to read grok file at relative/missing.grok: No such file or directory (os "
              "error 2)");
    // A FIFO would wait for a writer, a device never end: refused at once.
    const auto fifo = path.parent_path() / "pipe.grok";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& special : {fifo.string(), std::string("/dev/zero")})
        EXPECT_EQ(store->import_grok_file(special).error().message(),
                  "Failed to read grok file at " + special + ": not a regular file");
    // A grok file is held to the size of an export file: a sparse giant is
    // refused without being read.
    const auto huge = path.parent_path() / "huge.grok";
    write_file(huge, "AB x\n");
    // Widened to 64 bits first, because 3 << 30 is 3221225472 and does not fit a 32-bit int.
    std::filesystem::resize_file(huge, std::uint64_t{3} << 30);
    EXPECT_EQ(store->import_grok_file(huge.string()).error().message(),
              "Failed to read grok file at " + huge.string() +
                  ": it holds 3221225472 bytes, more than the 4194304 (4 MiB) a grok file may "
                  "hold");
    // Ten built-ins and the two successful imports; the refused files added nothing.
    EXPECT_EQ(store->list().size(), 12u);
}

TEST_F(GrokLibraryStoreTest, ExportWritesIntoTheExportsDirectory) {
    auto exported = store->export_grok_file(kApache);
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->file_name, "apache-httpd-patterns.grok");
    const auto file = tmp.path() / "grok-library/exports/apache-httpd-patterns.grok";
    EXPECT_EQ(read_file(file), exported->text);
    EXPECT_TRUE(exported->text.starts_with(
        "# Apache HTTPD Patterns\n# Patterns for Apache/NGINX web server logs\n# Exported from "
        "Tarnwick\n\nHTTPDUSER %{EMAILADDRESS}|%{USER}\n"));
    EXPECT_EQ(store->export_grok_file(Uuid::random_v4()).error().message(),
              "Pattern pack not found");

    // Exports run side by side under the read lock; none may tear another's file.
    std::vector<std::thread> threads;
    // Atomic because eight threads may count at once. The check is made after the joins, on the
    // main thread.
    std::atomic<int> failures{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int j = 0; j < 20; ++j)
                if (!store->export_grok_file(kApache))
                    ++failures;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    // After 160 further exports to the same name the file still equals the first text, so it is
    // whole and its content does not vary between runs.
    EXPECT_EQ(read_file(file), exported->text);
}

TEST_F(GrokLibraryStoreTest, FailedPersistKeepsTheNewPackInMemory) {
    // Operations count from 0. Number 1 is the write to the temporary file; number 0 would be its
    // creation, as the pattern store's export test shows.
    util::fault_injection::fail_operation(1);
    auto r = store->save(request(R"({"name":"kept","category":"c","patterns":[["AB","x"]]})"));
    util::fault_injection::clear();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Failed to write temporary file at \"" +
                                       (tmp.path() / "grok-library/packs.tmp").string() +
                                       "\": Input/output error (os error 5)");
    // The pack enters memory before the file is written and is not taken back on failure. A caller
    // that gets this error still finds the pack in the list.
    EXPECT_EQ(store->list().back().name, "kept");
}
