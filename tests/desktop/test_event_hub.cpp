/*
 * Checks how events reach the windows. The hub puts each emitted event into the outbox of every
 * window listening for it, and the outbox merges tab updates until a batch is taken. A window
 * first declares itself waiting; an event for a waiting window calls the wake function, and the
 * window then takes its whole batch as one JSON array.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "desktop/event_hub.hpp"

using namespace tarnwick::desktop;
using tarnwick::event::make_payload;

namespace {

// Puts tabId first, because leading_tab_id finds the id only at the start of the payload. The
// marker tells newer updates from older ones.
std::string update(std::string_view tab, std::string_view marker) {
    return R"({"tabId":")" + std::string(tab) + R"(","window":")" + std::string(marker) + "\"}";
}

}  // namespace

TEST(EventOutbox, TabUpdatesAreCoalescedPerTabAndKeepTheirPlace) {
    EventOutbox outbox;
    outbox.push("tab-window-updated", make_payload(update("a", "1")));
    outbox.push("source-changed", make_payload(R"("a")"));
    outbox.push("tab-window-updated", make_payload(update("b", "1")));
    // Replaces the first update of tab a where it stands, so marker 2 comes out ahead of the
    // events queued in between.
    outbox.push("tab-window-updated", make_payload(update("a", "2")));
    outbox.push("menu-new-tab", make_payload("null"));
    // These two are equal and carry a tab id, yet both must survive: merging depends on the event
    // name too.
    outbox.push("fields-aggregated", make_payload(R"({"tabId":"a","fields":{}})"));
    outbox.push("fields-aggregated", make_payload(R"({"tabId":"a","fields":{}})"));
    EXPECT_EQ(outbox.take_batch(),
              R"([["tab-window-updated",{"tabId":"a","window":"2"}],["source-changed","a"],)"
              R"(["tab-window-updated",{"tabId":"b","window":"1"}],["menu-new-tab",null],)"
              R"(["fields-aggregated",{"tabId":"a","fields":{}}],)"
              R"(["fields-aggregated",{"tabId":"a","fields":{}}]])");
    EXPECT_TRUE(outbox.empty());
    // After a batch is taken, the next update starts a new entry.
    outbox.push("tab-window-updated", make_payload(update("a", "3")));
    EXPECT_EQ(outbox.take_batch(), R"([["tab-window-updated",{"tabId":"a","window":"3"}]])");
}

TEST(EventOutbox, AnUndrainedOutboxIsBounded) {
    EventOutbox outbox;
    // The five pushes beyond capacity are dropped, and the size stays at the limit.
    for (std::size_t i = 0; i < EventOutbox::capacity + 5; ++i)
        outbox.push("source-changed", make_payload("null"));
    EXPECT_EQ(outbox.size(), EventOutbox::capacity);
    // Replacing a queued tab update needs no room.
    EventOutbox full;
    full.push("tab-window-updated", make_payload(update("a", "1")));
    // Starts at 1 because the tab update already takes one place, which leaves the outbox exactly
    // full.
    for (std::size_t i = 1; i < EventOutbox::capacity; ++i)
        full.push("source-changed", make_payload("null"));
    EXPECT_TRUE(full.push("tab-window-updated", make_payload(update("a", "2"))));
    // Tab b has no queued update to replace, so it would need a new place and is refused.
    EXPECT_FALSE(full.push("tab-window-updated", make_payload(update("b", "1"))));
}

TEST(EventOutbox, LeadingTabIdIsReadWithoutParsing) {
    struct Case {
        const char* label;
        const char* payload;
        const char* tab;
    };
    // An empty result means that no id was read. An escaped quote gives up instead of returning a
    // partial id, as does a missing closing quote.
    const Case cases[] = {
        {"record in declared order", R"({"tabId":"7c1e","window":{}})", "7c1e"},
        {"tab id not first", R"({"window":{},"tabId":"x"})", ""},
        {"escaped id is left alone", R"({"tabId":"a\"b","window":{}})", ""},
        {"unterminated", R"({"tabId":"abc)", ""},
        {"null payload", "null", ""},
        {"empty", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(leading_tab_id(c.payload), c.tab) << c.label;
}

TEST(EventHub, EveryListeningWindowGetsTheEventAndCoalescesOnItsOwn) {
    int wakes = 0;
    EventHub hub([&] { ++wakes; });
    hub.add_window("main");
    hub.add_window("pipeline-config");
    hub.add_window("processor-editor");
    hub.listen("main", "tab-window-updated");
    hub.listen("pipeline-config", "tab-window-updated");
    // processor-editor listens to nothing and receives nothing.

    hub.emit("tab-window-updated", make_payload(update("a", "1")));
    EXPECT_EQ(wakes, 0);  // nobody waits yet
    // True means that events are already queued, so the window can take them at once without a
    // wake.
    EXPECT_TRUE(hub.set_waiting("main"));
    auto first = hub.take_if_waiting("main");
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, R"([["tab-window-updated",{"tabId":"a","window":"1"}]])");

    // The queue is empty now, so this returns false and leaves the window waiting for the next
    // event.
    EXPECT_FALSE(hub.set_waiting("main"));
    hub.emit("tab-window-updated", make_payload(update("a", "2")));
    // The newer update arrives before the window's thread took the older one.
    hub.emit("tab-window-updated", make_payload(update("a", "3")));
    // Two updates arrived, but only the first one woke the window; the second just replaced it in
    // the queue.
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(hub.ready_windows(), std::vector<std::string>{"main"});
    EXPECT_EQ(*hub.take_if_waiting("main"),
              R"([["tab-window-updated",{"tabId":"a","window":"3"}]])");

    // The slower window kept only the newest update of the tab.
    EXPECT_TRUE(hub.set_waiting("pipeline-config"));
    EXPECT_EQ(*hub.take_if_waiting("pipeline-config"),
              R"([["tab-window-updated",{"tabId":"a","window":"3"}]])");
    EXPECT_TRUE(hub.set_waiting("processor-editor") == false);
    EXPECT_FALSE(hub.take_if_waiting("processor-editor"));
}

TEST(EventHub, UnlistenAndPageResetStopDelivery) {
    EventHub hub([] {});
    hub.add_window("main");
    // Each listen gets its own id, even for the same window and event, and delivery goes on until
    // the last of them is removed.
    auto first = hub.listen("main", "theme-changed");
    auto second = hub.listen("main", "theme-changed");
    EXPECT_NE(first, second);
    hub.unlisten("main", first);
    hub.emit("theme-changed", make_payload(R"({"themeName":"dark"})"));
    EXPECT_TRUE(hub.set_waiting("main"));  // one subscription is left
    EXPECT_TRUE(hub.take_if_waiting("main"));
    hub.unlisten("main", second);
    hub.unlisten("main", second);  // twice is harmless
    hub.emit("theme-changed", make_payload(R"({"themeName":"light"})"));
    // The light theme was emitted with no subscription left, so nothing was queued.
    EXPECT_FALSE(hub.set_waiting("main"));

    hub.listen("main", "theme-changed");
    hub.emit("theme-changed", make_payload("null"));
    // Must drop both the queued event and the subscription; the two checks below cover one each.
    hub.reset_window("main");
    EXPECT_FALSE(hub.set_waiting("main"));
    hub.emit("theme-changed", make_payload("null"));
    EXPECT_FALSE(hub.take_if_waiting("main"));
    // A window that was never added gets 0 in place of a subscription id.
    EXPECT_EQ(hub.listen("closed-window", "x"), 0u);
}

TEST(EventHub, EmitFromManyThreadsLosesNothingThatIsNotCoalesced) {
    // Atomic because the wake function may run on whichever thread emits.
    std::atomic<int> wakes{0};
    EventHub hub([&] { ++wakes; });
    hub.add_window("main");
    hub.listen("main", "source-changed");
    // Declared before the threads start, so that the first emit finds the window waiting.
    hub.set_waiting("main");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i)
                hub.emit("source-changed", make_payload("null"));
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wakes.load(), 1);  // one wake until the window's thread looks
    // All emitters are joined by now, so this batch must hold everything.
    auto batch = hub.take_if_waiting("main");
    ASSERT_TRUE(batch);
    std::size_t count = 0;
    // Stepping one past each match keeps find from returning the same one again.
    for (std::size_t at = 0; (at = batch->find("source-changed", at)) != std::string::npos; ++at)
        ++count;
    // Four threads send 500 events each. An outbox capacity below 2000 would make this fail, as
    // the surplus would be dropped.
    EXPECT_EQ(count, 2000u);
}

TEST(EventHub, EventNamesAreRestrictedToTheServiceAlphabet) {
    struct Case {
        const char* name;
        bool valid;
    };
    // Letters, digits, hyphen, slash, colon and underscore pass. Space, quote, dot and non-ASCII
    // bytes do not, nor does an empty name.
    const Case cases[] = {
        {"tab-window-updated", true}, {"a/b:c_d", true}, {"Theme2", true}, {"", false},
        {"bad name", false},          {"x\"y", false},   {"é", false},     {"a.b", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_valid_event_name(c.name), c.valid) << c.name;
}
