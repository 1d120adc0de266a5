/*
 * Exercises a tab's context: its store of entries, markers, subscriptions, query, auto-detection
 * and the window updates it sends. A harness supplies the runtime, a recording sink and a manual
 * clock, and the tests judge the context by its return values and by the "tab-window-updated"
 * payloads in the sink. Most tests add entries straight to the store, which needs no waiting;
 * those that send through the tab's input wait for the worker. The later tests trace which entries
 * a paused window shows as others arrive.
 */
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <thread>

#include "recording_sink.hpp"
#include "tabs/context.hpp"
#include "util/json_writer.hpp"

using namespace tarnwick;
using namespace tarnwick::tabs;
using namespace std::chrono_literals;
namespace le = tarnwick::server::log_entry;

namespace {

// Member order matters: `env` points to `runtime` and shares the sink and clock, so it comes after
// them and is destroyed before them. Tests declare their tabs after the harness, so the tabs go
// first of all.
struct ContextHarness {
    // spdlog's registry is made before the runtime's threads exist: the
    // library is not instrumented, so the thread sanitizer cannot see its
    // own guard when a worker makes it first.
    bool logging_ready = (spdlog::default_logger(), true);
    runtime::Runtime runtime{{.worker_threads = 2}};
    std::shared_ptr<test_support::RecordingSink> sink =
        std::make_shared<test_support::RecordingSink>();
    std::shared_ptr<util::ManualClock> clock = std::make_shared<util::ManualClock>();
    std::shared_ptr<AggregationInterval> interval =
        std::make_shared<AggregationInterval>(std::chrono::nanoseconds(5s));
    TabEnvironment env{&runtime, sink, clock};

    // The default limit is far above what most tests add, so entries are dropped just in the tests
    // that pass a small one.
    TabContext make(std::string id = "t1", std::optional<std::string> name = std::nullopt,
                    std::uint64_t limit = 10000) {
        return TabContext::create(env, std::move(id), std::move(name), limit, interval);
    }
    // Creating a tab already sends an update, so tests compare this number before and after a
    // step.
    std::size_t updates() const { return sink->count("tab-window-updated"); }
};

// Measures real time, not the harness's clock, because it waits for worker threads. It returns as
// soon as the condition holds; the 20 s matter only when a test is about to fail.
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

TEST(TabContext, CreationNamesTheTabAndSendsAnEmptyWindow) {
    ContextHarness h;
    auto tab = h.make();
    EXPECT_EQ(tab.get_name(), "Untitled Tab");
    const auto payloads = h.sink->payloads("tab-window-updated");
    // Creation sends exactly one update, before any entry exists.
    ASSERT_EQ(payloads.size(), 1U);
    EXPECT_EQ(payloads[0].at("tabId"), "t1");
    EXPECT_EQ(payloads[0].at("window").at("total"), 0);
    EXPECT_EQ(payloads[0].at("pinnedIds"), boost::json::array());
    EXPECT_EQ(payloads[0].at("markers"), boost::json::array());
}

TEST(TabContext, ClosedTabStillStoresWhatWasQueued) {
    ContextHarness h;
    // The context lives inside this lambda and ends on return. The store and state handed out
    // remain usable, so the test can watch the worker after the tab is gone.
    auto store = [&] {
        auto tab = h.make();
        for (int i = 0; i < 500; ++i)
            EXPECT_TRUE(tab.sender().send({std::nullopt, le::Raw{"line " + std::to_string(i)}}));
        return std::make_pair(tab.store(), tab.state());
    }();
    // The last sender is gone with the context; the worker drains and ends.
    ASSERT_TRUE(wait_until([&] {
        // The worker handle sits behind its own mutex, and this predicate runs again and again
        // while the worker may still be busy.
        std::lock_guard lock(store.second->worker.mutex);
        return store.second->worker.value.is_finished();
    }));
    // Needs no waiting: once the worker has finished, all 500 queued lines have been stored.
    EXPECT_EQ(store.first.len(), 500U);
    // The final window is written in the background after the worker ends.
    EXPECT_TRUE(wait_until([&] {
        const auto updates = h.sink->payloads("tab-window-updated");
        return !updates.empty() && updates.back().at("unfilteredTotal") == 500;
    }));
}

TEST(TabContext, Markers) {
    ContextHarness h;
    auto tab = h.make();
    EXPECT_EQ(tab.add_marker("a", std::nullopt, std::nullopt), "marker-t1-1");
    EXPECT_EQ(tab.add_marker("b", "log-1-1", "#fff"), "marker-t1-2");
    EXPECT_EQ(tab.add_marker("c", std::nullopt, std::nullopt), "marker-t1-3");
    ASSERT_TRUE(tab.remove_marker("marker-t1-3"));
    // Numbers aren't reused: marker 3 was just removed, yet the next one is 4.
    EXPECT_EQ(tab.add_marker("d", std::nullopt, std::nullopt), "marker-t1-4");

    // nullopt leaves a field as it was: this call changes the label and keeps "#fff", and the next
    // one sets just the colour.
    ASSERT_TRUE(tab.update_marker("marker-t1-2", "B", std::nullopt));
    ASSERT_TRUE(tab.update_marker("marker-t1-1", std::nullopt, "red"));
    for (const auto& m : tab.list_markers()) {
        if (m.id == "marker-t1-2") {
            EXPECT_EQ(m.label, "B");
            EXPECT_EQ(m.color, "#fff");
            EXPECT_EQ(m.inserted_after_log_id, "log-1-1");
        }
        if (m.id == "marker-t1-1") {
            EXPECT_EQ(m.color, "red");
        }
        EXPECT_EQ(m.created_at, "2024-01-01T10:00:00+00:00");
    }

    // Both failures come back as error values with a message, and the sink must see no update from
    // either.
    const auto before = h.updates();
    auto missing = tab.update_marker("marker-t1-9", "x", std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Marker marker-t1-9 not found");
    auto gone = tab.remove_marker("nope");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), "Marker nope not found");
    EXPECT_EQ(h.updates(), before) << "a failed marker operation sends nothing";

    tab.clear_logs(log_store::KeepPinned::No);
    // Four were added and one removed, which leaves 1, 2 and 4.
    EXPECT_EQ(tab.list_markers().size(), 3U) << "clearing keeps markers";
}

TEST(TabContext, MemoryStatsAndSubscriptions) {
    ContextHarness h;
    auto tab = h.make("t1", "Mine");
    for (int i = 0; i < 3; ++i)
        tab.state()->store.add_log(boost::json::object{{"Plain", "x"}});
    tab.set_cached_aggregated_fields({{"level", {1, 2, 3}}});
    const auto m = tab.get_memory_stats();
    // 1500 for three one-letter entries is 500 each: an estimate per entry, not their measured
    // size. The total adds the cache: 1500 + 213 = 1713.
    EXPECT_EQ(m.log_store_bytes, 1500U);
    EXPECT_EQ(m.aggregation_cache_bytes, 213U);
    EXPECT_EQ(m.total_bytes, 1713U);
    EXPECT_EQ(json::write_text(m),
              R"({"tabId":"t1","tabName":"Mine","logCount":3,"logStoreBytes":1500,)"
              R"("aggregationCacheBytes":213,"totalBytes":1713})");

    namespace sm = tarnwick::source_manager;
    tab.add_subscription(sm::Tcp{9000});
    // The same source a second time adds nothing, so the count below stays 1.
    tab.add_subscription(sm::Tcp{9000});
    EXPECT_EQ(tab.get_stats().source_count, 1U);
    EXPECT_EQ(tab.get_stats().log_count, 3U);
    tab.add_subscription(sm::File{"/tmp/a.log", false});
    tab.add_subscription(sm::File{"/tmp/a.log", true});
    EXPECT_EQ(tab.get_stats().source_count, 3U) << "load-existing makes another source";
    // Removing a source that was never subscribed has no effect; removing the TCP one takes the
    // count from 3 to 2.
    tab.remove_subscription(sm::Udp{1});
    tab.remove_subscription(sm::Tcp{9000});
    EXPECT_EQ(tab.get_stats().source_count, 2U);
}

TEST(TabContext, QueryStateNormalisesAndSendsOnlyOnChange) {
    ContextHarness h;
    auto tab = h.make();
    const auto start = h.updates();
    // Surrounding blanks are trimmed before the query is stored.
    tab.set_query_state("  level:error  ", std::nullopt);
    EXPECT_EQ(tab.get_query_state()->query, "level:error");
    // Curly quotes, as pasted text often has them, become the plain ones.
    tab.set_query_state("msg:\u201Chello\u201D or \u2018x\u2019", std::nullopt);
    EXPECT_EQ(tab.get_query_state()->query, "msg:\"hello\" or 'x'");
    EXPECT_EQ(h.updates(), start + 2);
    // An empty text with no filters counts as no query at all, so the state becomes empty; this is
    // a change and sends the third update.
    tab.set_query_state("", std::nullopt);
    EXPECT_FALSE(tab.get_query_state().has_value());
    EXPECT_EQ(h.updates(), start + 3);
    // An empty filter set is treated like none, so nothing changes here.
    tab.set_query_state(std::nullopt, FieldFilters{});
    EXPECT_EQ(h.updates(), start + 3) << "clearing a clear query sends nothing";
    // Filters on their own are enough for a query state, even though its text is empty.
    tab.set_query_state("", FieldFilters{{"level", {"error"}}});
    ASSERT_TRUE(tab.get_query_state().has_value());
    EXPECT_EQ(tab.get_query_state()->query, "");
    EXPECT_EQ(h.updates(), start + 4);
}

TEST(TabContext, ClearingEmptiesTheCacheOnlyWithoutKeepingPins) {
    ContextHarness h;
    auto tab = h.make();
    tab.set_cached_aggregated_fields({{"level", {1}}});
    // Taken before the clock moves, so an untouched time stays equal to it and a renewed one is
    // exactly 1 s later.
    const auto then = tab.state()->last_aggregation.copy();
    h.clock->advance(1s);
    tab.clear_logs(log_store::KeepPinned::Yes);
    EXPECT_EQ(tab.get_cached_aggregated_fields().size(), 1U);
    EXPECT_EQ(tab.state()->last_aggregation.copy(), then);
    tab.clear_logs(log_store::KeepPinned::No);
    EXPECT_TRUE(tab.get_cached_aggregated_fields().empty());
    EXPECT_EQ(tab.state()->last_aggregation.copy(), then + 1s);
}

TEST(TabContext, ViewportGuardSparesOnScreenEntriesWhenThePauseEnds) {
    ContextHarness h;
    auto tab = h.make("t1", std::nullopt, 2);
    auto& store = tab.state()->store;
    std::vector<std::string> ids;
    // While the guard is paused the store may grow past its limit of 2, so all five entries stay.
    tab.set_viewport_guard({}, true);
    for (int i = 0; i < 5; ++i)
        ids.push_back(store.add_log(boost::json::object{{"Plain", std::to_string(i)}}).first);
    EXPECT_EQ(store.len(), 5U);
    // The id is given twice but takes one place: the limit of 2 leaves the entry on screen and the
    // newest one.
    tab.set_viewport_guard({ids[1], ids[1]}, false);
    std::vector<std::string> left;
    for (const auto& r : store.snapshot())
        left.push_back(r->id());
    EXPECT_EQ(left, (std::vector<std::string>{ids[1], ids[4]}));
}

TEST(TabContext, AutoDetectionOperations) {
    ContextHarness h;
    auto tab = h.make();
    tab.cancel_auto_detect();
    EXPECT_EQ(h.sink->count("auto-detect-status-changed"), 0U) << "nothing was active";
    {
        // Feeds the state directly, since these tests run no parser. The lock ends with the block,
        // before the tab's own methods use the same state.
        std::unique_lock lock(tab.state()->auto_detect.mutex);
        tab.state()->auto_detect.value.on_parse_failed("a", {});
    }
    // While auto-detection holds samples they are what is returned. After the cancel there are
    // none, and further down the answer comes from the store's plain entries, newest first.
    EXPECT_EQ(tab.get_unparsed_samples(5), std::vector<std::string>{"a"});
    tab.cancel_auto_detect();
    const auto events = h.sink->payloads("auto-detect-status-changed");
    // Exactly one event in all: the cancel while idle sent none, and the one while collecting sent
    // this.
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(json::write_text(events[0].at("status")), R"({"type":"idle"})");

    tab.state()->store.add_log(boost::json::object{{"Plain", "x"}});
    tab.state()->store.add_log(boost::json::object{{"Plain", "y"}});
    EXPECT_EQ(tab.get_unparsed_samples(5), (std::vector<std::string>{"y", "x"}));
    EXPECT_TRUE(tab.get_unparsed_samples(0).empty());

    // Analysis can be started with no samples collected.
    tab.start_auto_detection();
    EXPECT_EQ(json::write_text(tab.get_auto_detect_status()), R"({"type":"analyzing"})");
    tab.complete_auto_detection_failure("none", true);
    // Clearing the history turns the failed status just set back into idle.
    tab.clear_auto_detect_history();
    EXPECT_EQ(json::write_text(tab.get_auto_detect_status()), R"({"type":"idle"})");
    tab.set_auto_detect_enabled(false);
    EXPECT_EQ(json::write_text(tab.get_auto_detect_status()), R"({"type":"disabled"})");
    tab.set_auto_detect_enabled(true);
    tab.complete_auto_detection_success(Uuid{}, "p");
    tab.reset_auto_detect();
    EXPECT_EQ(json::write_text(tab.get_auto_detect_status()), R"({"type":"idle"})");
}

namespace {

// Appends to `ids` without clearing it, so over several calls an index in `ids` is the order in
// which the entry was added. Going straight to the store makes the entries present on return,
// without the worker.
void add_levels(const TabContext& tab, const std::vector<std::string>& levels,
                std::vector<std::string>& ids) {
    for (const auto& level : levels) {
        ids.push_back(
            tab.state()
                ->store
                .add_log(boost::json::object{
                    {"Json", boost::json::object{{"raw", level}, {"value", {{"level", level}}}}}})
                .first);
    }
}

// Keeps the window's own order, so comparing the result checks the order as well as the choice of
// entries.
std::vector<std::string> window_ids(const log_store::WindowedLogs& w) {
    std::vector<std::string> out;
    for (const auto& r : w.logs)
        out.push_back(r->id());
    return out;
}

}  // namespace

TEST(TabContext, WindowUpdateWithQueryCountsTheWholeStore) {
    ContextHarness h;
    auto tab = h.make();
    std::vector<std::string> ids;
    add_levels(tab, {"info", "error", "info"}, ids);
    // Setting the query itself sends an update, so the last payload already reflects it.
    tab.set_query_state("level=error", std::nullopt);
    auto last = h.sink->payloads("tab-window-updated").back();
    EXPECT_EQ(last.at("unfilteredTotal"), 3);
    ASSERT_EQ(last.at("window").at("logs").as_array().size(), 1U);
    EXPECT_EQ(last.at("window").at("logs").at(0).at("id").as_string(), ids[1]);
    // With no match the window is empty, while unfilteredTotal still counts all three entries.
    tab.set_query_state("level=nothing", std::nullopt);
    last = h.sink->payloads("tab-window-updated").back();
    EXPECT_TRUE(last.at("window").at("logs").as_array().empty());
    EXPECT_EQ(last.at("unfilteredTotal"), 3);
}

TEST(TabContext, FilteredWindowReadsTowardsTheAnchorInChunks) {
    using D = log_store::WindowDirection;
    ContextHarness h;
    auto tab = h.make();
    std::vector<std::string> ids;
    // Matches at 0 and 1, then 20 others, then the anchor.
    add_levels(tab, {"error", "error"}, ids);
    // These 20 entries separate the matches from the anchor, so the search has to go on past a
    // long stretch without a hit.
    add_levels(tab, std::vector<std::string>(20, "info"), ids);
    add_levels(tab, {"anchor"}, ids);
    auto w = tab.filtered_window("level=error", "message", nullptr, ids.back(), D::Before, 2);
    EXPECT_EQ(window_ids(w), (std::vector<std::string>{ids[0], ids[1]}));
    // Both matches were returned and none lies further back.
    EXPECT_FALSE(w.has_more_before);

    ContextHarness h3;
    auto tab3 = h3.make();
    std::vector<std::string> ids3;
    add_levels(tab3, {"error", "error", "error"}, ids3);
    add_levels(tab3, std::vector<std::string>(20, "info"), ids3);
    add_levels(tab3, {"anchor"}, ids3);
    w = tab3.filtered_window("level=error", "message", nullptr, ids3.back(), D::Before, 2);
    // With three matches and a limit of 2, the two nearest to the anchor are taken and listed
    // oldest first; the match at 0 is the one still to come before them.
    EXPECT_EQ(window_ids(w), (std::vector<std::string>{ids3[1], ids3[2]}));
    EXPECT_TRUE(w.has_more_before);

    // A limit of 0 reads one window of four entries and returns one value.
    w = tab3.filtered_window("", "message", nullptr, std::nullopt, D::Latest, 0);
    EXPECT_EQ(window_ids(w), std::vector<std::string>{ids3.back()});
    // The total counts the four entries read, not the 3 + 20 + 1 = 24 in the store.
    EXPECT_EQ(w.total, 4U);

    // After: the matches nearest after the anchor, oldest first.
    w = tab3.filtered_window("level=error", "message", nullptr, ids3[0], D::After, 1);
    // The anchor itself is left out although it matches. The entry at 2 also matches, so more
    // follows.
    EXPECT_EQ(window_ids(w), std::vector<std::string>{ids3[1]});
    EXPECT_TRUE(w.has_more_after);
    // The anchor is the last match and the 21 entries after it hold no other.
    w = tab3.filtered_window("level=error", "message", nullptr, ids3[2], D::After, 5);
    EXPECT_TRUE(w.logs.empty());
    EXPECT_FALSE(w.has_more_after);
}

TEST(TabContext, PipingToAnUnopenableFileFails) {
    ContextHarness h;
    auto tab = h.make();
    // The directory does not exist, so the file can't be created; the failure comes back as an
    // error value instead of an exception.
    auto piped = tab.configure_pipe_logs(true, "/nonexistent-dir/for/sure/out.log");
    ASSERT_FALSE(piped);
    EXPECT_TRUE(piped.error().starts_with("Failed to open log file: ")) << piped.error();
    // Switching off needs no path and succeeds even though piping never started.
    EXPECT_TRUE(tab.configure_pipe_logs(false, std::nullopt));
}

// A full store holds far more text than one event may carry: the window
// update takes the newest entries that fit, with and without a query, while
// its counts are the whole store's.
TEST(TabContext, AWindowUpdateCarriesAtMostItsTextBudget) {
    ContextHarness h;
    auto tab = h.make("t1", std::nullopt, 1000);
    // Each entry holds 1 MiB of text, so 70 of them make over 70 MiB. The tab's limit of 1000
    // entries is not reached, so it is the text budget that shortens the window.
    const std::string text(1 << 20, 'x');
    std::vector<std::string> ids;
    for (int i = 0; i < 70; ++i)
        ids.push_back(tab.state()->store.add_log(boost::json::object{{"Plain", text}}).first);
    const auto check = [&](const boost::json::value& payload) {
        const auto& window = payload.at("window").as_object();
        const auto& logs = window.at("logs").as_array();
        std::uint64_t carried = 0;
        // The length of each entry's JSON plus one for the comma that separates it from the next.
        for (const auto& log : logs)
            carried += json::to_text(log).size() + 1;
        // n entries have n - 1 commas between them, so the last one is taken off.
        EXPECT_LE(carried - 1, event::kWindowTextBudget);
        // Being within two texts' length of the budget shows that the window was not cut shorter
        // than needed; the second text leaves room for the JSON around each entry.
        EXPECT_GT(carried + 2 * text.size(), event::kWindowTextBudget) << "the newest that fit";
        EXPECT_EQ(logs.back().at("id").as_string(), ids.back());
        EXPECT_EQ(window.at("first_id"), logs.front().at("id"));
        EXPECT_EQ(window.at("has_more_before"), true);
        EXPECT_EQ(payload.at("unfilteredTotal"), 70);
        return window.at("total").to_number<std::uint64_t>();
    };
    (void)tab.add_marker("m", std::nullopt, std::nullopt);
    // The marker was added for the update it triggers; no query is set yet.
    EXPECT_EQ(check(h.sink->payloads("tab-window-updated").back()), 70U);
    // Each text contains "xxx", so the filtered total has to be 70 as well.
    tab.set_query_state("xxx", std::nullopt);
    EXPECT_EQ(check(h.sink->payloads("tab-window-updated").back()), 70U);
}

namespace {

// The ids of the entries of a "tab-window-updated" payload's window.
std::vector<std::string> window_ids(const boost::json::value& payload) {
    std::vector<std::string> out;
    for (const auto& log : payload.at("window").at("logs").as_array())
        out.emplace_back(log.at("id").as_string());
    return out;
}

// Half-open: slice(ids, 3, 8) gives the entries 3 to 7.
std::vector<std::string> slice(const std::vector<std::string>& ids, std::size_t from,
                               std::size_t to) {
    return {ids.begin() + static_cast<std::ptrdiff_t>(from),
            ids.begin() + static_cast<std::ptrdiff_t>(to)};
}

// Adds to the store directly and returns the new ids, oldest first; the caller joins them to its
// own list to keep the numbering.
std::vector<std::string> add_plain(const TabContext& tab, int count) {
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i)
        ids.push_back(tab.state()->store.add_log(boost::json::object{{"Plain", "x"}}).first);
    return ids;
}

}  // namespace

// A paused reader keeps the window they read while entries arrive through
// the tab's input; when they follow again the newest window goes out at once.
TEST(TabContext, PausedWindowHoldsTheEntriesReadWhileMoreArrive) {
    ContextHarness h;
    auto tab = h.make("t1", std::nullopt, 5);
    // Goes through the tab's input, so the lines are stored by the worker some time later and the
    // test has to wait for them.
    const auto send = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            ASSERT_TRUE(tab.sender().send({std::nullopt, le::Raw{"line " + std::to_string(i)}}));
    };
    // The worker sends a window once its update interval has passed on the tab's clock.
    const auto last = [&] {
        // The manual clock never moves by itself. Each look at the last payload pushes it 20 ms
        // on; without that the worker's interval would not pass and wait_until would run into its
        // limit.
        h.clock->advance(20ms);
        return h.sink->payloads("tab-window-updated").back();
    };
    const auto texts = [](const boost::json::value& payload) {
        std::vector<std::string> out;
        for (const auto& log : payload.at("window").at("logs").as_array())
            out.emplace_back(log.at("Plain").as_string());
        return out;
    };
    const auto lines = [](int from, int to) {
        std::vector<std::string> out;
        for (int i = from; i < to; ++i)
            out.push_back("line " + std::to_string(i));
        return out;
    };
    send(0, 8);
    ASSERT_TRUE(wait_until([&] { return texts(last()) == lines(3, 8); }))
        << json::write_text(last());

    tab.set_viewport_guard({}, true);
    send(8, 18);
    // The pause holds back the limit: the 5 entries from before plus 10 new ones make 15.
    ASSERT_TRUE(wait_until([&] { return last().at("unfilteredTotal") == 15; }))
        << json::write_text(last());
    EXPECT_EQ(texts(last()), lines(3, 8));
    EXPECT_EQ(last().at("window").at("total"), 15);
    EXPECT_EQ(last().at("window").at("has_more_before"), false);
    EXPECT_EQ(last().at("window").at("has_more_after"), true);

    // Following again: the newest at once, though no entry arrives.
    tab.set_viewport_guard({}, false);
    // With no entries named as on screen, the store shrinks to its newest five, 13 to 17.
    ASSERT_TRUE(wait_until([&] { return texts(last()) == lines(13, 18); }))
        << json::write_text(last());
    EXPECT_EQ(last().at("unfilteredTotal"), 5);
    send(18, 19);
    ASSERT_TRUE(wait_until([&] { return texts(last()) == lines(14, 19); }));
}

// The place is the first entry of the window sent when the pause began (or
// the first later one, once that is gone); resending the pause keeps it; a
// clear, a new limit or a new query shows the newest, whose first entry is
// the place from then on.
TEST(TabContext, PausedWindowKeepsItsPlaceUntilTheEntriesShownChange) {
    ContextHarness h;
    auto tab = h.make("t1", std::nullopt, 5);
    const auto last = [&] { return h.sink->payloads("tab-window-updated").back(); };
    // Eight entries with a limit of 5 leave 3 to 7 in the store and in the window sent next.
    auto ids = add_plain(tab, 8);
    tab.emit_window_update();
    ASSERT_EQ(window_ids(last()), slice(ids, 3, 8));
    // Two more arrive before the pause: the first entry shown is gone.
    for (const auto& id : add_plain(tab, 2))
        ids.push_back(id);
    // The place would be entry 3, but ten entries have now been added and the store holds 5 to 9,
    // so it moves to 5, the first one left.
    tab.set_viewport_guard({ids[6]}, true);
    for (const auto& id : add_plain(tab, 10))
        ids.push_back(id);
    // A repeated pause with other ids on screen must not move the window.
    tab.set_viewport_guard({ids[6], ids[7]}, true);
    tab.emit_window_update();
    EXPECT_EQ(window_ids(last()), slice(ids, 5, 10));
    // Entries 5 to 19 are all kept: 5 from before the pause and 10 since.
    EXPECT_EQ(last().at("unfilteredTotal"), 15);

    // The new limit gives up the old place. With four more entries there are 24 in all, and the
    // newest three are 21 to 23.
    tab.set_log_limit(3);
    for (const auto& id : add_plain(tab, 4))
        ids.push_back(id);
    tab.emit_window_update();
    EXPECT_EQ(window_ids(last()), slice(ids, 21, 24)) << "the newest after a new limit";
    for (const auto& id : add_plain(tab, 4))
        ids.push_back(id);
    tab.emit_window_update();
    EXPECT_EQ(window_ids(last()), slice(ids, 21, 24)) << "held from there";

    tab.clear_logs(log_store::KeepPinned::No);
    // The clear sends an update by itself, with nothing in it.
    EXPECT_EQ(window_ids(last()), std::vector<std::string>{});
    for (const auto& id : add_plain(tab, 2))
        ids.push_back(id);
    // This update fixes the new place: it shows entries 28 and 29, so 28 is held from here on.
    tab.emit_window_update();
    for (const auto& id : add_plain(tab, 4))
        ids.push_back(id);
    tab.emit_window_update();
    // Starting at 28, the window fills up to its limit of 3 with 28, 29 and 30, though the store
    // goes on to 33.
    EXPECT_EQ(window_ids(last()), slice(ids, 28, 31)) << "held from the first after the clear";
    // 2 + 4 entries since the clear; still paused, so the limit of 3 does not cut them.
    EXPECT_EQ(last().at("unfilteredTotal"), 6);
}

// With a query set the place is the first match shown; a new query or none
// shows the newest, held from then on.
TEST(TabContext, PausedFilteredWindowHoldsTheFirstMatchShown) {
    ContextHarness h;
    auto tab = h.make("t1", std::nullopt, 4);
    const auto last = [&] { return h.sink->payloads("tab-window-updated").back(); };
    // Picks entries by index, since matches need not be neighbours as they are in slice().
    const auto of = [](const std::vector<std::string>& ids, std::vector<std::size_t> at) {
        std::vector<std::string> out;
        for (const std::size_t i : at)
            out.push_back(ids[i]);
        return out;
    };
    std::vector<std::string> ids;
    add_levels(tab, {"info", "error", "error", "error", "error"}, ids);
    tab.set_query_state("level=error", std::nullopt);
    // The fifth entry pushed out entry 0, so the four left are all matches.
    ASSERT_EQ(window_ids(last()), of(ids, {1, 2, 3, 4}));

    tab.set_viewport_guard({}, true);
    add_levels(tab, {"error", "info", "error"}, ids);
    tab.emit_window_update();
    EXPECT_EQ(window_ids(last()), of(ids, {1, 2, 3, 4}));
    // Entries 1 to 7 are stored and all but 6, an "info", match: 6 matches out of 7 entries.
    EXPECT_EQ(last().at("window").at("total"), 6) << "every match counts";
    EXPECT_EQ(last().at("unfilteredTotal"), 7);
    tab.set_query_state("level=error", std::nullopt);
    EXPECT_EQ(window_ids(last()), of(ids, {1, 2, 3, 4})) << "the same query keeps the place";

    tab.set_query_state("level=info", std::nullopt);
    // Entry 0 was an "info" too but is long gone, so 6 is the one match and becomes the new place.
    EXPECT_EQ(window_ids(last()), of(ids, {6}));
    add_levels(tab, {"info", "info", "info", "info"}, ids);
    tab.emit_window_update();
    // From 6 on, the window takes four matches and steps over 7, an "error"; entry 11 also matches
    // but no longer fits.
    EXPECT_EQ(window_ids(last()), of(ids, {6, 8, 9, 10}));

    tab.set_query_state("", std::nullopt);
    // Without a query the newest four entries count, whatever their level, and 8 becomes the
    // place.
    EXPECT_EQ(window_ids(last()), of(ids, {8, 9, 10, 11}));
    add_levels(tab, {"info"}, ids);
    tab.emit_window_update();
    EXPECT_EQ(window_ids(last()), of(ids, {8, 9, 10, 11}));
    // Entries 1 to 12 are all still stored, three times the limit of 4, because the pause has not
    // ended.
    EXPECT_EQ(last().at("unfilteredTotal"), 12);
}
