/*
 * Checks a bounded store of log records: ids, trimming by entry count and by bytes, pins, guards,
 * pausing, and the reading of windows and ranges. An add stores a record under a new id and, once
 * a bound is exceeded, runs a trimming pass. That pass also reorders the store into pinned,
 * guarded and regular entries, which is why expected orders below can differ from the order of
 * adding. Small scenarios fix the rules one at a time; then a plain model of the same rules is
 * driven with random operations beside the store and compared after each step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <random>
#include <set>
#include <span>

#include "log_store.hpp"

using namespace tarnwick::log_store;
namespace bj = boost::json;

namespace {

bj::value entry(std::string_view text) {
    return bj::object{{"Plain", text}};
}

std::vector<std::string> ids_of(const LogStore& store) {
    std::vector<std::string> out;
    for (const auto& r : store.snapshot())
        out.push_back(r->id());
    return out;
}

std::vector<std::string> texts_of(const LogStore& store) {
    std::vector<std::string> out;
    for (const auto& r : store.snapshot())
        out.emplace_back(r->value().at("Plain").as_string());
    return out;
}

// The part after the last dash is the store's own counter, so `log-1-12` gives "12". The part
// before it holds a time, which a test cannot predict.
std::string suffix(const std::string& id) {
    return id.substr(id.rfind('-') + 1);
}

// One record of the caller's members, stored as the tab worker stores them.
struct Added {
    // Kept so that the caller can learn the id, which new_record draws before the record is
    // stored.
    LogRef record;
    std::size_t len = 0;  // entries right after the add and its truncation
};
// A const store is enough, as both calls are const members even though one of them adds to the
// store. `members` is the inside of a JSON object, without braces; the id is appended to it.
Added add_members(const LogStore& store, std::string_view members) {
    Added added{store.new_record(members), 0};
    added.len = store.add_records(std::span<const LogRef>(&added.record, 1));
    return added;
}

}  // namespace

TEST(LogStore, IdsCountFromOneAndAreNeverReusedAfterClear) {
    LogStore store(10);
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(store.add_log(entry("x")).first);
    EXPECT_EQ(suffix(ids[0]), "1");
    EXPECT_EQ(suffix(ids[1]), "2");
    EXPECT_EQ(suffix(ids[2]), "3");
    EXPECT_EQ(ids[0].rfind("log-", 0), 0U);
    EXPECT_EQ(store.clear_logs_with_mode(KeepPinned::No), ids);
    // Clearing leaves the counter alone, so the entry after three cleared ones gets 4. Pins
    // outlive their entries, so an id issued twice could pin a new entry by mistake.
    EXPECT_EQ(suffix(store.add_log(entry("y")).first), "4");
}

TEST(LogStore, TruncationKeepsNewestAndReportsEachRemoval) {
    LogStore store(3);
    std::vector<std::string> ids;
    for (int i = 0; i < 6; ++i) {
        auto [id, result] = store.add_log(entry(std::to_string(i)));
        ids.push_back(id);
        // With a limit of 3 the first three adds trim nothing. From then on each add pushes out
        // exactly one entry, the oldest: the add with i = 5 reports ids[2].
        if (i < 3) {
            EXPECT_FALSE(result.truncated);
        } else {
            EXPECT_TRUE(result.truncated);
            EXPECT_EQ(result.removed_ids, std::vector<std::string>{ids[i - 3]});
        }
    }
    EXPECT_EQ(texts_of(store), (std::vector<std::string>{"3", "4", "5"}));
}

TEST(LogStore, PinnedEntryMovesToTheFront) {
    LogStore store(3);
    store.add_log(entry("A"));
    store.add_log(entry("B"));
    const auto c = store.add_log(entry("C")).first;
    // Pinning alone moves nothing; the next pass does. D makes four entries for a limit of 3: C is
    // kept and put first, which leaves an allowance of 2 for A, B and D, so A goes.
    EXPECT_TRUE(store.toggle_pin(c));
    store.add_log(entry("D"));
    EXPECT_EQ(texts_of(store), (std::vector<std::string>{"C", "B", "D"}));
    const auto all = store.entries();
    EXPECT_TRUE(all[0].pinned);
    EXPECT_FALSE(all[1].pinned);
}

TEST(LogStore, AllowanceZeroRemovesTheNewEntryAtOnce) {
    LogStore store(2);
    store.toggle_pin(store.add_log(entry("A")).first);
    store.toggle_pin(store.add_log(entry("B")).first);
    // Two pins fill the limit of 2, so the allowance for regular entries is 2 - 2 = 0 and C is
    // removed by its own add. A returned id is therefore no proof that the entry is still stored;
    // the caller has to look at removed_ids.
    auto [id, result] = store.add_log(entry("C"));
    EXPECT_TRUE(result.truncated);
    EXPECT_EQ(result.removed_ids, std::vector<std::string>{id});
    EXPECT_EQ(texts_of(store), (std::vector<std::string>{"A", "B"}));
}

TEST(LogStore, PassOverLimitWithNothingRemovableStillReportsTruncated) {
    LogStore store(1);
    store.toggle_pin(store.add_log(entry("A")).first);
    const auto b = store.add_log(entry("B")).first;  // removed: allowance 0
    store.set_guard_ids({});
    // The pause lets C get in and be pinned before a pass can remove it, as happened to B. Ending
    // it then finds two pinned entries over a limit of 1 and nothing that may go.
    store.set_paused(true);
    const auto c = store.add_log(entry("C")).first;
    store.toggle_pin(c);
    store.set_paused(false);
    auto result = store.truncate_logs();
    // `truncated` says that a pass ran, not that it removed anything.
    EXPECT_TRUE(result.truncated);
    EXPECT_TRUE(result.removed_ids.empty());
    EXPECT_EQ(store.len(), 2U);
    (void)b;
}

TEST(LogStore, PauseDefersTruncationUntilItEnds) {
    LogStore store(2);
    store.set_paused(true);
    std::vector<std::string> ids;
    for (int i = 0; i < 5; ++i) {
        auto [id, result] = store.add_log(entry(std::to_string(i)));
        EXPECT_FALSE(result.truncated);
        ids.push_back(id);
    }
    EXPECT_EQ(store.len(), 5U);
    // The deferred pass runs inside this call; no further add is needed to bring the store back to
    // its limit.
    store.set_paused(false);
    EXPECT_EQ(texts_of(store), (std::vector<std::string>{"3", "4"}));
}

TEST(LogStore, UnpausingAStoreThatWasNotPausedRunsNoPass) {
    LogStore store(1);
    store.set_paused(true);
    store.add_log(entry("A"));
    store.add_log(entry("B"));
    // Ending the pause on a store whose pause already ended changes nothing.
    store.set_paused(false);
    EXPECT_EQ(store.len(), 1U);
    // The higher limit keeps later passes from trimming: B is left over from the first half, and C
    // and D make three.
    store.set_limit(5);
    store.set_paused(true);
    store.add_log(entry("C"));
    store.add_log(entry("D"));
    store.set_paused(false);
    store.set_paused(false);
    EXPECT_EQ(store.len(), 3U);
}

TEST(LogStore, GuardsAreSparedAtTheEndOfAPause) {
    LogStore store(2);
    std::vector<std::string> ids;
    store.set_paused(true);
    for (int i = 0; i < 5; ++i)
        ids.push_back(store.add_log(entry(std::to_string(i))).first);
    store.set_guard_ids({ids[0], ids[1]});
    store.set_paused(false);
    // Allowance 0: the two guarded entries stay, every regular one goes.
    EXPECT_EQ(texts_of(store), (std::vector<std::string>{"0", "1"}));
}

TEST(LogStore, LimitZeroRemovesAllButPinnedAndGuarded) {
    LogStore store(10);
    std::vector<std::string> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(store.add_log(entry(std::to_string(i))).first);
    store.toggle_pin(ids[3]);
    store.set_guard_ids({ids[1]});
    // Pins and guards may exceed the limit, so even 0 leaves two entries. set_limit trims at once
    // and returns the removed ids, oldest first. The pinned 3 then stands before the guarded 1,
    // although it was added later.
    const auto removed = store.set_limit(0);
    EXPECT_EQ(removed, (std::vector<std::string>{ids[0], ids[2], ids[4]}));
    EXPECT_EQ(texts_of(store), (std::vector<std::string>{"3", "1"}));
    EXPECT_EQ(store.current_limit(), 0U);
}

TEST(LogStore, ClearModes) {
    LogStore store(10);
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(store.add_log(entry(std::to_string(i))).first);
    // In this mode the returned list is empty even though entries were removed; the other mode
    // returns the ids that went. A caller that mirrors removals cannot treat an empty list as
    // "nothing changed".
    EXPECT_TRUE(store.clear_logs_with_mode(KeepPinned::Yes).empty());
    EXPECT_EQ(store.len(), 0U);

    for (int i = 0; i < 3; ++i)
        ids.push_back(store.add_log(entry(std::to_string(i))).first);
    store.toggle_pin(ids[4]);
    EXPECT_TRUE(store.clear_logs_with_mode(KeepPinned::Yes).empty());
    EXPECT_EQ(ids_of(store), std::vector<std::string>{ids[4]});

    store.add_log(entry("z"));
    const auto all = ids_of(store);
    EXPECT_EQ(store.clear_logs_with_mode(KeepPinned::No), all);
    // The pin of a cleared entry stays in the set, since clearing entries and clearing pins are
    // separate steps.
    EXPECT_EQ(store.get_pinned_ids(), std::unordered_set<std::string>{ids[4]});
}

TEST(LogStore, TogglePin) {
    LogStore store(10);
    const auto a = store.add_log(entry("A")).first;
    EXPECT_TRUE(store.toggle_pin(a));
    EXPECT_FALSE(store.toggle_pin(a));
    // The pin set is not checked against the entries, so an id the store did not issue can be
    // pinned too. The result is the new state of the pin, not whether an entry was found.
    EXPECT_TRUE(store.toggle_pin("log-unknown"));
    EXPECT_EQ(store.get_pinned_ids(), std::unordered_set<std::string>{"log-unknown"});
    store.toggle_pin(a);
    store.clear_all_pins();
    EXPECT_TRUE(store.get_pinned_ids().empty());
    EXPECT_FALSE(store.entries()[0].pinned);
}

TEST(LogStore, WindowTable) {
    LogStore store(100);
    std::vector<std::string> ids;
    for (int i = 0; i < 10; ++i)
        ids.push_back(store.add_log(entry("e" + std::to_string(i))).first);
    struct Case {
        const char* label;
        // An index into `ids`, with -1 standing for an id that the store does not hold.
        std::optional<int> anchor;
        WindowDirection direction;
        std::uint64_t limit;
        std::vector<int> expected;
        bool before;
        bool after;
    };
    using D = WindowDirection;
    // Before and After leave out the anchor: around 5 with limit 3 they give 2, 3, 4 and 6, 7, 8.
    // For After, has_more_before is judged from the anchor, so it is false at anchor 0 although
    // entry 0 is not in the result. The UINT64_MAX rows would catch an end computed as position
    // plus limit that wraps round to a small number.
    const Case cases[] = {
        {"latest", std::nullopt, D::Latest, 3, {7, 8, 9}, true, false},
        {"latest ignores anchor", 2, D::Latest, 3, {7, 8, 9}, true, false},
        {"before middle", 5, D::Before, 3, {2, 3, 4}, true, true},
        {"before reaching the front", 3, D::Before, 3, {0, 1, 2}, false, true},
        {"before first is empty", 0, D::Before, 3, {}, false, true},
        {"after middle", 5, D::After, 3, {6, 7, 8}, true, true},
        {"after last is empty", 9, D::After, 3, {}, true, false},
        {"after first", 0, D::After, 3, {1, 2, 3}, false, true},
        {"after reaching the end", 6, D::After, 3, {7, 8, 9}, true, false},
        {"limit zero counts as one", std::nullopt, D::Latest, 0, {9}, true, false},
        {"unknown anchor gives latest", -1, D::Before, 3, {7, 8, 9}, true, false},
        {"huge limit after", 0, D::After, UINT64_MAX, {1, 2, 3, 4, 5, 6, 7, 8, 9}, false, false},
        {"huge limit latest",
         std::nullopt,
         D::Latest,
         UINT64_MAX,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         false,
         false},
    };
    for (const auto& c : cases) {
        std::optional<std::string> anchor;
        if (c.anchor)
            anchor = *c.anchor < 0 ? std::string("log-nope") : ids[*c.anchor];
        const auto w = store.get_window(anchor, c.direction, c.limit);
        std::vector<std::string> expected;
        for (int i : c.expected)
            expected.push_back(ids[i]);
        std::vector<std::string> got;
        for (const auto& r : w.logs)
            got.push_back(r->id());
        EXPECT_EQ(got, expected) << c.label;
        EXPECT_EQ(w.has_more_before, c.before) << c.label;
        EXPECT_EQ(w.has_more_after, c.after) << c.label;
        EXPECT_EQ(w.total, 10U) << c.label;
        EXPECT_EQ(w.first_id, expected.empty() ? std::nullopt : std::optional(expected.front()))
            << c.label;
        EXPECT_EQ(w.last_id, expected.empty() ? std::nullopt : std::optional(expected.back()))
            << c.label;
    }
}

TEST(LogStore, EmptyWindowJson) {
    LogStore store(5);
    EXPECT_EQ(store.get_window(std::nullopt, WindowDirection::Latest, 5).to_json_text(),
              R"({"logs":[],"has_more_before":false,"has_more_after":false,"total":0,)"
              R"("first_id":null,"last_id":null})");
}

TEST(LogStore, WindowTextIsValuesWithIdsSorted) {
    LogStore store(5);
    // The store's id replaces the "old" that the caller supplied. In the text the keys are sorted
    // by character code, `P` before `_` before `i`.
    const auto a =
        store.add_log(bj::object{{"Plain", "x"}, {"id", "old"}, {"_received_at", "t"}}).first;
    // An array cannot take an id member, so the window text wraps it in an object with `id` and
    // `value`, while get_all_logs returns it bare.
    const auto b = store.add_log(bj::array{1, 2}).first;
    const auto text = store.get_window(std::nullopt, WindowDirection::Latest, 5).to_json_text();
    EXPECT_EQ(text, R"({"logs":[{"Plain":"x","_received_at":"t","id":")" + a + R"("},{"id":")" + b +
                        R"(","value":[1,2]}],"has_more_before":false,)"
                        R"("has_more_after":false,"total":2,"first_id":")" +
                        a + R"(","last_id":")" + b + R"("})");
    const auto all = store.get_all_logs();
    EXPECT_EQ(all[0].at("id").as_string(), a);
    EXPECT_EQ(all[1], (bj::array{1, 2}));  // not an object: unchanged, no id
}

TEST(LogStore, FilterRunsOnValuesInPlace) {
    LogStore store(10);
    for (int i = 0; i < 6; ++i)
        store.add_log(bj::object{{"Plain", std::to_string(i % 3)}});
    // i % 3 is 1 for entries 1 and 4, which gives two hits.
    const auto hits =
        store.filter([](const bj::value& v) { return v.at("Plain").as_string() == "1"; });
    ASSERT_EQ(hits.size(), 2U);
    // The window is laid over the hits and not over the store: total is 2 rather than 6, and a
    // limit of 1 gives the later hit with one more before it.
    const auto w = window_from_refs(hits, std::nullopt, WindowDirection::Latest, 1);
    EXPECT_EQ(w.total, 2U);
    ASSERT_EQ(w.logs.size(), 1U);
    EXPECT_EQ(w.logs[0], hits[1]);
    EXPECT_TRUE(w.has_more_before);
}

// ---------------------------------------------------------------------------
// The incremental truncation against the three-run rule done literally.

namespace {

// A slow, direct statement of the trimming and window rules that works on ids alone. The order of
// `ids` has to equal the store's order after each operation. Pins and guards are kept apart from
// the entries, so they may name ids that are no longer stored.
struct Reference {
    std::vector<std::string> ids;
    std::set<std::string> pinned;
    std::set<std::string> guards;
    std::uint64_t limit = 0;
    std::uint64_t budget = kMaxStoredBytes;
    bool paused = false;

    // What an entry {"Plain":"x"} takes in its store, whatever its id.
    static std::uint64_t bytes_of(const std::string&) {
        static const std::uint64_t size =
            LogStore::make_record("log-1-1", bj::object{{"Plain", "x"}})->size();
        return size;
    }
    std::uint64_t bytes() const {
        std::uint64_t total = 0;
        for (const auto& id : ids)
            total += bytes_of(id);
        return total;
    }

    TruncateResult truncate() {
        // A pause suspends the count limit but not the byte budget. If neither is exceeded nothing
        // happens, not even the reordering into groups.
        const bool by_count = !paused && ids.size() > limit;
        std::uint64_t total = bytes();
        if (!by_count && total <= budget)
            return {};
        // A single walk keeps the order within the three groups. The pin is asked for first, so an
        // id that is both pinned and guarded counts as pinned.
        std::vector<std::string> p, g, r;
        for (auto& id : ids) {
            if (pinned.contains(id))
                p.push_back(id);
            else if (guards.contains(id))
                g.push_back(id);
            else
                r.push_back(id);
        }
        // Regular entries get what pins and guards leave of the limit: 5 with 2 pinned and 1
        // guarded allows 2. Comparing before subtracting keeps the unsigned result from wrapping
        // when the kept ones exceed the limit. While paused the allowance is the number of regular
        // entries, so the count removes none and only the budget can.
        const std::uint64_t kept = p.size() + g.size();
        const std::uint64_t allowance = paused ? r.size() : limit > kept ? limit - kept : 0;
        TruncateResult out{true, {}};
        // With 4 regular entries and an allowance of 2 the first 2 go. Their bytes are taken off
        // the total before the budget is looked at, so the budget loop drops more only if the rest
        // is still too large.
        std::size_t drop = r.size() > allowance ? r.size() - allowance : 0;
        for (std::size_t i = 0; i < drop; ++i)
            total -= bytes_of(r[i]);
        // Past the byte budget the oldest regular entries go too.
        while (drop < r.size() && total > budget)
            total -= bytes_of(r[drop++]);
        // The first `drop` regular entries are the removed ones, oldest first; the store is then
        // joined again as pinned, guarded and the surviving regular entries.
        out.removed_ids.assign(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(drop));
        ids = p;
        ids.insert(ids.end(), g.begin(), g.end());
        ids.insert(ids.end(), r.begin() + static_cast<std::ptrdiff_t>(drop), r.end());
        return out;
    }

    /// The window rules by a search from the front, as ids and flags.
    std::string window(const std::string& anchor, WindowDirection d, std::uint64_t size) const {
        const std::size_t n = ids.size();
        // A size of 0 counts as 1. The values set below describe the latest window, which stays in
        // force when the anchor is not found.
        const std::uint64_t l = std::max<std::uint64_t>(size, 1);
        const auto at = std::find(ids.begin(), ids.end(), anchor);
        std::size_t begin = l >= n ? 0 : n - l, end = n;
        bool before = n > l, after = false;
        if (n == 0) {
            before = false;
        } else if (at != ids.end() && d != WindowDirection::Latest) {
            const auto i = static_cast<std::size_t>(at - ids.begin());
            if (d == WindowDirection::Before) {
                // With n = 10, i = 5 and l = 3 the window is 2 to 4, and both flags are set as 5 >
                // 3 and 5 < 9.
                begin = l >= i ? 0 : i - l;
                end = i;
                before = i > l;
                after = i < n - 1;
            } else {
                // For the same numbers the window is 6 to 8, and 10 > 5 + 1 + 3 says that one more
                // entry follows. The sum cannot wrap here, as the random test asks for sizes of 4
                // at most.
                begin = i + 1;
                end = std::min<std::size_t>(n, i + 1 + l);
                before = i > 0;
                after = n > i + 1 + l;
            }
        }
        std::string out = std::to_string(before) + std::to_string(after);
        for (std::size_t i = begin; i < end; ++i)
            out += " " + ids[i];
        return out;
    }
};

// Writes the same text form as Reference::window, two flag digits and then the ids, so one string
// comparison covers flags, content and order.
std::string window_of(const LogStore& store, const std::string& anchor, WindowDirection d,
                      std::uint64_t limit) {
    const auto w = store.get_window(anchor, d, limit);
    std::string out = std::to_string(w.has_more_before) + std::to_string(w.has_more_after);
    for (const auto& r : w.logs)
        out += " " + r->id();
    return out;
}

}  // namespace

TEST(LogStore, IncrementalTruncationMatchesTheLiteralRule) {
    // A fixed seed makes a failure repeat on the same standard library; another library may draw
    // other values, since the standard does not fix how the distribution computes them.
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        // Gives 0 to n - 1. With n = 0 the upper bound would wrap to the largest value, hence the
        // checks that `ever` is not empty before an id is picked from it.
        auto pick = [&](std::size_t n) {
            return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
        };
        const std::uint64_t limit = 1 + pick(12);
        // Every third run also has a byte budget of a few entries.
        const std::uint64_t budget = seed % 3 == 0 ? 42 * (1 + pick(10)) : kMaxStoredBytes;
        LogStore store(limit, budget);
        Reference ref;
        ref.limit = limit;
        ref.budget = budget;
        std::vector<std::string> ever;  // every id ever issued, for pins of gone entries
        for (int step = 0; step < 600; ++step) {
            // The ranges below set the mix: 30 of 100 operations are plain adds and another 30 add
            // by text, singly or in batches, so the store keeps running into its bounds. While no
            // id has been issued, a pin operation falls through to the guard branch.
            const std::size_t op = pick(100);
            if (op < 30) {
                auto [id, got] = store.add_log(entry("x"));
                ever.push_back(id);
                ref.ids.push_back(id);
                auto want = ref.truncate();
                ASSERT_EQ(got.truncated, want.truncated) << "seed " << seed << " step " << step;
                ASSERT_EQ(got.removed_ids, want.removed_ids) << "seed " << seed << " step " << step;
            } else if (op < 48) {
                // The writer's own text: the same rule, in one critical section.
                const auto added = add_members(store, R"("Plain":"x")");
                ever.push_back(added.record->id());
                ref.ids.push_back(added.record->id());
                ref.truncate();
                ASSERT_EQ(added.len, ref.ids.size()) << "seed " << seed << " step " << step;
            } else if (op < 60) {
                // Several records stored at once leave what adding each would.
                std::vector<LogRef> batch;
                // The model trims after each of the 1 to 6 records, while the store gets them in
                // one call. With a small limit a record can be pushed out by a later one of its
                // own batch, and the result must still agree.
                for (std::size_t n = 1 + pick(6); n > 0; --n) {
                    batch.push_back(store.new_record(R"("Plain":"x")"));
                    ever.push_back(batch.back()->id());
                    ref.ids.push_back(batch.back()->id());
                    ref.truncate();
                }
                ASSERT_EQ(store.add_records(batch), ref.ids.size())
                    << "seed " << seed << " step " << step;
            } else if (op < 72 && !ever.empty()) {
                // Ids of entries long gone are picked as well, since toggling their pins must work
                // without disturbing the stored ones.
                const auto& id = ever[pick(ever.size())];
                const bool now = store.toggle_pin(id);
                const bool want = !ref.pinned.contains(id);
                if (want)
                    ref.pinned.insert(id);
                else
                    ref.pinned.erase(id);
                ASSERT_EQ(now, want);
            } else if (op < 82) {
                std::unordered_set<std::string> g;
                std::set<std::string> gs;
                const std::size_t n = pick(4);
                for (std::size_t i = 0; i < n && !ever.empty(); ++i) {
                    // Picks among the 20 newest ids: with 50 issued, index 49 minus 0 to 19.
                    // Guards on these have a better chance of meeting an entry that is still
                    // stored.
                    const auto& id =
                        ever[ever.size() - 1 - pick(std::min<std::size_t>(ever.size(), 20))];
                    g.insert(id);
                    gs.insert(id);
                }
                // Now and then resend the same guards, as the front end does.
                if (pick(3) == 0) {
                    g = std::unordered_set<std::string>(ref.guards.begin(), ref.guards.end());
                    gs = ref.guards;
                }
                store.set_guard_ids(g);
                ref.guards = gs;
            } else if (op < 88) {
                const bool paused = pick(2) == 0;
                store.set_paused(paused);
                // Only the change from paused to running starts a pass, so the old state has to be
                // read before it is overwritten.
                const bool was = ref.paused;
                ref.paused = paused;
                if (was && !paused)
                    ref.truncate();
            } else if (op < 93) {
                const std::uint64_t l = pick(14);
                auto got = store.set_limit(l);
                ref.limit = l;
                ASSERT_EQ(got, ref.truncate().removed_ids);
            } else if (op < 95) {
                // The model runs no pass here, so the entries must keep their places too; unpinned
                // ones fall back among the regular entries at the next pass that runs.
                store.clear_all_pins();
                ref.pinned.clear();
            } else if (op < 97) {
                store.clear_logs_with_mode(KeepPinned::Yes);
                // Guards give no protection from a clear; an entry that is guarded but not pinned
                // is erased.
                std::erase_if(ref.ids,
                              [&](const std::string& id) { return !ref.pinned.contains(id); });
            } else {
                auto got = store.truncate_logs();
                auto want = ref.truncate();
                ASSERT_EQ(got.truncated, want.truncated);
                ASSERT_EQ(got.removed_ids, want.removed_ids);
            }
            // Comparing after each operation names the first step at which store and model part.
            // At the end of the run alone, a later trim could have hidden the difference.
            ASSERT_EQ(ids_of(store), ref.ids)
                << "seed " << seed << " step " << step << " op " << op;
            ASSERT_EQ(store.stored_bytes(), ref.bytes()) << "seed " << seed << " step " << step;
            // Anchors are found wherever pins, guards and passes put them;
            // ids that are gone or never were give the latest window.
            if (!ever.empty()) {
                const std::string anchor = pick(8) == 0 ? "log-1-" + std::to_string(ever.size() + 5)
                                                        : ever[pick(ever.size())];
                // Relies on WindowDirection giving its three directions the values 0, 1 and 2.
                const auto d = static_cast<WindowDirection>(pick(3));
                const std::uint64_t l = pick(5);
                ASSERT_EQ(window_of(store, anchor, d, l), ref.window(anchor, d, l))
                    << "seed " << seed << " step " << step << " anchor " << anchor;
            }
        }
    }
}

TEST(LogStore, TheByteBudgetDropsTheOldestRegularEntriesAsTheEntryLimitDoes) {
    const std::string text(100, 't');
    const std::uint64_t size = LogStore::make_record("log-1-1", entry(text))->size();
    struct Case {
        const char* label;
        bool pin_first;
        bool guard_second;
        bool paused;
        std::vector<int> kept;  // of entries 0..5, in store order
    };
    const Case cases[] = {
        {"newest that fit", false, false, false, {3, 4, 5}},
        {"a pinned entry stays and counts", true, false, false, {0, 4, 5}},
        {"a guarded entry stays and counts", false, true, false, {1, 4, 5}},
        {"pinned and guarded first", true, true, false, {0, 1, 5}},
        {"also while paused", false, false, true, {3, 4, 5}},
    };
    for (const Case& c : cases) {
        // Room for three entries, however many entries the limit allows.
        const std::uint64_t budget = 3 * size + 1;
        LogStore store(1000, budget);
        std::vector<std::string> ids;
        for (int i = 0; i < 6; ++i) {
            ids.push_back(store.add_log(entry(text)).first);
            // Pin and guard are set right after their entry is added, since the fourth add starts
            // the trimming and would take entry 0 first. A pinned entry uses up one of the three
            // places, so beside entry 0 only 4 and 5 are left.
            if (i == 0 && c.pin_first)
                store.toggle_pin(ids[0]);
            if (i == 1 && c.guard_second)
                store.set_guard_ids({ids[1]});
            if (i == 1)
                store.set_paused(c.paused);
        }
        std::vector<std::string> want;
        for (int k : c.kept)
            want.push_back(ids[static_cast<std::size_t>(k)]);
        EXPECT_EQ(ids_of(store), want) << c.label;
        EXPECT_LE(store.stored_bytes(), budget) << c.label;
    }
}

TEST(LogStore, AStoreFedTwoThousandLinesOfOneMebibyteStaysUnderItsByteBudget) {
    // The default entry limit would allow ten gigabytes of such lines.
    LogStore store(10000);
    // The key with its quotes, the colon and the opening quote take 9 characters and the closing
    // quote 1, so the member text has 1048576 - 11 + 10 = 1048575 bytes, one short of a mebibyte.
    const std::string members = R"("Plain":")" + std::string((1 << 20) - 11, 'm') + "\"";
    LogRef newest;
    for (int i = 0; i < 2000; ++i) {
        newest = store.new_record(members);
        // Declared inside the loop, so that any references the call puts into it are released
        // before the next line is added.
        std::vector<LogRef> retired;
        store.add_records(std::span<const LogRef>(&newest, 1), &retired);
        ASSERT_LE(store.stored_bytes(), kMaxStoredBytes) << i;
    }
    EXPECT_EQ(store.snapshot().back(), newest);
    // The division rounds down to whole records. Being under the budget is not enough: the store
    // must also hold as many lines as fit, so trimming too much fails here.
    EXPECT_EQ(store.len(), kMaxStoredBytes / newest->size());
}

TEST(LogStore, RecordsStoredOutOfTheirIdOrderAreStillFoundByAnchor) {
    LogStore store(100);
    const auto first = store.add_log(entry("a")).first;
    // Drawn in one order, stored in the other, as two adders may.
    const LogRef earlier = store.new_record(R"("Plain":"b")");
    const LogRef later = store.new_record(R"("Plain":"c")");
    store.add_records(std::span<const LogRef>(&later, 1));
    store.add_records(std::span<const LogRef>(&earlier, 1));
    const auto last = store.add_log(entry("d")).first;
    const auto ids = ids_of(store);
    ASSERT_EQ(ids.size(), 4u);
    // By their counters the entries stand as 1, 3, 2, 4, so a lookup that trusted the counters to
    // rise could miss one. A missed anchor would fall back to the latest window with all four
    // entries, and so the counts, i before and 3 - i after, show that each one was found.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const auto before = store.get_window(ids[i], WindowDirection::Before, 10);
        EXPECT_EQ(before.logs.size(), i) << ids[i];
        const auto after = store.get_window(ids[i], WindowDirection::After, 10);
        EXPECT_EQ(after.logs.size(), ids.size() - 1 - i) << ids[i];
    }
    EXPECT_EQ(ids.front(), first);
    EXPECT_EQ(ids.back(), last);
    // `first` itself is left out and `last` is included, which makes three of the four entries.
    const auto range = store.get_range(first, last, std::nullopt);
    EXPECT_EQ(range.logs.size(), 3u);
    EXPECT_EQ(store.id_before(last), ids[2]);
    EXPECT_TRUE(store.toggle_pin(earlier->id()));
    EXPECT_TRUE(
        store.entries()[std::find(ids.begin(), ids.end(), earlier->id()) - ids.begin()].pinned);
}

TEST(LogStore, MembersWrittenByTheCallerGiveTheSameRecordAsAValue) {
    LogStore by_value(10);
    LogStore by_text(10);
    const auto [id, result] = by_value.add_log(
        bj::parse(R"({"Plain":"a \"b\"","_received_at":"2024-01-01T10:00:00+00:00"})"));
    const auto added =
        add_members(by_text, R"("Plain":"a \"b\"","_received_at":"2024-01-01T10:00:00+00:00")");
    EXPECT_EQ(added.len, 1U);
    // Both stores are new, so both hand out counter 1. The time parts may differ but have the same
    // length, which the size comparison below relies on.
    EXPECT_EQ(suffix(added.record->id()), suffix(id));
    const auto a = by_value.snapshot().at(0);
    const auto b = by_text.snapshot().at(0);
    // Same text but for the time in the id.
    EXPECT_EQ(b->json(), R"({"Plain":"a \"b\"","_received_at":"2024-01-01T10:00:00+00:00","id":")" +
                             b->id() + R"("})");
    EXPECT_EQ(a->json().size(), b->json().size());
    EXPECT_EQ(b->value().at("Plain"), "a \"b\"");
    EXPECT_EQ(b->value().at("id").as_string(), b->id());

    LogStore empty(1);
    const auto bare = add_members(empty, "");
    EXPECT_EQ(bare.record->json(), R"({"id":")" + bare.record->id() + R"("})");
}

TEST(LogStore, MembersAddedWhilePausedWaitForThePauseToEnd) {
    LogStore store(2);
    store.set_paused(true);
    // The reported length is taken after trimming, and with trimming on hold it climbs to 5, past
    // the limit of 2.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(add_members(store, R"("Plain":"x")").len, static_cast<std::size_t>(i + 1));
    store.set_paused(false);
    EXPECT_EQ(store.len(), 2U);
    EXPECT_EQ(add_members(store, R"("Plain":"x")").len, 2U);
}

TEST(LogStore, ValuesReadBackOutliveTheScratchArena) {
    // The limit equals the number of entries, so nothing is trimmed and position i still holds
    // text i in the final comparison.
    LogStore store(5000);
    for (int i = 0; i < 5000; ++i)
        store.add_log(
            bj::object{{"Plain", "a long enough text to live on the heap " + std::to_string(i)}});
    const auto all = store.get_all_logs();
    // Reading other entries reuses the arena; the copies must not change.
    (void)store.filter([](const bj::value&) { return false; });
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(all[static_cast<std::size_t>(i)].at("Plain").as_string(),
                  "a long enough text to live on the heap " + std::to_string(i));
}

TEST(LogStore, RangesByIdWithLimit) {
    LogStore store(10);
    std::vector<std::string> id;
    for (int i = 1; i <= 5; ++i)
        id.push_back(store.add_log(entry("L" + std::to_string(i))).first);
    using Opt = std::optional<std::string>;
    using Limit = std::optional<std::uint64_t>;
    struct Case {
        const char* label;
        Opt from, to;
        Limit limit;
        const char* texts;
        bool has_more;
    };
    // A range runs from just after `from` up to and including `to`. An unknown `from` gives
    // nothing, while a `to` that is unknown or not after `from` is ignored: from L4 to L2 gives
    // L5. has_more looks at the range and not at the store, so `to` at L3 with limit 3 is complete
    // although L4 and L5 follow.
    const Case cases[] = {
        {"everything", {}, {}, {}, "L1 L2 L3 L4 L5 ", false},
        {"after from", id[1], {}, {}, "L3 L4 L5 ", false},
        {"up to to", {}, id[3], {}, "L1 L2 L3 L4 ", false},
        {"from and to", id[1], id[3], {}, "L3 L4 ", false},
        {"to before from", id[3], id[1], {}, "L5 ", false},
        {"to equals from", id[2], id[2], {}, "L4 L5 ", false},
        {"from the newest", id[4], {}, {}, "", false},
        {"unknown from", Opt("nope"), {}, {}, "", false},
        {"unknown to", id[2], Opt("nope"), {}, "L4 L5 ", false},
        {"limit cuts", id[1], {}, Limit(2), "L3 L4 ", true},
        {"limit fits", id[1], {}, Limit(3), "L3 L4 L5 ", false},
        {"limit zero", {}, {}, Limit(0), "", true},
        {"limit zero on nothing", id[4], {}, Limit(0), "", false},
        {"to within limit", {}, id[1], Limit(3), "L1 L2 ", false},
        {"to at the limit", {}, id[2], Limit(3), "L1 L2 L3 ", false},
        {"to beyond limit", {}, id[3], Limit(2), "L1 L2 ", true},
        {"huge limit", {}, {}, Limit(UINT64_MAX), "L1 L2 L3 L4 L5 ", false},
    };
    for (const auto& c : cases) {
        const LogRange r = store.get_range(c.from, c.to, c.limit);
        std::string texts;
        for (const auto& log : r.logs)
            texts += std::string(log->value().at("Plain").as_string()) + " ";
        EXPECT_EQ(texts, c.texts) << c.label;
        EXPECT_EQ(r.has_more, c.has_more) << c.label;
        // The total is the size of the whole store, whatever the range selects.
        EXPECT_EQ(r.total, 5u) << c.label;
    }
    EXPECT_EQ(store.id_before(id[2]), id[1]);
    EXPECT_EQ(store.id_before(id[0]), std::nullopt);
    // An unknown id is treated as if it came after the newest entry, so the last id is returned;
    // an empty store has none to give.
    EXPECT_EQ(store.id_before("nope"), id[4]);
    EXPECT_EQ(LogStore(3).id_before("nope"), std::nullopt);
    EXPECT_EQ(LogStore(3).get_range({}, {}, {}).total, 0u);
}
