/*
 * Tests TabManager against a live runtime, source manager and recording sink, from creating and
 * renaming tabs to pinning, ordering and following files. The tests that need a manager build
 * their own ManagerHarness, so tabs and recorded events do not carry over. Manager calls are
 * mostly checked through the value or error text they return. Log lines travel through background
 * threads before they reach a tab's store, so tests that depend on them poll with wait_until
 * instead of reading once.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "recording_sink.hpp"
#include "tabs/manager.hpp"

using namespace tarnwick;
using namespace tarnwick::tabs;
using namespace std::chrono_literals;
namespace le = tarnwick::server::log_entry;

namespace {

// Member order matters: the manager takes the runtime's address, the sink and the sources, so
// these must be constructed first. Destruction runs in reverse, so the manager goes before what it
// uses.
struct ManagerHarness {
    runtime::Runtime runtime{{.worker_threads = 2}};
    std::shared_ptr<test_support::RecordingSink> sink =
        std::make_shared<test_support::RecordingSink>();
    source_manager::SourceManager sources{runtime};
    TabManager manager{TabEnvironment{&runtime, sink, tarnwick::util::system_clock()}, sources,
                       kDefaultTabLogLimit,
                       std::make_shared<AggregationInterval>(std::chrono::nanoseconds(5s))};
};

// Polls every 2 ms for up to 20 s and returns false on time-out, so callers wrap it in
// ASSERT_TRUE. The condition is tried before the deadline is looked at, so it runs at least once,
// and a condition that blocks is not interrupted.
bool wait_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

}  // namespace

TEST(TabManager, NormalisedNames) {
    // Outer white space goes, including the no-break space U+00A0, while the space between the
    // words stays.
    EXPECT_EQ(normalize_tab_name("  My Tab \u00a0"), "my tab");
    // Lower-casing is not limited to ASCII letters.
    EXPECT_EQ(normalize_tab_name("ÄÖÜ Σ"), "äöü σ");
}

TEST(TabManager, CreateRefusesTakenIdsAndNames) {
    ManagerHarness h;
    auto& m = h.manager;
    ASSERT_TRUE(m.create_tab("a", "my tab", std::nullopt));
    // The name "other" is free, so only the taken id can cause this refusal.
    auto again = m.create_tab("a", "other", std::nullopt);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "Tab a already exists");
    // Names are compared in normalised form, so " My Tab " meets "my tab". The error still quotes
    // the name exactly as it was passed, outer spaces included.
    auto clash = m.create_tab("b", " My Tab ", std::nullopt);
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.error(), "Tab name ' My Tab ' already exists");
    EXPECT_EQ(m.get_context("a")->get_name(), "my tab");

    // Tabs created without a name may share the default "Untitled Tab". Asking for that name
    // explicitly does go through the clash check, and so u3 is refused.
    ASSERT_TRUE(m.create_tab("u1", std::nullopt, std::nullopt));
    ASSERT_TRUE(m.create_tab("u2", std::nullopt, std::nullopt));
    EXPECT_EQ(m.get_context("u2")->get_name(), "Untitled Tab");
    auto third = m.create_tab("u3", "untitled tab", std::nullopt);
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error(), "Tab name 'untitled tab' already exists");
}

TEST(TabManager, LimitsAndRenames) {
    ManagerHarness h;
    auto& m = h.manager;
    ASSERT_TRUE(m.create_tab("a", "Errors", std::nullopt));
    ASSERT_TRUE(m.create_tab("b", "Other", 500));
    // Tab "a" gave no limit and takes the default handed to the manager; "b" keeps its own 500.
    EXPECT_EQ(m.get_context("a")->store().current_limit(), 10000U);
    EXPECT_EQ(m.get_context("b")->store().current_limit(), 500U);
    // The new name normalises to the same text as the tab's current one, so the clash check has to
    // leave out the tab being renamed.
    EXPECT_TRUE(m.set_tab_name("a", "errors"));
    auto clash = m.set_tab_name("a", "OTHER");
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.error(), "Tab name 'OTHER' already exists");
    // Lookup by name is exact, unlike the clash check: after the rename the stored name is
    // "errors", and "Errors" finds nothing. The refused rename to "OTHER" left the name unchanged.
    EXPECT_EQ(m.get_tab_by_name("errors"), "a");
    EXPECT_EQ(m.get_tab_by_name("Errors"), std::nullopt);
    EXPECT_EQ(m.set_tab_name("zz", "x").error(), "Tab zz not found");
}

TEST(TabManager, OrderSkipsUnknownIdsAndKeepsRepeats) {
    ManagerHarness h;
    auto& m = h.manager;
    for (const char* id : {"a", "b", "c"})
        ASSERT_TRUE(m.create_tab(id, std::nullopt, std::nullopt));
    // The unknown "x" is dropped, and "c", which the new order leaves out, vanishes from the list
    // and the memory stats but still exists as a tab.
    m.set_tab_order({"b", "a", "x"});
    EXPECT_EQ(m.list_tabs(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(m.get_all_memory_stats().size(), 2U);
    EXPECT_TRUE(m.has_tab("c"));
    m.set_tab_order({"a", "a"});
    EXPECT_EQ(m.list_tabs(), (std::vector<std::string>{"a", "a"}));
    // Closing removes both entries of the repeated id. The list is then empty although "b" and "c"
    // were never closed, because the last order did not name them.
    ASSERT_TRUE(m.close_tab("a"));
    EXPECT_TRUE(m.list_tabs().empty());
    EXPECT_FALSE(m.has_tab("a"));
    EXPECT_EQ(m.close_tab("a").error(), "Tab a not found");
    ASSERT_TRUE(m.create_tab("a", std::nullopt, std::nullopt)) << "ids may be used again";
}

TEST(TabManager, PushLogReachesTheWorker) {
    ManagerHarness h;
    auto& m = h.manager;
    ASSERT_TRUE(m.create_tab("a", std::nullopt, std::nullopt));
    EXPECT_EQ(m.push_log("nope", le::Raw{"x"}).error(), "Tab nope not found");
    // Success here does not mean the entry is stored yet; it turns up in get_logs later, hence the
    // wait.
    ASSERT_TRUE(m.push_log("a", le::Raw{R"({"id":"mine","ts":1})"}));
    ASSERT_TRUE(wait_until([&] { return m.get_logs("a")->size() == 1; }));
    const auto logs = *m.get_logs("a");
    // The stored entry gets a generated id with the prefix "log-". The id inside the pushed JSON
    // does not replace it and stays in the parsed value as "mine".
    EXPECT_TRUE(logs[0].at("id").as_string().starts_with("log-"));
    EXPECT_EQ(logs[0].at("Json").at("value").at("id"), "mine");
}

TEST(TabManager, PinsAndLimitSendUpdates) {
    ManagerHarness h;
    auto& m = h.manager;
    ASSERT_TRUE(m.create_tab("a", std::nullopt, std::nullopt));
    // The local context works on the same store as the manager: entries added through it are the
    // ones that set_log_limit trims below.
    auto tab = *m.get_context("a");
    const auto id = tab.store().add_log(boost::json::object{{"Plain", "x"}}).first;
    const auto y = tab.store().add_log(boost::json::object{{"Plain", "y"}}).first;
    // Taken after the entries are added, so the later difference covers just the pin and limit
    // calls.
    const auto before = h.sink->count("tab-window-updated");
    EXPECT_EQ(*m.toggle_pin("a", id), true);
    EXPECT_EQ(*m.get_pinned_ids("a"), std::vector<std::string>{id});
    // With a limit of 1 the older entry x survives because it is pinned, and the newer y is
    // evicted. The call returns the evicted ids.
    EXPECT_EQ(*m.set_log_limit("a", 1), std::vector<std::string>{y});
    EXPECT_EQ(m.get_context("a")->store().len(), 1U);
    ASSERT_TRUE(m.clear_all_pins("a"));
    // One update each for toggle_pin, set_log_limit and clear_all_pins makes three.
    EXPECT_EQ(h.sink->count("tab-window-updated"), before + 3);
    const auto last = h.sink->payloads("tab-window-updated").back();
    // Clearing sends an empty array, not a payload without the field.
    EXPECT_EQ(last.at("pinnedIds"), boost::json::array());
    EXPECT_EQ(m.toggle_pin("zz", id).error(), "Tab zz not found");
}

namespace {

// The process id separates parallel test runs, and the object's address separates instances alive
// at the same time in one process.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        path = std::filesystem::temp_directory_path() /
               ("tarnwick-tabs-" + std::to_string(::getpid()) + "-" +
                std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

// Creates the file if it is missing, even for empty text. The stream closes on return, which
// flushes the text to where a follower can read it.
void append(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::app);
    out << text;
}

std::size_t count_with(const std::vector<boost::json::value>& logs, std::string_view key) {
    std::size_t n = 0;
    for (const auto& v : logs)
        n += v.as_object().contains(key);
    return n;
}

}  // namespace

TEST(TabManager, SourcesAreSharedStampedAndReleasedOnClose) {
    namespace sm = tarnwick::source_manager;
    ManagerHarness h;
    auto& m = h.manager;
    TempDir dir;
    const auto one = dir.path / "one.log";
    const auto two = dir.path / "two.log";
    // Both files must exist before they are added as sources; appending an empty string creates
    // them without content.
    append(one, "");
    append(two, "");
    ASSERT_TRUE(m.create_tab("a", std::nullopt, std::nullopt));
    ASSERT_TRUE(m.create_tab("b", std::nullopt, std::nullopt));
    const sm::LogSourceType s1 = sm::File{one.string(), false};
    const sm::LogSourceType s2 = sm::File{two.string(), false};
    ASSERT_TRUE(m.add_source("a", s1));
    ASSERT_TRUE(m.add_source("a", s2));
    ASSERT_TRUE(m.add_source("b", s1));
    EXPECT_EQ(m.add_source("zz", s1).error(), "Tab zz not found");
    EXPECT_EQ(m.list_sources("a")->size(), 2U);
    EXPECT_EQ(m.get_stats("a")->source_count, 2U);

    // The followers start in the background and read only what is appended
    // after they opened the file: keep appending until lines arrive.
    auto sources_seen = [&](const std::string& tab) {
        // A set counts distinct stamps, so many lines from one file still count as one source.
        std::set<std::string> seen;
        const auto logs = *m.get_logs(tab);
        for (const auto& v : logs)
            if (const auto* src = v.as_object().if_contains("_source"))
                seen.insert(std::string(src->as_string()));
        return seen.size();
    };
    ASSERT_TRUE(wait_until([&] {
        append(one, "line\n");
        append(two, "line\n");
        std::this_thread::sleep_for(20ms);
        // Tab "b" is only checked for having lines, since with a single source its entries carry
        // no stamp to count.
        return sources_seen("a") == 2 && !m.get_logs("b")->empty();
    }));
    // Lines may still be arriving, so the stamped count and the total are taken from one snapshot.
    const auto a_logs = *m.get_logs("a");
    EXPECT_EQ(count_with(a_logs, "_source"), a_logs.size()) << "two sources: every line says where";
    // The stamp depends on how many sources the tab has, not on the file: one.log is stamped in
    // "a" but not in "b".
    EXPECT_EQ(count_with(*m.get_logs("b"), "_source"), 0U) << "one source: no stamp";

    const auto infos = m.get_all_tabs_info();
    ASSERT_EQ(infos.size(), 2U);
    EXPECT_EQ(infos[0].sources.size(), 2U);

    ASSERT_TRUE(m.close_tab("a"));
    const std::size_t before = m.get_logs("b")->size();
    append(one, "later\n");
    ASSERT_TRUE(wait_until([&] { return m.get_logs("b")->size() > before; }))
        << "a source another tab uses keeps running";
    // Removing the last source leaves the tab open, and its stats then report 0.
    ASSERT_TRUE(m.remove_source("b", s1));
    EXPECT_EQ(m.get_stats("b")->source_count, 0U);
}
