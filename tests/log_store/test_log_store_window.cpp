// A large newest window is copied in runs that let go of the store's lock;
// what it returns must still be the store's newest entries at one moment
// while entries arrive, go and move meanwhile.

#include <gtest/gtest.h>

#include <atomic>
#include <boost/json/value.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "log_store.hpp"
#include "log_store_window_text.hpp"

using namespace tarnwick::log_store;
namespace bj = boost::json;

namespace {

std::uint64_t arrival(const std::string& id) {
    return std::stoull(id.substr(id.rfind('-') + 1));
}

void add_batch(const LogStore& store, int size) {
    std::vector<LogRef> batch;
    for (int i = 0; i < size; ++i)
        batch.push_back(store.new_record(R"("Plain":"line")"));
    store.add_records(batch);
}

// Takes windows of each limit while `write` runs in a loop on another thread.
template <class Write, class Check>
void windows_while_writing(const LogStore& store, Write write, Check check) {
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop.load(std::memory_order_relaxed); ++i)
            write(i);
    });
    for (int round = 0; round < 8; ++round) {
        for (const std::uint64_t limit : {std::uint64_t{60000}, std::uint64_t{40000},
                                          std::uint64_t{25000}, std::uint64_t{300}}) {
            const auto window = store.get_window(std::nullopt, WindowDirection::Latest, limit);
            check(window, limit);
        }
    }
    stop = true;
    writer.join();
}

void expect_edges(const WindowedLogs& window, std::uint64_t limit) {
    EXPECT_EQ(window.logs.size(), std::min<std::uint64_t>(limit, window.total));
    EXPECT_EQ(window.has_more_before, window.total > limit);
    EXPECT_FALSE(window.has_more_after);
    ASSERT_FALSE(window.logs.empty());
    EXPECT_EQ(window.first_id, window.logs.front()->id());
    EXPECT_EQ(window.last_id, window.logs.back()->id());
}

}  // namespace

TEST(LogStoreWindow, ANewestWindowIsOneUnbrokenRunOfTheNewestWhileEntriesArriveAndGo) {
    LogStore store(40000);
    add_batch(store, 40000);
    std::atomic<std::uint64_t> newest{40000};
    windows_while_writing(
        store,
        [&](int) {
            newest += 97;  // before: a window may show the batch before it returns
            add_batch(store, 97);
        },
        [&](const WindowedLogs& window, std::uint64_t limit) {
            expect_edges(window, limit);
            EXPECT_EQ(window.total, 40000u);
            // Every entry came in order and only the oldest went: one run
            // of consecutive arrivals, none lost, none twice.
            for (std::size_t i = 1; i < window.logs.size(); ++i)
                ASSERT_EQ(arrival(window.logs[i]->id()), arrival(window.logs[i - 1]->id()) + 1)
                    << "at " << i << " of a window of " << limit;
            EXPECT_LE(arrival(window.logs.back()->id()), newest.load());
        });
}

TEST(LogStoreWindow, ASnapshotIsTheWholeStoreAtOneMomentWhileEntriesArriveAndGo) {
    LogStore store(40000);
    add_batch(store, 40000);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop.load(std::memory_order_relaxed))
            add_batch(store, 97);
    });
    for (int i = 0; i < 10; ++i) {
        const auto all = store.snapshot();
        ASSERT_EQ(all.size(), 40000u);
        for (std::size_t k = 1; k < all.size(); ++k)
            ASSERT_EQ(arrival(all[k]->id()), arrival(all[k - 1]->id()) + 1) << "at " << k;
    }
    stop = true;
    writer.join();
}

TEST(LogStoreWindow, ANewestWindowStaysWholeWhenPinsReorderTheStoreMeanwhile) {
    LogStore store(40000);
    add_batch(store, 40000);
    windows_while_writing(
        store,
        [&](int i) {
            add_batch(store, 97);
            if (i % 5 == 0) {
                const auto newest = store.get_window(std::nullopt, WindowDirection::Latest, 1);
                store.toggle_pin(*newest.last_id);
            }
            if (i % 50 == 49)
                store.clear_all_pins();
        },
        [&](const WindowedLogs& window, std::uint64_t limit) {
            expect_edges(window, limit);
            std::set<std::string> ids;
            for (const auto& log : window.logs)
                ids.insert(log->id());
            EXPECT_EQ(ids.size(), window.logs.size()) << "an entry twice";
            // Past the pinned entries at the front, arrivals rise.
            std::size_t rises = 0;
            for (std::size_t i = 1; i < window.logs.size(); ++i)
                rises += arrival(window.logs[i]->id()) > arrival(window.logs[i - 1]->id());
            EXPECT_GE(rises + 64, window.logs.size() - 1);
        });
}

// A window of more text than the budget keeps the newest entries that fit,
// never fewer than one, and says that older ones exist; the store's count stays.
TEST(LogStoreWindow, ANewestWindowKeepsTheNewestEntriesWithinItsTextBudget) {
    const LogStore store(100);
    std::vector<std::string> ids;
    for (char letter = 'a'; letter < 'a' + 10; ++letter)
        ids.push_back(store.add_log(bj::object{{"Plain", std::string(90, letter)}}).first);
    // The text of the newest `k` entries joined by commas (ids differ in length).
    const auto all = store.newest_window(100, 1 << 20).logs;
    const auto newest = [&](std::size_t k) {
        std::uint64_t bytes = k - 1;
        for (std::size_t i = all.size() - k; i < all.size(); ++i)
            bytes += all[i]->json().size();
        return bytes;
    };

    struct Case {
        std::uint64_t limit;
        std::uint64_t budget;
        std::size_t kept;
        bool more_before;
    };
    for (const Case c : {Case{100, 1 << 20, 10, false}, Case{100, newest(3), 3, true},
                         Case{100, newest(3) - 1, 2, true}, Case{2, newest(3), 2, true},
                         Case{100, 1, 1, true}, Case{0, 0, 1, true}}) {
        const auto w = store.newest_window(c.limit, c.budget);
        ASSERT_EQ(w.logs.size(), c.kept) << c.budget;
        EXPECT_EQ(w.has_more_before, c.more_before) << c.budget;
        EXPECT_FALSE(w.has_more_after);
        EXPECT_EQ(w.total, 10U);
        EXPECT_EQ(w.last_id, ids.back());
        EXPECT_EQ(w.first_id, ids[ids.size() - c.kept]);
        std::uint64_t text = 0;
        for (const auto& log : w.logs)
            text += log->json().size() + 1;
        EXPECT_TRUE(c.kept == 1 || text - 1 <= c.budget) << c.budget;
    }

    // The same cut applies to a window cut from a list (a query's matches).
    WindowedLogs listed =
        window_from_refs(store.snapshot(), std::nullopt, WindowDirection::Latest, 100);
    keep_newest_within(listed, newest(3));
    ASSERT_EQ(listed.logs.size(), 3U);
    EXPECT_TRUE(listed.has_more_before);
    EXPECT_EQ(listed.total, 10U);
    EXPECT_EQ(listed.first_id, ids[7]);
}

// A window held at an entry starts there while newer entries arrive, or at
// the first later entry once that one is gone; within its text budget it
// keeps its first entries. The same holds for a list of matches.
TEST(LogStoreWindow, AWindowStartingAtAnEntryKeepsItsFirstEntries) {
    const LogStore store(6);
    std::vector<std::string> ids;
    for (int i = 0; i < 10; ++i)
        ids.push_back(
            store.add_log(bj::object{{"Plain", std::string(90, static_cast<char>('a' + i))}})
                .first);
    // ids[0..3] are gone: the store keeps the newest six.
    const auto text_of = [&](std::size_t from, std::size_t k) {
        std::uint64_t bytes = k - 1;
        for (const auto& log : store.snapshot())
            if (arrival(log->id()) >= arrival(ids[from]) &&
                arrival(log->id()) < arrival(ids[from]) + k)
                bytes += log->json().size();
        return bytes;
    };

    struct Case {
        std::string from;
        std::uint64_t limit;
        std::uint64_t budget;
        std::optional<std::size_t> first;  // index into ids; none: no window
        std::size_t kept;
        bool more_before;
        bool more_after;
    };
    const std::string gone_later = "log-1-" + std::to_string(arrival(ids.back()) + 1);
    for (const Case& c : {
             Case{ids[5], 100, 1 << 20, 5, 5, true, false},
             Case{ids[5], 2, 1 << 20, 5, 2, true, true},
             Case{ids[4], 0, 1 << 20, 4, 1, false, true},
             Case{ids[5], 100, text_of(5, 3), 5, 3, true, true},
             Case{ids[5], 100, text_of(5, 3) - 1, 5, 2, true, true},
             Case{ids[5], 100, 1, 5, 1, true, true},
             Case{ids[1], 3, 1 << 20, 4, 3, false, true},  // gone: the first later one
             Case{gone_later, 3, 1 << 20, std::nullopt, 0, false, false},
             Case{"not-a-store-id", 3, 1 << 20, std::nullopt, 0, false, false},
         }) {
        const auto w = store.window_starting_at(c.from, c.limit, c.budget);
        const auto listed = [&]() -> std::optional<WindowedLogs> {
            auto all = store.snapshot();
            auto cut = window_starting_at(std::move(all), c.from, c.limit);
            if (cut)
                keep_oldest_within(*cut, c.budget);
            return cut;
        }();
        for (const auto& [name, window] : {std::pair{"store", w}, std::pair{"list", listed}}) {
            SCOPED_TRACE(std::string(name) + " from " + c.from + " limit " +
                         std::to_string(c.limit) + " budget " + std::to_string(c.budget));
            ASSERT_EQ(window.has_value(), c.first.has_value());
            if (!window)
                continue;
            ASSERT_EQ(window->logs.size(), c.kept);
            EXPECT_EQ(window->first_id, ids[*c.first]);
            EXPECT_EQ(window->last_id, ids[*c.first + c.kept - 1]);
            EXPECT_EQ(window->has_more_before, c.more_before);
            EXPECT_EQ(window->has_more_after, c.more_after);
            EXPECT_EQ(window->total, 6U);
        }
    }
}

// A large window's text is written in parts side by side: the same text as
// one writer's, entry for entry.
TEST(LogStoreWindow, ALargeWindowWrittenInPartsIsTheSameText) {
    const LogStore store(100000);
    for (int i = 0; i < 70000; ++i)
        store.add_log(bj::object{{"Plain", "line \"" + std::to_string(i) + "\""}, {"n", i}});
    for (const std::uint64_t limit :
         {std::uint64_t{70000}, std::uint64_t{40000}, std::uint64_t{5}}) {
        const auto w = store.get_window(std::nullopt, WindowDirection::Latest, limit);
        std::string one;
        tarnwick::json::Writer writer(one);
        w.write(writer);
        EXPECT_EQ(w.to_json_text(), one) << limit;
        std::string joined;
        for (const auto& part : window_text_parts(w))
            joined += part;
        EXPECT_EQ(joined, one) << limit;
    }
    const auto empty = LogStore(10).get_window(std::nullopt, WindowDirection::Latest, 5);
    ASSERT_EQ(window_text_parts(empty).size(), 1U);
    EXPECT_EQ(window_text_parts(empty).front(), empty.to_json_text());
}

// The whole text of a streamed window, read piece by piece.
std::string streamed_text(const tarnwick::json::TextStream& text) {
    std::string out;
    text.for_each_piece([&](std::string_view piece) { out.append(piece); });
    return out;
}

// A window streamed while its runs are written is the text written whole,
// for windows of no entry, one, a few and many runs, read twice.
TEST(LogStoreWindow, AStreamedWindowIsTheTextWrittenWhole) {
    const LogStore store(100000);
    for (int i = 0; i < 70000; ++i)
        store.add_log(bj::object{{"Plain", "line \"" + std::to_string(i) + "\""}, {"n", i}});
    for (const std::uint64_t limit :
         {std::uint64_t{70000}, std::uint64_t{20000}, std::uint64_t{4097}, std::uint64_t{1}}) {
        const auto w = store.get_window(std::nullopt, WindowDirection::Latest, limit);
        const auto text = window_text_stream(w);
        EXPECT_EQ(streamed_text(*text), w.to_json_text()) << limit;
        EXPECT_EQ(streamed_text(*text), w.to_json_text()) << limit;
    }
    const auto empty = LogStore(10).get_window(std::nullopt, WindowDirection::Latest, 5);
    EXPECT_EQ(streamed_text(*window_text_stream(empty)), empty.to_json_text());
}

// Filtered and written in one pass, the stream is the window of every
// match cut from the list of matches: none, one at either end or in the
// middle, all, every seventh, and a run in the middle (the runs before
// and after it written empty).
TEST(LogStoreWindow, StreamedMatchesAreTheWindowOfEveryMatch) {
    constexpr int kEntries = 70000;
    const LogStore store(kEntries);
    for (int i = 0; i < kEntries; ++i)
        store.add_log(bj::object{{"Plain", "line " + std::to_string(i)}, {"n", i}});
    const auto all = store.get_window(std::nullopt, WindowDirection::Latest, kEntries).logs;
    ASSERT_EQ(all.size(), std::size_t{kEntries});
    struct Case {
        const char* label;
        std::function<bool(std::size_t)> keep;
    };
    const Case cases[] = {
        {"none", [](std::size_t) { return false; }},
        {"the first", [](std::size_t i) { return i == 0; }},
        {"the last", [](std::size_t i) { return i == kEntries - 1; }},
        {"one in the middle", [](std::size_t i) { return i == 35001; }},
        {"all", [](std::size_t) { return true; }},
        {"every seventh", [](std::size_t i) { return i % 7 == 3; }},
        {"a run in the middle", [](std::size_t i) { return i >= 30000 && i < 30100; }},
    };
    for (const auto& c : cases) {
        std::vector<LogRef> matches;
        std::unordered_map<const LogRecord*, std::size_t> place;
        for (std::size_t i = 0; i < all.size(); ++i) {
            place[all[i].get()] = i;
            if (c.keep(i))
                matches.push_back(all[i]);
        }
        const std::string expected =
            window_from_refs(matches, std::nullopt, WindowDirection::Latest, kEntries)
                .to_json_text();
        const auto text = matches_text_stream(
            store.snapshot_records(),
            [&](const RecordSnapshot::Entry& e) { return c.keep(place.at(e.record)); });
        EXPECT_EQ(streamed_text(*text), expected) << c.label;
    }
}

// A window streams as the store was when it was taken: entries appended and
// dropped meanwhile, or all of them cleared, neither change nor corrupt it,
// and its records stay readable after the store itself is gone.
TEST(LogStoreWindow, AStreamedWindowIsTheStoreAsItWasWhenTaken) {
    constexpr std::size_t kLimit = 40000;
    auto store = std::make_unique<LogStore>(kLimit);
    for (std::size_t i = 0; i < kLimit; ++i)
        store->add_log(bj::object{{"Plain", "old " + std::to_string(i)}});
    const auto before = store->get_window(std::nullopt, WindowDirection::Latest, kLimit);
    const std::string expected = before.to_json_text();
    const auto matches = matches_text_stream(store->snapshot_records(),
                                             [](const RecordSnapshot::Entry&) { return true; });
    const auto window = window_text_stream(before);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop.load(std::memory_order_relaxed))
            add_batch(*store, 500);  // the oldest drop out
    });
    std::string read_matches;
    matches->for_each_piece([&](std::string_view piece) {
        read_matches.append(piece);
        std::this_thread::yield();
    });
    stop = true;
    writer.join();
    EXPECT_EQ(read_matches, expected);
    EXPECT_EQ(streamed_text(*window), expected);
    EXPECT_NE(store->get_window(std::nullopt, WindowDirection::Latest, kLimit).to_json_text(),
              expected);

    const auto taken = matches_text_stream(store->snapshot_records(),
                                           [](const RecordSnapshot::Entry&) { return true; });
    const std::string now =
        store->get_window(std::nullopt, WindowDirection::Latest, kLimit).to_json_text();
    store.reset();
    EXPECT_EQ(streamed_text(*taken), now);
}

// A snapshot holds a reference on every block its records lie in, however
// the records of many writers interleave in the store: they stay readable
// after the store itself is gone.
TEST(LogStoreWindow, ASnapshotKeepsTheBlocksOfItsRecordsWhateverTheirOrder) {
    constexpr std::size_t kWriters = 12;  // more blocks side by side than a snapshot looks back on
    constexpr std::size_t kCount = 30000;
    std::vector<std::string> texts;
    RecordSnapshot snapshot;
    {
        const LogStore store(kCount);
        std::vector<std::unique_ptr<RecordWriter>> writers;
        for (std::size_t w = 0; w < kWriters; ++w)
            writers.push_back(std::make_unique<RecordWriter>(store.blocks()));
        const IdBlock ids = store.reserve_ids(kCount);
        std::vector<LogRef> records;
        for (std::size_t i = 0; i < kCount; ++i) {
            const std::string line = "entry " + std::to_string(i) + std::string(i % 300, 'x');
            RecordParts parts;
            parts.raw = line;
            // Each entry from another writer, then runs of one writer's.
            const std::size_t w = i < kCount / 2 ? i % kWriters : (i / 50) % kWriters;
            records.push_back(writers[w]->write(parts, ids.ms(), ids.counter(i)));
            texts.push_back(records.back()->json());
        }
        writers.clear();
        store.add_records(records);
        records.clear();
        snapshot = store.snapshot_records();
    }
    ASSERT_EQ(snapshot.size(), kCount);
    for (std::size_t i = 0; i < kCount; ++i)
        ASSERT_EQ(snapshot[i].record->json(), texts[i]) << i;
}
