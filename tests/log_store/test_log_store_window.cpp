// A large newest window is copied in runs that let go of the store's lock;
// what it returns must still be the store's newest entries at one moment
// while entries arrive, go and move meanwhile.

#include <gtest/gtest.h>

#include <atomic>
#include <boost/json/value.hpp>
#include <set>
#include <thread>
#include <vector>

#include "log_store.hpp"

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
