// A selecting pass lets go of the store's lock between runs of entries; what
// it returns must stay sound while entries arrive, go and move meanwhile.

#include <gtest/gtest.h>

#include <atomic>
#include <boost/json/value.hpp>
#include <set>
#include <thread>

#include "log_store.hpp"
#include "member_signature.hpp"

using namespace tarnwick::log_store;
namespace bj = boost::json;

namespace {

// Takes the digits after the last dash, so "log-1-42" gives 42; an id without digits there makes
// stoull throw. The tests read the number as the order of arrival.
std::uint64_t arrival(const std::string& id) {
    return std::stoull(id.substr(id.rfind('-') + 1));
}

// A set drops repeats, so a result smaller than the list it came from means some entry was listed
// twice.
std::set<std::string> ids(const std::vector<LogRef>& refs) {
    std::set<std::string> out;
    for (const auto& r : refs)
        out.insert(r->id());
    return out;
}

// Runs `passes` full passes while `write` runs in a loop on another thread.
template <class Write, class Check>
void passes_while_writing(const LogStore& store, int passes, Write write, Check check) {
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop.load(std::memory_order_relaxed); ++i)
            write(i);
    });
    for (int p = 0; p < passes; ++p) {
        // The two snapshots bracket the pass: an id found in both belongs to an entry that stayed
        // throughout, which is what a check can demand of the result.
        const auto before = ids(store.snapshot());
        std::size_t seen = 0;
        const auto got = store.select([&](const LogRecord&) {
            if (++seen % 256 == 0)
                std::this_thread::yield();  // let the writer in mid-run
            return true;
        });
        const auto after = ids(store.snapshot());
        check(before, got, after);
    }
    // The flag must be set before the join, or the writer would loop forever. It carries no other
    // data, so the writer's relaxed load is enough.
    stop = true;
    writer.join();
}

}  // namespace

TEST(LogStoreSelect, KeepsWhatItsTestKeepsInStoreOrder) {
    LogStore store(100);
    for (int i = 0; i < 10; ++i)
        store.add_log(bj::object{{"Plain", std::to_string(i)}});
    // Arrivals count from 1, so ten entries carry 1 to 10 and the test keeps 3, 6 and 9.
    const auto got = store.select([](const LogRecord& r) { return arrival(r.id()) % 3 == 0; });
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(arrival(got[0]->id()), 3u);
    EXPECT_EQ(arrival(got[2]->id()), 9u);
    EXPECT_TRUE(LogStore(5).select([](const LogRecord&) { return true; }).empty());
}

TEST(LogStoreSelect, ArrivalsAndTruncationDuringAPassLoseNothingThatStays) {
    // The store starts full, so each arrival during a pass pushes out an old entry.
    LogStore store(5000);
    for (int i = 0; i < 5000; ++i)
        store.add_log(bj::object{{"Plain", "x"}});
    passes_while_writing(
        store, 20,
        [&](int) {
            store.add_log(bj::object{{"Plain", "y"}});
        },
        [](const auto& before, const std::vector<LogRef>& got, const auto& after) {
            // Zero lies below every arrival number, so the first entry passes; the strict
            // comparison then catches both a repeat and a step backwards.
            std::uint64_t last = 0;
            for (const auto& r : got) {
                EXPECT_GT(arrival(r->id()), last) << "twice or out of order";
                last = arrival(r->id());
            }
            const auto seen = ids(got);
            for (const auto& id : before) {
                // Entries that came or went during the pass may be in the result or not, so
                // neither case is checked.
                if (after.contains(id)) {
                    EXPECT_TRUE(seen.contains(id)) << id << " stayed but was missed";
                }
            }
        });
}

TEST(LogStoreSelect, PinsAndClearsDuringAPassNeverRepeatAnEntry) {
    LogStore store(3000);
    for (int i = 0; i < 3000; ++i)
        store.add_log(bj::object{{"Plain", "x"}});
    passes_while_writing(
        store, 20,
        [&](int i) {
            const auto [id, _] = store.add_log(bj::object{{"Plain", "y"}});
            // Pinning moves an entry within the store, which could bring it before a running pass
            // a second time.
            if (i % 7 == 0)
                store.toggle_pin(id);
            // First reached at i = 499, after 72 pins (0, 7, ... 497), so the clear leaves pinned
            // entries behind.
            if (i % 500 == 499)
                store.clear_logs_with_mode(KeepPinned::Yes);
        },
        [](const auto&, const std::vector<LogRef>& got, const auto&) {
            // Order isn't checked here, since pins change it.
            EXPECT_EQ(ids(got).size(), got.size()) << "an entry came twice";
        });
}

TEST(LogStoreSelect, ASignatureSparesTheTestOfEntriesThatCannotMatchEvenAfterARemake) {
    const auto json_entry = [](const char* level) {
        return bj::object{
            {"Json", bj::object{{"raw", "r"}, {"value", bj::object{{"level", level}}}}}};
    };
    LogStore store(100);
    for (int i = 0; i < 30; ++i)
        store.add_log(json_entry(i % 3 == 0 ? "error" : "info"));
    const std::uint64_t error = pair_bits("level", "error");
    // If "info" had every bit of "error", the signature could rule out no entry and the counts
    // below would fail.
    ASSERT_NE(error & ~pair_bits("level", "info"), 0u) << "the test needs distinct bits";
    const auto errors = [&] {
        std::size_t tested = 0;
        const auto got = store.select(
            [&](const LogRecord& r) {
                // Counts calls, which shows how many entries got past the signature.
                ++tested;
                return r.json().find(R"("level":"error")") != std::string::npos;
            },
            SelectReads::RecordsAndTexts, error);
        return std::pair{got.size(), tested};
    };
    // Of 0 to 29, ten are multiples of 3; ten tests for ten matches means no "info" entry was
    // tested.
    EXPECT_EQ(errors(), std::pair(std::size_t{10}, std::size_t{10}));

    // A remade value brings its own signature: no entry keeps the old one.
    store.replace_values([&](const bj::value& v) -> std::optional<bj::value> {
        // Swaps the levels, making 20 errors of the former 10. With stale signatures the pass
        // would test the old ten and match none.
        if (v.at("Json").at("value").at("level") == "info")
            return bj::value(json_entry("error"));
        return bj::value(json_entry("info"));
    });
    EXPECT_EQ(errors(), std::pair(std::size_t{20}, std::size_t{20}));
    // A signature of 0 asks for no bits, so nothing is ruled out.
    EXPECT_EQ(store.select([](const LogRecord&) { return true; }, SelectReads::Records, 0).size(),
              30u);
}
