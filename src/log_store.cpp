#include "log_store.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/json/monotonic_resource.hpp>
#include <charconv>
#include <chrono>
#include <deque>
#include <limits>
#include <mutex>
#include <shared_mutex>

#include "log_store_window_text.hpp"
#include "member_signature.hpp"
#include "util/parallel_scan.hpp"
#include "util/shared_mutex.hpp"
#include "util/utf8.hpp"
#include "util/value_reader.hpp"

namespace tarnwick::log_store {

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t sum = a + b;
    return sum < a ? UINT64_MAX : sum;
}

std::optional<std::string_view> string_member(const boost::json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    if (v && v->is_string())
        return std::string_view(v->get_string());
    return std::nullopt;
}

std::optional<std::string_view> nested_raw(const boost::json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    if (!v || !v->is_object())
        return std::nullopt;
    return string_member(v->get_object(), "raw");
}

}  // namespace

// ---------------------------------------------------------------------------
// Records outside stores

namespace {

// The counter and milliseconds of an id a store makes ("log-" ms "-"
// counter, both written as `std::to_chars` writes them); nothing for any
// other id.
std::optional<std::pair<std::int64_t, std::uint64_t>> store_id_parts(std::string_view id) {
    if (!id.starts_with("log-"))
        return std::nullopt;
    const std::size_t dash = id.find('-', 4);
    if (dash == std::string_view::npos)
        return std::nullopt;
    std::int64_t ms = 0;
    std::uint64_t n = 0;
    const char* ms_end = id.data() + dash;
    const char* end = id.data() + id.size();
    const auto a = std::from_chars(id.data() + 4, ms_end, ms);
    const auto b = std::from_chars(ms_end + 1, end, n);
    if (a.ec != std::errc() || a.ptr != ms_end || b.ec != std::errc() || b.ptr != end)
        return std::nullopt;
    char again[48];
    const char* again_end = std::to_chars(again, again + 24, ms).ptr;
    if (std::string_view(again, static_cast<std::size_t>(again_end - again)) !=
        id.substr(4, dash - 4))
        return std::nullopt;
    again_end = std::to_chars(again, again + 24, n).ptr;
    if (n == 0 ||
        std::string_view(again, static_cast<std::size_t>(again_end - again)) != id.substr(dash + 1))
        return std::nullopt;
    return std::pair{ms, n};
}

// Records built outside stores share blocks of their own.
struct LooseRecords {
    std::mutex mutex;
    BlockSource blocks;
    RecordWriter writer{blocks};
};

LooseRecords& loose_records() {
    static LooseRecords* loose = new LooseRecords;  // never destroyed: handles may outlive main
    return *loose;
}

}  // namespace

LogRef LogStore::make_record(std::string_view id, const boost::json::value& value) {
    RecordParts parts = parts_of(value);
    std::int64_t ms = 0;
    std::uint64_t counter = 0;
    if (const auto made = store_id_parts(id))
        std::tie(ms, counter) = *made;
    else
        parts.own_id = id;
    LooseRecords& loose = loose_records();
    std::lock_guard lock(loose.mutex);
    return loose.writer.write(parts, ms, counter);
}

boost::json::value value_with_id(const StoredLogEntry& entry) {
    if (entry.data.is_object()) {
        boost::json::value v = entry.data;
        v.get_object()["id"] = entry.id;
        return v;
    }
    boost::json::object o;
    o["id"] = entry.id;
    o["value"] = entry.data;
    return o;
}

// ---------------------------------------------------------------------------
// Windows

void WindowedLogs::write(json::Writer& w) const {
    w.begin_object();
    w.key("logs");
    w.begin_array();
    for (const auto& log : logs)
        log->write_json(w.raw_place());
    w.end_array();
    w.key("has_more_before");
    w.boolean(has_more_before);
    w.key("has_more_after");
    w.boolean(has_more_after);
    w.key("total");
    w.uint64(total);
    w.key("first_id");
    if (first_id)
        w.string(*first_id);
    else
        w.null();
    w.key("last_id");
    if (last_id)
        w.string(*last_id);
    else
        w.null();
    w.end_object();
}

std::string WindowedLogs::to_json_text() const {
    std::vector<std::string> parts = window_text_parts(*this);
    if (parts.size() == 1)
        return std::move(parts.front());
    std::size_t size = 0;
    for (const auto& part : parts)
        size += part.size();
    std::string out;
    out.reserve(size);
    for (const auto& part : parts)
        out.append(part);
    return out;
}

namespace {

struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool more_before = false;
    bool more_after = false;
};

/// The window rules, on positions only. `find` gives the anchor's position.
template <class Find>
Span window_span(std::size_t n, const std::optional<std::string>& anchor, WindowDirection direction,
                 std::uint64_t limit, Find&& find) {
    Span s;
    if (n == 0)
        return s;
    const std::uint64_t l = limit == 0 ? 1 : limit;
    std::optional<std::size_t> at;
    if (anchor && direction != WindowDirection::Latest)
        at = find(*anchor);
    if (!at) {
        s.end = n;
        s.begin = l >= n ? 0 : n - static_cast<std::size_t>(l);
        s.more_before = n > l;
        return s;
    }
    const std::size_t i = *at;
    if (direction == WindowDirection::Before) {
        s.begin = l >= i ? 0 : i - static_cast<std::size_t>(l);
        s.end = i;
        s.more_before = i > l;
        s.more_after = i < n - 1;
    } else {
        s.begin = i + 1;
        const std::uint64_t stop = saturating_add(i + 1, l);
        s.end = stop >= n ? n : static_cast<std::size_t>(stop);
        s.more_before = i > 0;
        s.more_after = n > stop;
    }
    return s;
}

void set_edge_ids(WindowedLogs& w) {
    if (w.logs.empty())
        return;
    w.first_id = w.logs.front()->id();
    w.last_id = w.logs.back()->id();
}

}  // namespace

void keep_newest_within(WindowedLogs& w, std::uint64_t text_budget) {
    std::uint64_t bytes = 0;
    std::size_t keep = 0;
    for (auto it = w.logs.rbegin(); it != w.logs.rend(); ++it, ++keep) {
        const std::uint64_t more = it->get()->text_size() + (keep > 0 ? 1 : 0);
        if (keep > 0 && bytes + more > text_budget)
            break;
        bytes += more;
    }
    if (keep == w.logs.size())
        return;
    w.logs.erase(w.logs.begin(), w.logs.end() - static_cast<std::ptrdiff_t>(keep));
    w.has_more_before = true;
    set_edge_ids(w);
}

void keep_oldest_within(WindowedLogs& w, std::uint64_t text_budget) {
    std::uint64_t bytes = 0;
    std::size_t keep = 0;
    for (; keep < w.logs.size(); ++keep) {
        const std::uint64_t more = w.logs[keep]->text_size() + (keep > 0 ? 1 : 0);
        if (keep > 0 && bytes + more > text_budget)
            break;
        bytes += more;
    }
    if (keep == w.logs.size())
        return;
    w.logs.erase(w.logs.begin() + static_cast<std::ptrdiff_t>(keep), w.logs.end());
    w.has_more_after = true;
    set_edge_ids(w);
}

WindowedLogs window_from_refs(std::vector<LogRef> logs, const std::optional<std::string>& anchor,
                              WindowDirection direction, std::uint64_t limit) {
    const std::size_t n = logs.size();
    const Span s = window_span(n, anchor, direction, limit,
                               [&](const std::string& id) -> std::optional<std::size_t> {
                                   for (std::size_t i = 0; i < n; ++i)
                                       if (logs[i]->has_id(id))
                                           return i;
                                   return std::nullopt;
                               });
    WindowedLogs w;
    w.total = n;
    w.has_more_before = s.more_before;
    w.has_more_after = s.more_after;
    // Cut in place: the list is ours, so the window reuses its storage.
    logs.erase(logs.begin() + static_cast<std::ptrdiff_t>(s.end), logs.end());
    logs.erase(logs.begin(), logs.begin() + static_cast<std::ptrdiff_t>(s.begin));
    w.logs = std::move(logs);
    set_edge_ids(w);
    return w;
}

// ---------------------------------------------------------------------------
// The store

namespace {

// The counter at the end of a store's id ("log-" ms "-" counter); 0 for an
// id not made so (store counters start at 1).
std::uint64_t id_counter(std::string_view id) {
    const std::size_t dash = id.rfind('-');
    if (!id.starts_with("log-") || dash == std::string_view::npos || dash + 1 >= id.size())
        return 0;
    std::uint64_t n = 0;
    const char* end = id.data() + id.size();
    const auto [at, ec] = std::from_chars(id.data() + dash + 1, end, n);
    return ec == std::errc() && at == end ? n : 0;
}

}  // namespace

std::optional<WindowedLogs> window_starting_at(std::vector<LogRef>&& logs,
                                               const std::string& first_id, std::uint64_t limit) {
    // The entry itself or, once it is gone, the first later one.
    const std::uint64_t wanted = id_counter(first_id);
    const auto at = std::find_if(logs.begin(), logs.end(), [&](const LogRef& r) {
        return wanted != 0 ? r->counter() >= wanted : r->has_id(first_id);
    });
    if (at == logs.end())
        return std::nullopt;
    const auto begin = static_cast<std::size_t>(at - logs.begin());
    const std::uint64_t count = limit == 0 ? 1 : limit;
    const std::size_t end =
        count >= logs.size() - begin ? logs.size() : begin + static_cast<std::size_t>(count);
    WindowedLogs w;
    w.total = logs.size();
    w.has_more_before = begin > 0;
    w.has_more_after = end < logs.size();
    logs.erase(logs.begin() + static_cast<std::ptrdiff_t>(end), logs.end());
    logs.erase(logs.begin(), logs.begin() + static_cast<std::ptrdiff_t>(begin));
    w.logs = std::move(logs);
    set_edge_ids(w);
    return w;
}

namespace {

struct Slot {
    Slot(LogRef r, std::uint64_t arrival)
        : signature(r->signature()),
          seq(arrival),
          counter(r->counter()),
          text_size(static_cast<std::uint32_t>(r->text_size())),
          stored(static_cast<std::uint32_t>(r->size())),
          record(std::move(r)) {}

    /// What the entry counts against the byte budget: what it takes in its block.
    std::uint64_t bytes() const { return stored; }

    void hold(LogRef r) {
        signature = r->signature();
        text_size = static_cast<std::uint32_t>(r->text_size());
        stored = static_cast<std::uint32_t>(r->size());
        record = std::move(r);
    }

    // The record's, beside it: a pass that tests signatures first reads
    // nothing else of the entries that fail, and a window's budget and the
    // store's are measured without reading the records.
    std::uint64_t signature = 0;
    std::uint64_t seq = 0;      // order of arrival, for passes that let go of the lock
    std::uint64_t counter = 0;  // of the record's id, which a re-parse keeps
    std::uint32_t text_size = 0;
    std::uint32_t stored = 0;
    bool pinned = false;
    LogRef record;
};

bool counter_below(const Slot& slot, std::uint64_t counter) {
    return slot.counter < counter;
}

// Appends handles onto the records of `entries[begin, end)`. Each copy adds
// to its block's count, which a whole run of entries shares; the slots'
// blocks lie apart on the heap, so they are fetched a few entries ahead, and
// a window of a million entries holds the read lock for the copies, not for
// a million cache misses in a row.
template <class Entries>
void copy_handles(const Entries& entries, std::size_t begin, std::size_t end,
                  std::vector<LogRef>& out) {
    constexpr std::size_t kSlotsAhead = 32;
    for (std::size_t i = begin; i < end; ++i) {
        if (i + kSlotsAhead < end)
            __builtin_prefetch(&entries[i + kSlotsAhead]);
        out.push_back(entries[i].record);
    }
}

// Handles a large newest window copies per hold of the read lock: an append
// waits for one such run at most, not for the whole window.
constexpr std::size_t kCopyRun = 16384;

// Entries a selecting pass tests per hold of the read lock.
constexpr std::size_t kSelectRun = 2048;

}  // namespace

struct LogStore::State {
    // Lock order: entries, then pinned. The others are taken alone.
    mutable util::SharedMutex entries_mutex;
    std::deque<Slot> entries;
    // What the last full truncation pass left: the front `pinned_run` entries
    // are exactly the pinned ones, the next `guarded_run` exactly the guarded
    // ones (as of `layout_guard_generation`), the rest regular. While that
    // holds, a pass only drops the oldest regular entries, which is what the
    // full pass would do. Guarded by `entries_mutex`.
    bool layout_known = true;
    std::size_t pinned_run = 0;
    std::size_t guarded_run = 0;
    std::uint64_t layout_guard_generation = 0;
    // What a pass that let go of the lock needs to find its place again: the
    // sequence of the last arrival, how many entries were dropped from the
    // front of the regular entries (which sit after `pinned_run + guarded_run`
    // unchanged between reshapes), and how often the entries were reordered
    // or removed in any other way.
    std::uint64_t arrivals = 0;
    std::uint64_t front_drops = 0;
    std::uint64_t reshapes = 0;
    // The entries from `sorted_from` to the back have strictly increasing id
    // counters, so an id is found among them by halving; the few before it
    // (pinned and guarded runs, entries that left them) are looked through
    // one by one. A window anchored at an id therefore costs the same in a
    // full store as in a small one. Guarded by `entries_mutex`.
    std::size_t sorted_from = 0;

    mutable std::shared_mutex pinned_mutex;
    std::unordered_set<std::string> pinned;

    mutable std::shared_mutex limit_mutex;
    std::uint64_t limit;
    const std::uint64_t byte_budget;
    // The stored text of `entries`; guarded by `entries_mutex`.
    std::uint64_t stored_bytes = 0;

    std::mutex counter_mutex;
    std::uint64_t counter = 0;

    mutable std::shared_mutex guard_mutex;
    std::unordered_set<std::string> guards;
    std::uint64_t guard_generation = 0;

    // Where entries are written; the writer for entries made one at a time
    // (writers of batches have their own, on the same blocks).
    BlockSource blocks;
    std::mutex writer_mutex;
    RecordWriter writer{blocks};

    mutable std::mutex paused_mutex;
    bool paused = false;

    State(std::uint64_t l, std::uint64_t budget) : limit(l), byte_budget(budget) {}

    bool over_budget() const { return stored_bytes > byte_budget; }
    /// Whether a pass must run: more entries than `limit_now`, or more text
    /// than the budget.
    bool over(std::uint64_t limit_now) const { return entries.size() > limit_now || over_budget(); }

    /// The newest `count` entries, copied in runs that let go of the lock.
    WindowedLogs latest_window(std::uint64_t count) const;
    /// The same copy into `out` by `copy(entries, begin, end, out)`, of
    /// whatever a caller keeps of each entry; returns the store's size.
    template <class Out, class Copy>
    std::size_t copy_newest(std::uint64_t count, Out& out, Copy&& copy) const;
    /// With the entries' lock held: the position of the entry whose id is `id`.
    std::optional<std::size_t> find_locked(std::string_view id) const;
    /// The entry with `id` or, once it is gone, the first later one.
    std::optional<std::size_t> find_held_locked(std::string_view id) const;
    /// Appends an entry; one whose counter is below the newest (its id was
    /// drawn before another adder's) goes where its counter belongs.
    void place(const LogRef& record);
    /// After positions [first, last) were erased.
    void erased(std::size_t first, std::size_t last);
    /// After the entries were reordered: the longest run of increasing
    /// counters at the back.
    void find_sorted_tail();

    TruncateResult truncate();
    /// The pass, with the entries' write lock held; `removed` may be null
    /// when nobody wants the ids. Returns whether a pass ran.
    bool truncate_locked(std::uint64_t limit_now, std::vector<std::string>* removed);
    /// The pass over more entries than the limit, with the entries' write
    /// lock and the pinned set's read lock held. `guard_set` is read only
    /// when the layout of the last pass no longer holds and there are guards.
    /// `retired`, when not null, takes the removed records, so that the
    /// caller lets go of them after the lock (and elsewhere, if it likes).
    void pass_locked(std::uint64_t limit_now, std::vector<std::string>* removed, bool guards_empty,
                     std::uint64_t generation, const std::unordered_set<std::string>* guard_set,
                     std::vector<LogRef>* retired = nullptr);
    /// Whether truncation is paused, and the limit, each read under its lock.
    bool read_paused() const;
    std::uint64_t read_limit() const;
    /// The milliseconds and counter of the next id.
    std::pair<std::int64_t, std::uint64_t> next_id();
    LogRef write(const RecordParts& parts);
    /// Appends records, in order, and truncates once, in one critical
    /// section; `removed` may be null. Whether a pass ran, and the size after.
    std::pair<bool, std::size_t> append(std::span<const LogRef> records,
                                        std::vector<std::string>* removed,
                                        std::vector<LogRef>* retired = nullptr);
    void full_pass(std::uint64_t limit_now, const std::unordered_set<std::string>& guard_copy,
                   std::uint64_t generation, std::vector<std::string>* removed,
                   std::vector<LogRef>* retired);
};

void LogStore::State::full_pass(std::uint64_t limit_now,
                                const std::unordered_set<std::string>& guard_copy,
                                std::uint64_t generation, std::vector<std::string>* removed,
                                std::vector<LogRef>* retired) {
    std::vector<Slot> pinned_slots;
    std::vector<Slot> guarded_slots;
    std::deque<Slot> regular;
    for (auto& slot : entries) {
        const std::string& id = slot.record->id();
        if (!pinned.empty() && pinned.contains(id))
            pinned_slots.push_back(std::move(slot));
        else if (!guard_copy.empty() && guard_copy.contains(id))
            guarded_slots.push_back(std::move(slot));
        else
            regular.push_back(std::move(slot));
    }
    const std::uint64_t kept = pinned_slots.size() + guarded_slots.size();
    const std::uint64_t allowance = limit_now > kept ? limit_now - kept : 0;
    while (!regular.empty() && (regular.size() > allowance || over_budget())) {
        stored_bytes -= regular.front().bytes();
        if (removed)
            removed->push_back(regular.front().record->id());
        if (retired)
            retired->push_back(std::move(regular.front().record));
        regular.pop_front();
    }
    entries.clear();
    ++reshapes;
    for (auto& s : pinned_slots)
        entries.push_back(std::move(s));
    for (auto& s : guarded_slots)
        entries.push_back(std::move(s));
    for (auto& s : regular)
        entries.push_back(std::move(s));
    layout_known = true;
    pinned_run = pinned_slots.size();
    guarded_run = guarded_slots.size();
    layout_guard_generation = generation;
    find_sorted_tail();
}

std::optional<std::size_t> LogStore::State::find_locked(std::string_view id) const {
    if (const std::uint64_t wanted = id_counter(id); wanted != 0) {
        const auto first = entries.begin() + static_cast<std::ptrdiff_t>(sorted_from);
        const auto it = std::lower_bound(first, entries.end(), wanted, counter_below);
        if (it != entries.end() && it->counter == wanted && it->record->has_id(id))
            return static_cast<std::size_t>(it - entries.begin());
    }
    for (std::size_t i = 0; i < sorted_from && i < entries.size(); ++i)
        if (entries[i].record->has_id(id))
            return i;
    return std::nullopt;
}

std::optional<std::size_t> LogStore::State::find_held_locked(std::string_view id) const {
    if (const auto at = find_locked(id))
        return at;
    const std::uint64_t wanted = id_counter(id);
    if (wanted == 0)
        return std::nullopt;
    const auto first = entries.begin() + static_cast<std::ptrdiff_t>(sorted_from);
    const auto it = std::lower_bound(first, entries.end(), wanted, counter_below);
    if (it == entries.end())
        return std::nullopt;
    return static_cast<std::size_t>(it - entries.begin());
}

void LogStore::State::place(const LogRef& record) {
    Slot slot(record, ++arrivals);
    const std::size_t n = entries.size();
    if (sorted_from >= n || (slot.counter != 0 && slot.counter > entries.back().counter)) {
        if (sorted_from > n)
            sorted_from = n;
        entries.push_back(std::move(slot));
        return;
    }
    if (slot.counter == 0) {
        entries.push_back(std::move(slot));
        sorted_from = n + 1;
        return;
    }
    // Never into the pinned and guarded runs at the front.
    std::size_t lowest = sorted_from;
    if (layout_known)
        lowest = std::max(lowest, std::min(n, pinned_run + guarded_run));
    const auto at = std::upper_bound(entries.begin() + static_cast<std::ptrdiff_t>(lowest),
                                     entries.end(), slot.counter,
                                     [](std::uint64_t c, const Slot& s) { return c < s.counter; });
    const auto pos = static_cast<std::size_t>(at - entries.begin());
    if (pos == lowest && lowest > sorted_from && entries[lowest - 1].counter > slot.counter)
        sorted_from = lowest;
    entries.insert(at, std::move(slot));
    ++reshapes;
}

void LogStore::State::erased(std::size_t first, std::size_t last) {
    if (sorted_from >= last)
        sorted_from -= last - first;
    else if (sorted_from > first)
        sorted_from = first;
}

void LogStore::State::find_sorted_tail() {
    std::size_t i = entries.size();
    while (i > 0 && entries[i - 1].counter != 0 &&
           (i == entries.size() || entries[i - 1].counter < entries[i].counter))
        --i;
    sorted_from = i;
}

bool LogStore::State::read_paused() const {
    std::lock_guard lock(paused_mutex);
    return paused;
}

std::uint64_t LogStore::State::read_limit() const {
    std::shared_lock lock(limit_mutex);
    return limit;
}

TruncateResult LogStore::State::truncate() {
    // While paused only the byte budget removes anything.
    const std::uint64_t limit_now =
        read_paused() ? std::numeric_limits<std::uint64_t>::max() : read_limit();
    std::unique_lock entries_lock(entries_mutex);
    TruncateResult out;
    out.truncated = truncate_locked(limit_now, &out.removed_ids);
    return out;
}

bool LogStore::State::truncate_locked(std::uint64_t limit_now, std::vector<std::string>* removed) {
    if (!over(limit_now))
        return false;
    std::shared_lock pinned_lock(pinned_mutex);

    bool guards_empty;
    std::uint64_t generation;
    std::optional<std::unordered_set<std::string>> guard_copy;
    {
        std::shared_lock lock(guard_mutex);
        guards_empty = guards.empty();
        generation = guard_generation;
        const bool layout_holds = layout_known && layout_guard_generation == generation;
        if (!guards_empty && !layout_holds)
            guard_copy = guards;
    }
    pass_locked(limit_now, removed, guards_empty, generation, guard_copy ? &*guard_copy : nullptr);
    return true;
}

void LogStore::State::pass_locked(std::uint64_t limit_now, std::vector<std::string>* removed,
                                  bool guards_empty, std::uint64_t generation,
                                  const std::unordered_set<std::string>* guard_set,
                                  std::vector<LogRef>* retired) {
    if (pinned.empty() && guards_empty) {
        // Nothing is spared: the pass is dropping the oldest entries.
        std::size_t remove =
            entries.size() > limit_now ? entries.size() - static_cast<std::size_t>(limit_now) : 0;
        if (removed)
            removed->reserve(remove);
        for (std::size_t i = 0; i < remove || (over_budget() && !entries.empty()); ++i) {
            stored_bytes -= entries.front().bytes();
            if (removed)
                removed->push_back(entries.front().record->id());
            if (retired)
                retired->push_back(std::move(entries.front().record));
            entries.pop_front();
            remove = std::max(remove, i + 1);
        }
        erased(0, remove);
        if (pinned_run + guarded_run != 0)
            ++reshapes;  // the front runs are gone: positions move otherwise
        else
            front_drops += remove;
        layout_known = true;
        pinned_run = guarded_run = 0;
        layout_guard_generation = generation;
        return;
    }

    if (!(layout_known && layout_guard_generation == generation)) {
        static const std::unordered_set<std::string> kNone;
        full_pass(limit_now, guard_set && !guards_empty ? *guard_set : kNone, generation, removed,
                  retired);
        return;
    }

    // The layout of the last pass still holds: the pinned and guarded runs sit
    // at the front in place, so only the oldest regular entries go.
    const std::size_t kept = pinned_run + guarded_run;
    const std::size_t regular = entries.size() - kept;
    const std::uint64_t allowance = limit_now > kept ? limit_now - kept : 0;
    std::size_t remove = regular > allowance ? regular - static_cast<std::size_t>(allowance) : 0;
    const auto first = entries.begin() + static_cast<std::ptrdiff_t>(kept);
    std::uint64_t freed = 0;
    for (std::size_t i = 0; i < remove; ++i)
        freed += first[static_cast<std::ptrdiff_t>(i)].bytes();
    // Past the byte budget, older regular entries go too.
    while (remove < regular && stored_bytes - freed > byte_budget)
        freed += first[static_cast<std::ptrdiff_t>(remove++)].bytes();
    if (remove > 0) {
        const auto last = first + static_cast<std::ptrdiff_t>(remove);
        if (removed)
            removed->reserve(remove);
        for (auto it = first; it != last && (removed || retired); ++it) {
            if (removed)
                removed->push_back(it->record->id());
            if (retired)
                retired->push_back(std::move(it->record));
        }
        entries.erase(first, last);
        stored_bytes -= freed;
        erased(kept, kept + remove);
        front_drops += remove;
    }
}

namespace {

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string format_id(std::int64_t ms, std::uint64_t n) {
    // "log-", at most 20 digits, "-", at most 20 digits.
    char text[48] = "log-";
    char* end = std::to_chars(text + 4, text + 24, ms).ptr;
    *end = '-';
    end = std::to_chars(end + 1, text + sizeof text, n).ptr;
    return std::string(text, static_cast<std::size_t>(end - text));
}

}  // namespace

std::string IdBlock::id(std::size_t i) const {
    return format_id(ms_, first_ + i);
}

std::pair<std::int64_t, std::uint64_t> LogStore::State::next_id() {
    std::lock_guard lock(counter_mutex);
    return {now_ms(), ++counter};
}

LogRef LogStore::State::write(const RecordParts& parts) {
    const auto [ms, n] = next_id();
    std::lock_guard lock(writer_mutex);
    return writer.write(parts, ms, n);
}

std::pair<bool, std::size_t> LogStore::State::append(std::span<const LogRef> records,
                                                     std::vector<std::string>* removed,
                                                     std::vector<LogRef>* retired) {
    // While paused only the byte budget removes anything.
    const std::uint64_t limit_now =
        read_paused() ? std::numeric_limits<std::uint64_t>::max() : read_limit();
    // Under one look at the pins and guards: a reader never sees an entry
    // beyond the limit. New entries are the newest regular ones, so cutting
    // once after all of them leaves what cutting after each would.
    std::unique_lock lock(entries_mutex);
    std::shared_lock pinned_lock(pinned_mutex);
    std::shared_lock guard_lock(guard_mutex);
    for (const LogRef& record : records) {
        // A new entry is regular unless its id was pinned or guarded before
        // it existed; then the layout must be rebuilt.
        if (layout_known && (!pinned.empty() || !guards.empty())) {
            const std::string id = record->id();
            if (pinned.contains(id) || guards.contains(id))
                layout_known = false;
        }
        place(record);
        stored_bytes += record->size();
    }
    const bool cut = over(limit_now);
    if (cut)
        pass_locked(limit_now, removed, guards.empty(), guard_generation, &guards, retired);
    return {cut, entries.size()};
}

LogStore::LogStore(std::uint64_t limit, std::uint64_t byte_budget)
    : state_(std::make_shared<State>(limit, byte_budget)) {}

// By value: the callers hand their entry over, which costs a move.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
std::pair<std::string, TruncateResult> LogStore::add_log(boost::json::value value) const {
    const LogRef record = new_value_record(value);
    TruncateResult truncation;
    truncation.truncated =
        state_->append(std::span<const LogRef>(&record, 1), &truncation.removed_ids).first;
    return {record->id(), std::move(truncation)};
}

LogRef LogStore::new_record(const RecordParts& parts) const {
    return state_->write(parts);
}

LogRef LogStore::new_record(std::string_view members) const {
    std::string text;
    text.reserve(members.size() + 2);
    text.push_back('{');
    text.append(members);
    text.push_back('}');
    boost::system::error_code ec;
    const boost::json::value value = json::parse_value(text, ec, {}, json::kEnvelopeDepth);
    return new_value_record(ec ? boost::json::value(nullptr) : value);
}

LogRef LogStore::new_value_record(const boost::json::value& value) const {
    return state_->write(parts_of(value));
}

BlockSource& LogStore::blocks() const {
    return state_->blocks;
}

IdBlock LogStore::reserve_ids(std::size_t count) const {
    std::lock_guard lock(state_->counter_mutex);
    const std::uint64_t first = state_->counter + 1;
    state_->counter += count;
    return IdBlock(now_ms(), first);
}

std::size_t LogStore::add_records(std::span<const LogRef> records,
                                  std::vector<LogRef>* retired) const {
    return state_->append(records, nullptr, retired).second;
}

TruncateResult LogStore::truncate_logs() const {
    return state_->truncate();
}

std::vector<std::string> LogStore::set_limit(std::uint64_t limit) const {
    {
        std::unique_lock lock(state_->limit_mutex);
        state_->limit = limit;
    }
    return state_->truncate().removed_ids;
}

std::uint64_t LogStore::current_limit() const {
    std::shared_lock lock(state_->limit_mutex);
    return state_->limit;
}

bool LogStore::set_paused(bool paused) const {
    bool was;
    {
        std::lock_guard lock(state_->paused_mutex);
        was = state_->paused;
        state_->paused = paused;
    }
    if (was && !paused)
        (void)state_->truncate();
    return was;
}

bool LogStore::is_paused() const {
    std::lock_guard lock(state_->paused_mutex);
    return state_->paused;
}

void LogStore::set_guard_ids(std::unordered_set<std::string> ids) const {
    std::unique_lock lock(state_->guard_mutex);
    // The front end resends the same guards while the user reads; an
    // unchanged set keeps the truncation layout valid.
    if (ids == state_->guards)
        return;
    state_->guards = std::move(ids);
    ++state_->guard_generation;
}

bool LogStore::toggle_pin(const std::string& id) const {
    std::unique_lock entries_lock(state_->entries_mutex);
    std::unique_lock pinned_lock(state_->pinned_mutex);
    bool now_pinned;
    if (state_->pinned.erase(id) > 0) {
        now_pinned = false;
    } else {
        state_->pinned.insert(id);
        now_pinned = true;
    }
    state_->layout_known = false;
    if (const auto at = state_->find_locked(id))
        state_->entries[*at].pinned = now_pinned;
    return now_pinned;
}

void LogStore::clear_all_pins() const {
    std::unique_lock entries_lock(state_->entries_mutex);
    std::unique_lock pinned_lock(state_->pinned_mutex);
    state_->pinned.clear();
    state_->layout_known = false;
    for (auto& slot : state_->entries)
        slot.pinned = false;
}

std::unordered_set<std::string> LogStore::get_pinned_ids() const {
    std::shared_lock lock(state_->pinned_mutex);
    return state_->pinned;
}

std::vector<std::string> LogStore::clear_logs_with_mode(KeepPinned keep) const {
    std::unique_lock entries_lock(state_->entries_mutex);
    std::shared_lock pinned_lock(state_->pinned_mutex);
    std::vector<std::string> removed;
    auto& entries = state_->entries;
    if (keep == KeepPinned::Yes) {
        std::erase_if(entries, [&](const Slot& s) {
            if (state_->pinned.contains(s.record->id()))
                return false;
            state_->stored_bytes -= s.bytes();
            return true;
        });
    } else {
        removed.reserve(entries.size());
        for (const auto& s : entries)
            removed.push_back(s.record->id());
        entries.clear();
        state_->stored_bytes = 0;
    }
    state_->find_sorted_tail();
    state_->layout_known = false;
    ++state_->reshapes;
    return removed;
}

template <class Out, class Copy>
std::size_t LogStore::State::copy_newest(std::uint64_t count, Out& out, Copy&& copy) const {
    const std::uint64_t l = count == 0 ? 1 : count;
    // The copy past its first `skip` items holds the entries at positions
    // [begin, next) of the store; the skipped ones left it meanwhile.
    std::size_t skip = 0;
    std::size_t begin = 0;
    std::size_t next = 0;
    std::uint64_t drops = 0;
    std::uint64_t seen_reshapes = 0;
    bool in_runs = false;
    for (int restarts = 0;;) {
        std::shared_lock lock(entries_mutex);
        const std::size_t n = entries.size();
        if (!in_runs || seen_reshapes != reshapes) {
            // Between holds only appends and drops of the oldest regular
            // entries are followed; with pinned or guarded entries at the
            // front, or once reordered meanwhile, the rest is copied in
            // this hold.
            in_runs =
                restarts++ == 0 && layout_known && pinned_run + guarded_run == 0 && n > kCopyRun;
            out.clear();
            skip = 0;
            begin = next = n > l ? n - static_cast<std::size_t>(l) : 0;
            drops = front_drops;
            seen_reshapes = reshapes;
            out.reserve(n - begin);
        } else if (front_drops != drops) {
            // The oldest entries went: positions moved down, and those of
            // the copy among them leave it.
            const std::uint64_t gone = front_drops - drops;
            drops = front_drops;
            if (gone > begin)
                skip += static_cast<std::size_t>(std::min<std::uint64_t>(gone, next) - begin);
            begin = begin > gone ? begin - static_cast<std::size_t>(gone) : 0;
            next = next > gone ? next - static_cast<std::size_t>(gone) : 0;
        }
        const std::size_t end = in_runs ? std::min(n, next + kCopyRun) : n;
        copy(entries, next, end, out);
        next = end;
        if (next < n)
            continue;
        // All copied up to the newest: the window is the newest `count` of them.
        const std::size_t held = out.size() - skip;
        const std::size_t cut = skip + (held > l ? held - static_cast<std::size_t>(l) : 0);
        out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(cut));
        return n;
    }
}

WindowedLogs LogStore::State::latest_window(std::uint64_t count) const {
    WindowedLogs w;
    w.total = copy_newest(count, w.logs,
                          [](const auto& slots, std::size_t begin, std::size_t end,
                             std::vector<LogRef>& out) { copy_handles(slots, begin, end, out); });
    w.has_more_before = w.total > (count == 0 ? 1 : count);
    set_edge_ids(w);
    return w;
}

namespace {

// The blocks a snapshot has taken a reference on lately, by the bytes they
// hold: entries of one block lie together in runs (the writers of a tab fill
// a few blocks side by side), so a record is nearly always found among them
// by its address, without reading its header, which lies apart in memory
// (for a million entries, a million cache misses in a row under the lock).
class RecentBlocks {
  public:
    explicit RecentBlocks(std::vector<Block*>& held) : held_(held) {}

    void hold(const LogRecord* record) {
        const auto at = reinterpret_cast<std::uintptr_t>(record);
        for (std::size_t i = 0; i < kKept; ++i) {
            const Block* b = recent_[(next_ + kKept - 1 - i) % kKept];
            if (b != nullptr && at - begin(b) < b->capacity)
                return;
        }
        Block* block = record->block();
        block->retain();
        held_.push_back(block);
        recent_[next_++ % kKept] = block;
    }

  private:
    static constexpr std::size_t kKept = 8;
    static std::uintptr_t begin(const Block* b) {
        return reinterpret_cast<std::uintptr_t>(b) + sizeof(Block);
    }

    std::vector<Block*>& held_;
    std::array<const Block*, kKept> recent_{};
    std::size_t next_ = 0;
};

// Threads that copy a large store's records at most.
constexpr std::size_t kSnapshotThreads = 8;

// The places and signatures of slots [begin, end) into `out`, holding their
// blocks. Walked by iterator: indexing the deque costs a division per slot.
template <class Slots>
void copy_records(const Slots& slots, std::size_t begin, std::size_t end,
                  RecordSnapshot::Entry* out, RecentBlocks& blocks) {
    const auto stop = slots.begin() + static_cast<std::ptrdiff_t>(end);
    for (auto it = slots.begin() + static_cast<std::ptrdiff_t>(begin); it != stop; ++it, ++out) {
        const LogRecord* record = it->record.get();
        *out = {record, it->signature};
        blocks.hold(record);
    }
}

}  // namespace

RecordSnapshot LogStore::snapshot_records() const {
    RecordSnapshot s;
    if (util::scan_parts(len(), kSnapshotThreads) > 1) {
        // A large store is copied in one hold of the read lock, side by
        // side: a few milliseconds for a million entries, where a copy in
        // runs on one thread takes tens of them before a scan can start.
        std::shared_lock lock(state_->entries_mutex);
        const auto& slots = state_->entries;
        const std::size_t n = slots.size();
        s.entries_.resize(n);
        std::vector<std::vector<Block*>> held(util::scan_parts(n, kSnapshotThreads));
        util::parallel_scan(n, kSnapshotThreads,
                            [&](std::size_t part, std::size_t begin, std::size_t end) {
                                RecentBlocks blocks(held[part]);
                                copy_records(slots, begin, end, s.entries_.data() + begin, blocks);
                            });
        for (const auto& part : held)
            s.blocks_.insert(s.blocks_.end(), part.begin(), part.end());
        return s;
    }
    RecentBlocks blocks(s.blocks_);
    state_->copy_newest(std::numeric_limits<std::uint64_t>::max(), s.entries_,
                        [&](const auto& slots, std::size_t begin, std::size_t end, auto& out) {
                            const std::size_t at = out.size();
                            out.resize(at + (end - begin));
                            copy_records(slots, begin, end, out.data() + at, blocks);
                        });
    return s;
}

RecordSnapshot::RecordSnapshot(RecordSnapshot&& other) noexcept
    : entries_(std::move(other.entries_)), blocks_(std::move(other.blocks_)) {
    other.entries_.clear();
    other.blocks_.clear();
}

RecordSnapshot& RecordSnapshot::operator=(RecordSnapshot&& other) noexcept {
    if (this != &other) {
        release();
        entries_ = std::move(other.entries_);
        blocks_ = std::move(other.blocks_);
        other.entries_.clear();
        other.blocks_.clear();
    }
    return *this;
}

RecordSnapshot::~RecordSnapshot() {
    release();
}

void RecordSnapshot::release() {
    for (Block* b : blocks_)
        b->release();
    blocks_.clear();
    entries_.clear();
}

std::vector<LogRef> RecordSnapshot::refs() const {
    std::vector<LogRef> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_)
        out.push_back(LogRef::share(e.record));
    return out;
}

WindowedLogs LogStore::get_window(const std::optional<std::string>& anchor,
                                  WindowDirection direction, std::uint64_t limit) const {
    if (!anchor || direction == WindowDirection::Latest)
        return state_->latest_window(limit);
    WindowedLogs w;
    {
        std::shared_lock lock(state_->entries_mutex);
        const auto& entries = state_->entries;
        const std::size_t n = entries.size();
        const Span s = window_span(n, anchor, direction, limit,
                                   [&](const std::string& id) { return state_->find_locked(id); });
        w.total = n;
        w.has_more_before = s.more_before;
        w.has_more_after = s.more_after;
        w.logs.reserve(s.end - s.begin);
        copy_handles(entries, s.begin, s.end, w.logs);
    }
    set_edge_ids(w);
    return w;
}

WindowedLogs LogStore::newest_window(std::uint64_t limit, std::uint64_t text_budget) const {
    std::uint64_t count = limit == 0 ? 1 : limit;
    {
        // How many of the newest fit, measured at one moment; the copy below
        // may see a few more arrive, which the final cut takes off again.
        std::shared_lock lock(state_->entries_mutex);
        const auto& entries = state_->entries;
        std::uint64_t bytes = 0;
        std::uint64_t fit = 0;
        for (auto it = entries.rbegin(); it != entries.rend() && fit < count; ++it, ++fit) {
            const std::uint64_t more = it->text_size + (fit > 0 ? 1 : 0);
            if (fit > 0 && bytes + more > text_budget)
                break;
            bytes += more;
        }
        count = std::max<std::uint64_t>(fit, 1);
    }
    WindowedLogs w = state_->latest_window(count);
    w.has_more_before = w.total > w.logs.size();
    keep_newest_within(w, text_budget);
    return w;
}

std::optional<WindowedLogs> LogStore::window_starting_at(const std::string& first_id,
                                                         std::uint64_t limit,
                                                         std::uint64_t text_budget) const {
    const std::uint64_t count = limit == 0 ? 1 : limit;
    WindowedLogs w;
    {
        std::shared_lock lock(state_->entries_mutex);
        const auto& entries = state_->entries;
        const auto at = state_->find_held_locked(first_id);
        if (!at)
            return std::nullopt;
        const std::size_t n = entries.size();
        std::size_t end = *at;
        std::uint64_t bytes = 0;
        for (; end < n && end - *at < count; ++end) {
            const std::uint64_t more = entries[end].text_size + (end > *at ? 1 : 0);
            if (end > *at && bytes + more > text_budget)
                break;
            bytes += more;
        }
        w.total = n;
        w.has_more_before = *at > 0;
        w.has_more_after = end < n;
        w.logs.reserve(end - *at);
        copy_handles(entries, *at, end, w.logs);
    }
    set_edge_ids(w);
    return w;
}

std::vector<boost::json::value> LogStore::get_all_logs() const {
    std::shared_lock lock(state_->entries_mutex);
    std::vector<boost::json::value> out;
    out.reserve(state_->entries.size());
    for (const auto& s : state_->entries)
        out.push_back(s.record->value());
    return out;
}

std::vector<LogRef> LogStore::snapshot() const {
    // Every entry is the newest window as large as the store.
    return state_->latest_window(std::numeric_limits<std::uint64_t>::max()).logs;
}

LogRange LogStore::get_range(const std::optional<std::string>& from_id,
                             const std::optional<std::string>& to_id,
                             std::optional<std::uint64_t> limit) const {
    LogRange range;
    std::shared_lock lock(state_->entries_mutex);
    const auto& entries = state_->entries;
    const std::size_t n = entries.size();
    range.total = n;
    std::size_t begin = 0;
    if (from_id) {
        const auto at = state_->find_locked(*from_id);
        begin = at ? *at + 1 : n;
    }
    // Past the limit the range is cut anyway: `to_id` is only looked for
    // within it, and any entry beyond it means the range held more.
    std::size_t stop = n;
    if (limit && *limit < n - begin)
        stop = begin + static_cast<std::size_t>(*limit);
    std::size_t end = stop;
    bool found = false;
    if (to_id) {
        // Ids are unique: the entry with `to_id` is the first later one.
        if (const auto at = state_->find_locked(*to_id); at && *at >= begin && *at < stop) {
            end = *at + 1;
            found = true;
        }
    }
    range.has_more = !found && stop < n;
    range.logs.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i)
        range.logs.push_back(entries[i].record);
    return range;
}

std::optional<std::string> LogStore::id_before(const std::string& id) const {
    std::shared_lock lock(state_->entries_mutex);
    const auto& entries = state_->entries;
    if (entries.empty())
        return std::nullopt;
    const auto at = state_->find_locked(id);
    const std::size_t i = at ? *at : entries.size();
    if (i == 0)
        return std::nullopt;
    return entries[i - 1].record->id();
}

std::vector<LogRef> LogStore::select(const std::function<bool(const LogRecord&)>& keep,
                                     SelectReads reads, std::uint64_t required_signature) const {
    State& st = *state_;
    std::vector<LogRef> out;
    std::vector<const Slot*> candidates;
    candidates.reserve(kSelectRun);
    std::size_t next = 0;  // index of the next entry to test
    std::uint64_t drops = 0;
    std::uint64_t reshapes = 0;
    std::uint64_t newest_tested = 0;  // highest sequence tested
    std::uint64_t tested_up_to = 0;   // after a reshape: sequences tested already
    for (bool first = true;; first = false) {
        std::shared_lock lock(st.entries_mutex);
        if (first) {
            drops = st.front_drops;
            reshapes = st.reshapes;
        } else if (st.reshapes != reshapes) {
            // Reordered or cut: start over, skipping what was tested (all of
            // it arrived no later than the newest entry tested).
            reshapes = st.reshapes;
            drops = st.front_drops;
            tested_up_to = newest_tested;
            next = 0;
        } else if (st.front_drops != drops) {
            // Oldest regular entries went: those before `next` shift it down.
            const std::size_t kept = st.pinned_run + st.guarded_run;
            const std::uint64_t gone = st.front_drops - drops;
            drops = st.front_drops;
            if (next > kept)
                next = next - kept > gone ? next - static_cast<std::size_t>(gone) : kept;
        }
        const std::size_t n = st.entries.size();
        if (next >= n)
            break;
        const std::size_t end = std::min(n, next + kSelectRun);
        // The signatures sit in the slots, side by side: only the records
        // that pass them are read at all. The slots' blocks lie apart on the
        // heap too, so they are asked for a few blocks ahead.
        candidates.clear();
        constexpr std::ptrdiff_t kSlotsAhead = 48;
        auto it = st.entries.begin() + static_cast<std::ptrdiff_t>(next);
        auto slot_ahead = it + std::min<std::ptrdiff_t>(kSlotsAhead, st.entries.end() - it);
        for (std::size_t i = next; i < end; ++i, ++it) {
            if (slot_ahead != st.entries.end())
                __builtin_prefetch(&*slot_ahead++);
            if (it->seq <= tested_up_to)
                continue;
            newest_tested = std::max(newest_tested, it->seq);
            if ((it->signature & required_signature) == required_signature)
                candidates.push_back(&*it);
        }
        // Records and their texts live apart on the heap: ask for the records
        // a few candidates ahead, and for the texts of those already at hand.
        constexpr std::size_t kRecordsAhead = 12;
        constexpr std::size_t kTextsAhead = 6;
        const std::size_t m = candidates.size();
        for (std::size_t k = 0; k < std::min(m, kRecordsAhead); ++k)
            __builtin_prefetch(candidates[k]->record.get());
        for (std::size_t k = 0; k < m; ++k) {
            if (k + kRecordsAhead < m)
                __builtin_prefetch(candidates[k + kRecordsAhead]->record.get());
            if (reads == SelectReads::RecordsAndTexts && k + kTextsAhead < m) {
                const LogRecord* ahead = candidates[k + kTextsAhead]->record.get();
                const auto* bytes = reinterpret_cast<const char*>(ahead);
                const std::size_t size = ahead->size();
                for (std::size_t off = 64; off < size; off += 64)
                    __builtin_prefetch(bytes + off);
            }
            if (keep(*candidates[k]->record))
                out.push_back(candidates[k]->record);
        }
        next = end;
    }
    return out;
}

std::vector<LogRef> LogStore::filter(
    const std::function<bool(const boost::json::value&)>& keep) const {
    std::shared_lock lock(state_->entries_mutex);
    std::vector<LogRef> out;
    for (const auto& s : state_->entries)
        if (s.record->with_value(keep))
            out.push_back(s.record);
    return out;
}

std::vector<StoredLogEntry> LogStore::entries() const {
    std::shared_lock lock(state_->entries_mutex);
    std::vector<StoredLogEntry> out;
    out.reserve(state_->entries.size());
    for (const auto& s : state_->entries) {
        boost::json::value data = s.record->value();
        if (auto* o = data.if_object())
            o->erase("id");
        out.push_back(StoredLogEntry{s.record->id(), std::move(data), s.pinned});
    }
    return out;
}

std::size_t LogStore::len() const {
    std::shared_lock lock(state_->entries_mutex);
    return state_->entries.size();
}

std::uint64_t LogStore::stored_bytes() const {
    std::shared_lock lock(state_->entries_mutex);
    return state_->stored_bytes;
}

std::size_t LogStore::replace_values(
    const std::function<std::optional<boost::json::value>(const boost::json::value&)>& remake)
    const {
    std::unique_lock lock(state_->entries_mutex);
    std::size_t count = 0;
    for (auto& slot : state_->entries) {
        auto next = slot.record->with_value(remake);
        if (!next)
            continue;
        state_->stored_bytes -= slot.bytes();
        // The same id: a re-parse changes the value, not the entry.
        RecordParts parts = parts_of(*next);
        LogRef remade;
        if (slot.record->has_own_id()) {
            const std::string id = slot.record->id();
            parts.own_id = id;
            std::lock_guard writer_lock(state_->writer_mutex);
            remade = state_->writer.write(parts, 0, 0);
        } else {
            std::lock_guard writer_lock(state_->writer_mutex);
            remade = state_->writer.write(parts, slot.record->id_ms(), slot.record->counter());
        }
        slot.hold(std::move(remade));
        state_->stored_bytes += slot.bytes();
        ++count;
    }
    return count;
}

std::vector<std::string> LogStore::get_unparsed_logs(std::size_t max) const {
    std::vector<std::string> out;
    if (max == 0)
        return out;
    std::unordered_set<std::string> seen;
    std::size_t skipped_parsed = 0;
    std::size_t no_raw_text = 0;
    std::shared_lock lock(state_->entries_mutex);
    const auto& entries = state_->entries;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (out.size() >= max)
            break;
        const LogRecord& r = *it->record;
        std::optional<std::string_view> text;
        switch (r.kind()) {
            case EntryKind::Plain:
            case EntryKind::Raw:
            case EntryKind::Json:
                text = r.raw();
                break;
            case EntryKind::Structured:
                if (r.parsed_by()) {
                    ++skipped_parsed;
                    continue;
                }
                text = r.raw();
                break;
            case EntryKind::Object:
            case EntryKind::Other:
                // Shapes of another kind are read as values, by the same rules.
                r.with_value([&](const boost::json::value& v) {
                    const auto* o = v.if_object();
                    if (!o)
                        return;
                    if (o->contains("parsed_by")) {
                        ++skipped_parsed;
                        text = std::string_view();
                        return;
                    }
                    std::optional<std::string_view> t = string_member(*o, "Raw");
                    if (!t)
                        t = string_member(*o, "Plain");
                    if (!t && o->contains("Json"))
                        t = nested_raw(*o, "Json");
                    else if (!t && o->contains("Structured"))
                        t = nested_raw(*o, "Structured");
                    if (t) {
                        if (seen.emplace(*t).second)
                            out.emplace_back(*t);
                        text = std::string_view();
                    }
                });
                if (!text)
                    ++no_raw_text;
                continue;
        }
        if (seen.emplace(*text).second)
            out.emplace_back(*text);
    }
    if (spdlog::should_log(spdlog::level::debug)) {
        spdlog::debug("get_unparsed_logs: total={}, skipped_parsed={}, no_raw_text={}, found={}",
                      entries.size(), skipped_parsed, no_raw_text, out.size());
    }
    return out;
}

std::optional<std::string_view> extract_raw_text(const boost::json::value& value) {
    const auto* o = value.if_object();
    if (!o)
        return std::nullopt;
    if (auto t = string_member(*o, "Raw"))
        return t;
    if (auto t = string_member(*o, "Plain"))
        return t;
    if (auto t = nested_raw(*o, "Structured"))
        return t;
    return nested_raw(*o, "Json");
}

}  // namespace tarnwick::log_store
