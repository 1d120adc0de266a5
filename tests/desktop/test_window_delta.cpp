/*
 * Checks that a tab's window sent as differences rebuilds to the window the backend sent. Window
 * JSON is read into an IndexedWindow, pushed to an EventOutbox and taken as a batch; PageSide
 * plays the receiver, keeping the last entries per tab and applying the runs it is given. Batches
 * must reach the page in the order they were taken, because a difference names the sequence number
 * it builds on. Later tests repeat this with a real tab manager on worker threads, with windows
 * held as parts, and with the request that asks for whole windows.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <mutex>
#include <random>
#include <thread>

#include "desktop/event_hub.hpp"
#include "desktop/window_delta.hpp"
#include "tabs/manager.hpp"

using namespace tarnwick;
using namespace tarnwick::desktop;
using namespace std::chrono_literals;
namespace bj = boost::json;
namespace le = tarnwick::server::log_entry;

namespace {

// Writes the keys in the one order the reader accepts, with `tabId` first and `logs` first inside
// `window`. The tab id and the entries are pasted in unescaped, so callers pass an id that needs
// no escaping and entries that are already JSON.
std::string window_text(std::string_view tab, const std::vector<std::string>& entries) {
    std::string out = R"({"tabId":")" + std::string(tab) + R"(","window":{"logs":[)";
    for (std::size_t i = 0; i < entries.size(); ++i)
        out += (i > 0 ? "," : "") + entries[i];
    out += R"(],"has_more_before":false,"has_more_after":false,"total":)" +
           std::to_string(entries.size()) +
           R"(,"first_id":null,"last_id":null},"pinnedIds":[],"markers":[],"unfilteredTotal":9})";
    return out;
}

// The text holds escaped quotes, brackets and braces on purpose, so a reader that counted brackets
// inside strings would split the entries wrongly.
std::string entry(int n) {
    return R"({"Plain":"line \"quoted\" [)" + std::to_string(n) + R"(] {x}","id":"log-1-)" +
           std::to_string(n) + R"("})";
}

std::vector<std::string> entries(std::initializer_list<int> ids) {
    std::vector<std::string> out;
    for (int id : ids)
        out.push_back(entry(id));
    return out;
}

/// What the page's door module does with a tab's window, written again here.
class PageSide {
  public:
    /// The payload as listeners see it, or null when it cannot be rebuilt.
    std::optional<bj::value> take(std::string_view text) {
        bj::value payload = bj::parse(text);
        auto& object = payload.as_object();
        // A payload without a sequence number passes through unchanged and is not remembered, so
        // no later difference can build on it.
        if (!object.contains("windowSeq"))
            return payload;
        const auto seq = object.at("windowSeq").to_number<std::uint64_t>();
        const std::string tab(object.at("tabId").as_string());
        auto& logs = object.at("window").as_object().at("logs").as_array();
        if (object.contains("windowBase")) {
            // A difference applies to one exact earlier window. If the page has no copy, or its
            // copy carries another number, the indexes in the runs would point at the wrong
            // entries, so the result is null and the stored copy stays as it was.
            auto kept = windows_.find(tab);
            if (kept == windows_.end() ||
                kept->second.first != object.at("windowBase").to_number<std::uint64_t>())
                return std::nullopt;
            const auto& runs = object.at("windowRuns").as_array();
            bj::array rebuilt;
            std::size_t next = 0;
            // The runs are a flat list of triples: where to start in the kept entries, how many to
            // copy, and how many new entries follow. With [1,2,3] kept, new entries [4,5] and runs
            // [0,1,0,2,1,2], the first triple copies 1 and adds nothing; the second copies 3 and
            // adds 4 and 5, giving [1,3,4,5].
            for (std::size_t r = 0; r + 2 < runs.size(); r += 3) {
                const auto start = runs[r].to_number<std::size_t>();
                const auto count = runs[r + 1].to_number<std::size_t>();
                const auto fresh = runs[r + 2].to_number<std::size_t>();
                // Checked before either loop indexes an array: a run may reach neither past the
                // kept entries nor past the new ones.
                if (start + count > kept->second.second.size() || next + fresh > logs.size())
                    return std::nullopt;
                // Entries are copied, not moved, because a later triple can still fail and the
                // kept window must then be intact.
                for (std::size_t i = 0; i < count; ++i)
                    rebuilt.push_back(kept->second.second[start + i]);
                for (std::size_t i = 0; i < fresh; ++i)
                    rebuilt.push_back(logs[next++]);
            }
            // New entries that no run has placed mean the runs and the list do not belong
            // together.
            if (next != logs.size())
                return std::nullopt;
            logs = std::move(rebuilt);
        }
        // Whole and rebuilt windows are both stored here, complete, under their own number, so the
        // next difference can build on either kind.
        windows_[tab] = {seq, logs};
        // The transport keys go, so that the result can be compared with the JSON the backend
        // built. Equality of Boost.JSON objects ignores key order, so erasing does not disturb the
        // comparison.
        object.erase("windowSeq");
        object.erase("windowBase");
        object.erase("windowRuns");
        return payload;
    }

    /// Every tab-window-updated of a batch, rebuilt.
    std::vector<bj::value> take_batch(const std::string& batch) {
        std::vector<bj::value> out;
        const bj::value parsed = bj::parse(batch);
        for (const auto& item : parsed.as_array()) {
            const auto& pair = item.as_array();
            // A batch is an array of [name, payload] pairs, and other events may sit between the
            // windows.
            if (pair[0] != "tab-window-updated")
                continue;
            auto whole = take(bj::serialize(pair[1]));
            EXPECT_TRUE(whole) << "a window that does not rebuild";
            if (whole)
                out.push_back(std::move(*whole));
        }
        return out;
    }

  private:
    // Tab id to the sequence number and full entries of the last window taken for it.
    std::map<std::string, std::pair<std::uint64_t, bj::array>> windows_;
};

std::string take(EventOutbox& outbox) {
    return outbox.take_batch();
}

}  // namespace

TEST(WindowDelta, ReadsOnlyTheBuildersLayout) {
    struct Case {
        const char* label;
        std::string text;
        bool indexed;
        std::size_t size;
    };
    // The refused rows are about layout as much as syntax: two of them are valid windows in JSON
    // terms, with reordered keys or an escaped tab id. The cut at 60 characters falls inside a
    // string: the text before the first entry takes 31, and the next 29 end just after "[1]" in
    // the entry's own text.
    const Case cases[] = {
        {"three entries", window_text("t", entries({1, 2, 3})), true, 3},
        {"no entries", window_text("t", {}), true, 0},
        {"nested and quoted values",
         window_text("t", {R"({"Json":{"raw":"{\"a\":[1,\"]\"]}","value":{"a":[1,"]"]}},"id":"x"})",
                           R"({"id":"y","value":-1.5e3})"}),
         true, 2},
        {"keys in another order", R"({"window":{"logs":[]},"tabId":"t"})", false, 0},
        {"an escaped tab id", R"({"tabId":"a\"b","window":{"logs":[]}})", false, 0},
        {"cut short", window_text("t", entries({1})).substr(0, 60), false, 0},
        {"an unterminated string", R"({"tabId":"t","window":{"logs":[{"a":"b}]}})", false, 0},
        {"not json", "null", false, 0},
    };
    for (const auto& c : cases) {
        auto window = IndexedWindow::read(event::make_payload(c.text));
        EXPECT_EQ(window != nullptr, c.indexed) << c.label;
        if (window) {
            EXPECT_EQ(window->size(), c.size) << c.label;
        }
    }
}

// Escapes, quotes and brackets inside strings, at every place relative to the
// sixteen bytes the reader looks at together: each entry is read whole.
TEST(WindowDelta, EntriesAreFoundWhateverTheirStringsHoldAndWhereverTheyFall) {
    const std::string tricky[] = {
        R"(\\)",                  // an escaped backslash before the closing quote
        R"(\")",                  // an escaped quote
        R"(} ] { [ , \" \\ \")",  // brackets and separators as content
        R"(\u00e9 \ud83d\ude00)",
    };
    for (const auto& content : tricky) {
        // Forty paddings are more than two blocks of sixteen bytes, so the tricky content starts
        // at every offset within a block. Each entry also gets one more "x" than the one before,
        // which shifts the three against each other.
        for (std::size_t pad = 0; pad < 40; ++pad) {
            std::vector<std::string> logs;
            for (std::size_t n = 0; n < 3; ++n)
                logs.push_back(R"({"Plain":")" + std::string(pad + n, 'x') + content +
                               R"(","value":[{"a":[1,{"b":"]"}]}],"id":"log-1-)" +
                               std::to_string(n) + R"("})");
            ASSERT_EQ(IndexedWindow::read(event::make_payload(window_text("t", logs)))->size(), 3U)
                << content << " pad " << pad;
            EventOutbox outbox;
            PageSide page;
            auto payload = event::make_payload(window_text("t", logs));
            outbox.push("tab-window-updated", payload, IndexedWindow::read(payload));
            // The page has to take the first window, or it would have no base for the difference
            // that follows.
            page.take_batch(outbox.take_batch());
            // Dropping the head leaves two entries that were already sent, so the next window must
            // go out as a difference. Comparing the rebuilt window then shows that the entry
            // boundaries were found correctly, beyond the count checked above.
            logs.erase(logs.begin());
            auto next = event::make_payload(window_text("t", logs));
            outbox.push("tab-window-updated", next, IndexedWindow::read(next));
            const std::string batch = outbox.take_batch();
            EXPECT_NE(batch.find("windowBase"), std::string::npos);
            EXPECT_EQ(page.take_batch(batch)[0], bj::parse(*next)) << content << " pad " << pad;
        }
    }
}

TEST(WindowDelta, AWindowGoesOutWholeFirstThenAsWhatChanged) {
    EventOutbox outbox;
    PageSide page;
    auto push = [&](const std::vector<std::string>& logs) {
        auto payload = event::make_payload(window_text("t", logs));
        outbox.push("tab-window-updated", payload, IndexedWindow::read(payload));
    };
    push(entries({1, 2, 3}));
    const std::string first = take(outbox);
    // The closing brace in the pattern shows that the number is the last key of the payload, with
    // no base or runs after it.
    EXPECT_NE(first.find(R"("windowSeq":1})"), std::string::npos);
    EXPECT_EQ(first.find("windowBase"), std::string::npos);
    EXPECT_EQ(page.take_batch(first)[0], bj::parse(window_text("t", entries({1, 2, 3}))));

    // One trimmed at the head, one pinned entry kept in front, two added.
    push(entries({1, 3, 4, 5}));
    const std::string second = take(outbox);
    // The base was [1,2,3]. Run 0,1,0 keeps entry 1; run 2,1,2 keeps entry 3 from index 2 and
    // takes two new ones, 4 and 5. Entry 2 is dropped simply because no run covers it.
    EXPECT_NE(second.find(R"("windowSeq":2,"windowBase":1,"windowRuns":[0,1,0,2,1,2]})"),
              std::string::npos)
        << second;
    EXPECT_EQ(second.find(entry(3)), std::string::npos) << "kept entries are not sent again";
    EXPECT_EQ(page.take_batch(second)[0], bj::parse(window_text("t", entries({1, 3, 4, 5}))));

    // Nothing kept (a new query): the whole window, numbered on.
    push(entries({7, 8}));
    const std::string third = take(outbox);
    EXPECT_EQ(third.find("windowBase"), std::string::npos);
    EXPECT_EQ(page.take_batch(third)[0], bj::parse(window_text("t", entries({7, 8}))));

    // A page that lost its copy gets the next one whole.
    outbox.forget_window("t");
    push(entries({7, 8, 9}));
    EXPECT_EQ(take(outbox).find("windowBase"), std::string::npos);
}

TEST(WindowDelta, CoalescedWindowsBuildOnTheLastOneTaken) {
    EventOutbox outbox;
    PageSide page;
    auto push = [&](std::string_view tab, const std::vector<std::string>& logs) {
        auto payload = event::make_payload(window_text(tab, logs));
        outbox.push("tab-window-updated", payload, IndexedWindow::read(payload));
    };
    push("a", entries({1}));
    push("b", entries({1}));
    page.take_batch(take(outbox));
    // This window is never taken. The one after it must therefore be expressed against [1], the
    // last one the page received; built on [1,2] it would name a number the page does not hold and
    // would not rebuild.
    push("a", entries({1, 2}));
    push("a", entries({1, 2, 3}));  // replaces the one before, which the page never saw
    push("b", entries({1, 5}));
    const auto windows = page.take_batch(take(outbox));
    // One window per tab, although three were pushed.
    ASSERT_EQ(windows.size(), 2U);
    EXPECT_EQ(windows[0], bj::parse(window_text("a", entries({1, 2, 3}))));
    EXPECT_EQ(windows[1], bj::parse(window_text("b", entries({1, 5}))));
}

TEST(WindowDelta, OnlyTheLastWindowsOfRecentTabsAreRemembered) {
    EventOutbox outbox;
    // The bound is inclusive, so one tab more than the outbox remembers is sent, and t0 falls out.
    // Taking a batch in each round matters, since what is remembered is the last window taken.
    for (std::size_t i = 0; i <= EventOutbox::remembered_windows; ++i) {
        auto payload = event::make_payload(window_text("t" + std::to_string(i), entries({1})));
        outbox.push("tab-window-updated", payload, IndexedWindow::read(payload));
        outbox.take_batch();
    }
    auto again = [&](std::string tab) {
        // Entry 1 is shared with the tab's earlier window, so a difference is possible whenever
        // that window is still remembered.
        auto payload = event::make_payload(window_text(tab, entries({1, 2})));
        outbox.push("tab-window-updated", payload, IndexedWindow::read(payload));
        return outbox.take_batch();
    };
    EXPECT_EQ(again("t0").find("windowBase"), std::string::npos) << "the oldest was forgotten";
    // Taking t0 again made t1 the oldest.
    EXPECT_EQ(again("t1").find("windowBase"), std::string::npos);
    // Taking t1 again pushed out t2 in turn, which leaves t3 as the oldest tab still remembered.
    EXPECT_NE(again("t3").find("windowBase"), std::string::npos);
}

// The backend's own windows: a tab of the real tab manager, driven through a
// long random sequence of adds, trims, pins, queries, markers and clears, its
// events delivered through the hub at random moments and rebuilt as the page
// does. Every rebuilt window equals the one the backend sent last.
TEST(WindowDelta, RebuiltWindowsEqualTheBackendsThroughARandomSequence) {
    struct Sink final : event::EventSink {
        // Guards `last` and the hub together: a window is recorded and handed on in one step, so a
        // delivery under the same lock cannot see one without the other.
        std::mutex mutex;
        EventHub hub{[] {}};
        std::map<std::string, std::string> last;  // tab id -> last window sent
        void emit(std::string_view name, event::Payload payload) override {
            std::lock_guard lock(mutex);
            if (name == "tab-window-updated")
                last[std::string(bj::parse(*payload).at("tabId").as_string())] = *payload;
            hub.emit(name, std::move(payload));
        }
        // Windows come as parts; every other one goes to the hub as one
        // string, so that the page rebuilds from both.
        void emit_joined(std::string_view name, event::JoinedPayloadRef payload) override {
            std::lock_guard lock(mutex);
            // The text is copied out before the payload may be moved into the hub. Counting from
            // one, odd windows go on as parts and even ones as a string.
            std::string text = payload->text();
            last[std::string(bj::parse(text).at("tabId").as_string())] = text;
            if (++joined % 2 == 0)
                hub.emit(name, event::make_payload(std::move(text)));
            else
                hub.emit_joined(name, std::move(payload));
        }
        std::size_t joined = 0;
    };
    runtime::Runtime runtime{{.worker_threads = 2}};
    auto sink = std::make_shared<Sink>();
    // The hub's window is added and listening before any tab exists, so that the first windows of
    // both tabs are delivered as well.
    sink->hub.add_window("main");
    sink->hub.listen("main", "tab-window-updated");
    source_manager::SourceManager sources{runtime};
    tabs::TabManager manager{
        tabs::TabEnvironment{&runtime, sink, util::system_clock()}, sources, 50,
        std::make_shared<tabs::AggregationInterval>(std::chrono::nanoseconds(1h))};
    ASSERT_TRUE(manager.create_tab("a", "A", 40));
    ASSERT_TRUE(manager.create_tab("b", "B", 30));

    PageSide page;
    std::map<std::string, bj::value> seen;
    std::size_t compared = 0;
    // Emits wait for the lock, so the batch holds the newest window of each tab in it.
    auto deliver = [&] {
        // Holding the lock from the take to the comparison keeps `last` from moving ahead of the
        // batch. Without it, a worker could record a newer window in between and a correct rebuild
        // would look wrong.
        std::lock_guard lock(sink->mutex);
        sink->hub.set_waiting("main");
        if (auto batch = sink->hub.take_if_waiting("main")) {
            for (auto& window : page.take_batch(*batch)) {
                // The id is copied out because the window is moved into `seen` at the end of the
                // loop.
                const std::string tab(window.at("tabId").as_string());
                EXPECT_EQ(window, bj::parse(sink->last.at(tab))) << "tab " << tab;
                ++compared;
                seen[tab] = std::move(window);
            }
        }
    };

    // The fixed seed repeats the same stream of random numbers in each run, but the worker threads
    // still decide when windows are sent, so the batches can differ.
    std::mt19937 random(20240115);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    int line = 0;
    for (int step = 0; step < 600; ++step) {
        const std::string tab = pick(3) == 0 ? "b" : "a";
        // Three of the ten values add lines and two deliver. A clear needs a further one in four,
        // so it comes up about once in forty steps and the tabs have time to fill.
        switch (pick(10)) {
            case 0:
            case 1:
            case 2: {
                const int n = 1 + pick(12);
                for (int i = 0; i < n; ++i) {
                    ++line;
                    if (pick(2) == 0)
                        ASSERT_TRUE(
                            manager.push_log(tab, le::Raw{"plain line " + std::to_string(line)}));
                    else
                        ASSERT_TRUE(manager.push_log(
                            tab, le::Raw{R"({"level":")" + std::string(pick(2) ? "error" : "info") +
                                         R"(","n":)" + std::to_string(line) +
                                         R"(,"msg":"a \"quoted\" [text]"})"}));
                }
                break;
            }
            case 3: {
                auto logs = manager.get_logs(tab);
                ASSERT_TRUE(logs);
                // An empty tab must be skipped: `pick(0)` would divide by zero.
                if (!logs->empty()) {
                    const auto& chosen =
                        (*logs)[static_cast<std::size_t>(pick(static_cast<int>(logs->size())))];
                    ASSERT_TRUE(manager.toggle_pin(tab, std::string(chosen.at("id").as_string())));
                }
                break;
            }
            case 4:
                // Limits run from 5 to 44. A low one trims entries the page already holds, a high
                // one lets the window grow again.
                ASSERT_TRUE(manager.set_log_limit(tab, static_cast<std::uint64_t>(5 + pick(40))));
                break;
            case 5: {
                // Values 0 and 3 leave the query unset, so half of these steps go back to the
                // unfiltered window.
                const int q = pick(4);
                std::optional<std::string> query;
                if (q == 1)
                    query = "level:error";
                else if (q == 2)
                    query = "line";
                ASSERT_TRUE(manager.set_query_state(tab, query, std::nullopt));
                break;
            }
            case 6:
                ASSERT_TRUE(manager.add_marker(tab, "m" + std::to_string(step), std::nullopt,
                                               std::nullopt));
                break;
            case 7:
                if (pick(4) == 0) {
                    auto context = manager.get_context(tab);
                    ASSERT_TRUE(context);
                    context->clear_logs(pick(2) ? log_store::KeepPinned::Yes
                                                : log_store::KeepPinned::No);
                }
                break;
            default:
                deliver();
                break;
        }
        // One step in six pauses for a millisecond, which lets the workers send between changes
        // and varies how many windows merge before a delivery.
        if (pick(6) == 0)
            std::this_thread::sleep_for(1ms);
    }
    // Whatever the worker still sends arrives; then both sides agree.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
        std::this_thread::sleep_for(20ms);
        // Must come before the lock below: `deliver` takes the same mutex, and a std::mutex may
        // not be locked twice by one thread.
        deliver();
        std::lock_guard lock(sink->mutex);
        // Both tabs must have sent a window, or an empty map would count as agreement. In the
        // loop, the `count` test comes first so that `seen[tab]` does not insert an empty value
        // for an unseen tab.
        bool same = sink->last.size() == 2;
        for (const auto& [tab, text] : sink->last)
            same = same && seen.count(tab) != 0 && seen[tab] == bj::parse(text);
        if (same)
            break;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the page's windows never matched";
    }
    // Keeps the test from passing on a handful of comparisons. About 120 of the 600 steps deliver,
    // and each delivery can compare a window for both tabs.
    EXPECT_GT(compared, 100U);
}

// A window kept as parts (the store's own records) is read and sent to a page
// exactly as the same window in one string: whole at first, then as
// differences, the two forms mixed.
TEST(WindowDelta, AWindowKeptAsPartsGoesToThePageAsItsText) {
    std::vector<log_store::LogRef> records;
    for (int n = 0; n < 12; ++n)
        records.push_back(log_store::LogStore::make_record(
            "log-1-" + std::to_string(n),
            bj::object{{"Plain", "line \"" + std::to_string(n) + "\" [x] {y}"}, {"n", n}}));
    const auto texts = [&](const std::vector<int>& picks) {
        std::vector<std::string> out;
        for (int i : picks)
            out.push_back(records[static_cast<std::size_t>(i)]->json());
        return out;
    };
    const auto parts = [&](const std::vector<int>& picks) {
        // Builds the complete text first and cuts it around the entries: the head ends just after
        // the opening bracket of `logs`, the tail starts at its closing bracket, and the records
        // themselves stand in for the middle. Both forms therefore share one layout.
        const std::string whole = window_text("t", texts(picks));
        constexpr std::string_view logs = R"("logs":[)";
        const std::size_t split = whole.find(logs) + logs.size();
        std::vector<log_store::LogRef> items;
        for (int i : picks)
            items.push_back(records[static_cast<std::size_t>(i)]);
        const std::size_t tail = whole.find(R"(],"has_more_before")");
        return event::JoinedPayload::of_records("t", whole.substr(0, split), items,
                                                whole.substr(tail));
    };
    // The steps cover growing from empty, losing an entry in the middle while gaining two, sharing
    // nothing, growing at the end, keeping just the last entry, and becoming empty again.
    const std::vector<std::vector<int>> windows = {
        {}, {0, 1, 2}, {0, 2, 3, 4}, {5, 6}, {5, 6, 7, 8, 9}, {9, 10, 11}, {}};
    EventOutbox as_text;
    EventOutbox as_parts;
    PageSide page;
    for (std::size_t w = 0; w < windows.size(); ++w) {
        const auto joined = parts(windows[w]);
        ASSERT_EQ(joined->text(), window_text("t", texts(windows[w])));
        auto text = event::make_payload(joined->text());
        const auto read = IndexedWindow::read(joined);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->size(), windows[w].size());
        EXPECT_EQ(read->tab_id(), "t");
        as_text.push("tab-window-updated", text, IndexedWindow::read(text));
        // The event carries no payload string; what is sent has to come from the parts held by the
        // indexed window.
        as_parts.push("tab-window-updated", nullptr, read);
        const std::string batch = as_parts.take_batch();
        // Equal text requires equal history, so both outboxes push and take once per round and
        // their sequence numbers stay in step.
        EXPECT_EQ(batch, as_text.take_batch()) << "window " << w;
        const auto rebuilt = page.take_batch(batch);
        ASSERT_EQ(rebuilt.size(), 1U);
        EXPECT_EQ(rebuilt[0], bj::parse(*text)) << "window " << w;
    }
    // Parts not in the builder's layout are not read.
    EXPECT_EQ(IndexedWindow::read(event::JoinedPayload::of_records(
                  "t", R"({"window":{"logs":[)", std::vector<log_store::LogRef>(), "]}}")),
              nullptr);
}

TEST(WindowDelta, APageAsksForTabsWholeAgainInItsWaitingRequest) {
    struct Case {
        const char* label;
        std::string request;
        std::vector<std::string> tabs;
    };
    // Malformed requests yield no tabs instead of an error, and a wrong element costs only itself:
    // ["a",1,null] still gives "a".
    const Case cases[] = {
        {"the usual empty request", "", {}},
        {"two tabs", R"({"resync":["a","b"]})", {"a", "b"}},
        {"ids that are not texts are left out", R"({"resync":["a",1,null]})", {"a"}},
        {"another object", R"({"other":["a"]})", {}},
        {"not JSON", "resync a", {}},
        {"a list", R"(["a"])", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tabs_to_resend(c.request), c.tabs) << c.label;
    // One hundred ids, t0 to t99, go in and 64 come out, so a single request cannot ask for an
    // unlimited number of windows.
    std::string many = R"({"resync":[)";
    for (int i = 0; i < 100; ++i)
        many += (i > 0 ? ",\"t" : "\"t") + std::to_string(i) + "\"";
    EXPECT_EQ(tabs_to_resend(many + "]}").size(), 64U);
}
