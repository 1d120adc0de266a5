#include <gtest/gtest.h>

#include <random>
#include <set>

#include "event/payloads.hpp"

using namespace tarnwick;
using namespace tarnwick::event;

TEST(EventPayloads, MarkerWritesEveryKeyWithNulls) {
    TabMarker bare{"marker-t1-1", "here", "2024-01-01T10:00:00+00:00", std::nullopt, std::nullopt};
    EXPECT_EQ(json::write_text(bare),
              R"({"id":"marker-t1-1","label":"here","createdAt":"2024-01-01T10:00:00+00:00",)"
              R"("color":null,"insertedAfterLogId":null})");
    TabMarker full{"marker-t1-2", "x", "t", "#f00", "log-1-2"};
    EXPECT_EQ(
        json::write_text(full),
        R"({"id":"marker-t1-2","label":"x","createdAt":"t","color":"#f00","insertedAfterLogId":"log-1-2"})");
}

TEST(EventPayloads, FieldsAggregated) {
    EXPECT_EQ(json::write_text(FieldsAggregated{std::nullopt, {}}),
              R"({"tabId":null,"fields":{}})");
    FieldsAggregated one{"t1", {}};
    one.fields["level"] = {boost::json::object{{"count", 3}, {"value", "info"}},
                           boost::json::object{{"count", 1}, {"value", "error"}}};
    EXPECT_EQ(
        json::write_text(one),
        R"({"tabId":"t1","fields":{"level":[{"count":3,"value":"info"},{"count":1,"value":"error"}]}})");
}

TEST(EventPayloads, TabWindowUpdated) {
    log_store::LogStore store(10);
    const auto id = store.add_log(boost::json::object{{"Plain", "a"}}).first;
    TabWindowUpdated empty{
        "t1",
        log_store::LogStore(1).get_window({}, log_store::WindowDirection::Latest, 1),
        {},
        {},
        0};
    EXPECT_EQ(
        to_payload_text(empty),
        R"({"tabId":"t1","window":{"logs":[],"has_more_before":false,"has_more_after":false,)"
        R"("total":0,"first_id":null,"last_id":null},"pinnedIds":[],"markers":[],"unfilteredTotal":0})");
    TabWindowUpdated one{"t1",
                         store.get_window({}, log_store::WindowDirection::Latest, 10),
                         {id},
                         {TabMarker{"m", "l", "c", std::nullopt, id}},
                         7};
    EXPECT_EQ(
        to_payload_text(one),
        R"({"tabId":"t1","window":{"logs":[{"Plain":"a","id":")" + id +
            R"("}],"has_more_before":false,"has_more_after":false,"total":1,"first_id":")" + id +
            R"(","last_id":")" + id + R"("},"pinnedIds":[")" + id +
            R"("],"markers":[{"id":"m","label":"l","createdAt":"c","color":null,"insertedAfterLogId":")" +
            id + R"("}],"unfilteredTotal":7})");
    EXPECT_EQ(to_payload_text(one), json::write_text(one));
}

// A window kept as parts is the same text as the window written whole: for
// windows of every size (none too), cut anywhere in a store of entries of
// every kind, with pins, markers and tab ids that need escaping.
TEST(EventPayloads, AWindowAsPartsIsTheSameTextAsTheWholeWindow) {
    std::mt19937 random(20261227);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const std::string tabs[] = {"t1", "6f9619ff-8b86-d011-b42d-00cf4fc964ff",
                                R"(a "quoted" \ tab)"};
    const boost::json::value values[] = {
        boost::json::object{{"Plain", "a line with \"quotes\", [brackets] and {braces}"}},
        boost::json::object{
            {"Json",
             boost::json::object{{"raw", R"({"level":"info","n":1})"},
                                 {"value", boost::json::object{{"level", "info"}, {"n", 1}}}}}},
        boost::json::object{{"Raw", "caf\u00e9 \u2603"}},
        boost::json::value(42),
        boost::json::value("a bare string"),
        boost::json::array{1, "two", nullptr},
    };
    for (int round = 0; round < 200; ++round) {
        log_store::LogStore store(1 + pick(40));
        const std::size_t added = pick(50);
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < added; ++i)
            ids.push_back(store.add_log(values[pick(std::size(values))]).first);
        TabWindowUpdated update;
        update.tab_id = tabs[pick(std::size(tabs))];
        const auto direction = static_cast<log_store::WindowDirection>(pick(3));
        std::optional<std::string> anchor;
        if (!ids.empty() && pick(2) == 0)
            anchor = ids[pick(ids.size())];
        update.window = store.get_window(anchor, direction, pick(12));
        for (std::size_t i = pick(3); i > 0 && !ids.empty(); --i)
            update.pinned_ids.push_back(ids[pick(ids.size())]);
        for (std::size_t i = pick(3); i > 0; --i) {
            std::optional<std::string> color;
            if (pick(2) == 0)
                color = "#0af";
            std::optional<std::string> after;
            if (!ids.empty() && pick(2) == 0)
                after = ids[pick(ids.size())];
            update.markers.push_back({"marker-" + std::to_string(i),
                                      "label \"" + std::to_string(i) + "\"",
                                      "2026-12-27T10:00:00+00:00", color, after});
        }
        update.unfiltered_total = store.len();
        const std::string whole = to_payload_text(update);
        const std::size_t entries = update.window.logs.size();
        const auto parts = to_joined_payload(update);
        ASSERT_EQ(parts->text(), whole) << "round " << round;
        EXPECT_EQ(parts->size(), whole.size());
        EXPECT_EQ(parts->key(), update.tab_id);
        EXPECT_EQ(parts->items().size(), entries) << "the entries are shared, not written";
        std::string pieces;
        parts->for_each_piece([&](std::string_view piece) { pieces.append(piece); });
        EXPECT_EQ(pieces, whole);
    }
}

// Windows of one tab built one after the other share the texts of the
// entries they both show: each is written once, when it first enters a
// window, and every window's text is still the whole window's. The store
// changes meanwhile as a tab's does: entries arrive and the oldest go,
// entries are pinned to the front, re-parsed under the same ids, cleared.
TEST(EventPayloads, ConsecutiveWindowsWriteOnlyTheEntriesNewToThem) {
    std::mt19937 random(20261228);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    log_store::LogStore store(60);
    EntryTexts texts;
    std::size_t counter = 0;
    const auto add = [&](std::size_t n) {
        for (std::size_t i = 0; i < n; ++i, ++counter)
            store.add_log(boost::json::object{{"Plain", "line " + std::to_string(counter)}});
    };
    for (int round = 0; round < 300; ++round) {
        const auto before = store.snapshot();
        std::uint64_t fresh_bytes = 0;
        const std::size_t change = pick(10);
        if (change < 6) {
            add(pick(20));
        } else if (change == 6 && !before.empty()) {
            store.toggle_pin(before[pick(before.size())]->id());
        } else if (change == 7) {
            store.replace_values(
                [&](const boost::json::value& v) -> std::optional<boost::json::value> {
                    if (pick(4) != 0)
                        return std::nullopt;
                    boost::json::value again = v;
                    again.get_object().erase("id");
                    return again;
                });
        } else if (change == 8 && pick(5) == 0) {
            store.clear_logs_with_mode(log_store::KeepPinned::Yes);
        }
        TabWindowUpdated update;
        update.tab_id = "t";
        update.window = store.newest_window(store.current_limit(), kWindowTextBudget);
        std::set<std::uint64_t> shown_before;
        {
            // What the last window showed, by serial, and what is new now.
            static std::set<std::uint64_t> last;
            for (const auto& r : update.window.logs)
                if (!last.contains(r->serial()))
                    fresh_bytes += r->text_size();
            last.clear();
            for (const auto& r : update.window.logs)
                last.insert(r->serial());
        }
        const std::string whole = to_payload_text(update);
        const auto parts = to_joined_payload(update, texts);
        ASSERT_EQ(parts->text(), whole) << "round " << round;
        EXPECT_EQ(texts.last_written(), fresh_bytes) << "round " << round;
    }
}

// Entries that stay from window to window (pinned ones) while everything
// else changes do not keep the texts of the windows they were first written
// for: what the shared chunks hold stays within twice the window's text.
TEST(EventPayloads, EntriesThatStayDoNotKeepTheTextsOfOldWindows) {
    log_store::LogStore store(100);
    EntryTexts texts;
    std::size_t counter = 0;
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 100; ++i, ++counter)
            store.add_log(boost::json::object{
                {"Plain", "line " + std::to_string(counter) + " " + std::string(1000, 'x')}});
        TabWindowUpdated update;
        update.tab_id = "t";
        update.window = store.newest_window(store.current_limit(), kWindowTextBudget);
        const std::string whole = to_payload_text(update);
        const auto parts = to_joined_payload(update, texts);
        ASSERT_EQ(parts->text(), whole) << "round " << round;
        // What the next window's texts are shared from.
        const auto kept = texts.of(update.window.logs);
        std::set<const void*> chunks;
        std::size_t held = 0;
        for (const auto& chunk : kept.chunks)
            if (chunks.insert(chunk.get()).second)
                held += chunk->size();
        EXPECT_LE(held, 2 * parts->size()) << "round " << round;
        // One entry of this window stays; the rest makes way for new ones.
        store.toggle_pin(update.window.logs.back()->id());
        store.clear_logs_with_mode(log_store::KeepPinned::Yes);
    }
}
