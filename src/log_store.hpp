#pragma once
// The bounded in-memory store of stored log values: one per tab and one
// global. Entries are appended under generated ids, truncated oldest first
// while sparing pinned and on-screen (guarded) entries, and cut into windows
// for the front end.
//
// Every stored entry is immutable and kept in its compact form in blocks
// (log_store_record.hpp): queries read it where it lies, and its JSON text
// is written only when a window, an agent or a command asks for it.

#include <boost/json/value.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "log_store_record.hpp"
#include "util/json_writer.hpp"

namespace tarnwick::log_store {

/// One stored log as the store's operations describe it.
struct StoredLogEntry {
    std::string id;
    boost::json::value data;
    bool pinned = false;
};

struct TruncateResult {
    bool truncated = false;
    std::vector<std::string> removed_ids;
};

enum class WindowDirection : std::uint8_t { Latest = 0, Before = 1, After = 2 };

/// A window for the front end; written with its six keys in fixed order.
struct WindowedLogs {
    std::vector<LogRef> logs;
    bool has_more_before = false;
    bool has_more_after = false;
    std::uint64_t total = 0;
    std::optional<std::string> first_id;
    std::optional<std::string> last_id;

    void write(json::Writer& w) const;
    std::string to_json_text() const;
};

enum class KeepPinned : std::uint8_t { No, Yes };

/// A run of entries in store order, and the store's size when it was cut.
struct LogRange {
    std::vector<LogRef> logs;
    std::uint64_t total = 0;
    /// The run was cut short by the limit.
    bool has_more = false;
};

/// The records of a store at one moment, for a scan over all of them: each
/// record's place and signature, with one reference on each block they lie
/// in rather than one per record, so that taking a million costs a copy of
/// their places. Handles are made only for what the scan keeps.
class RecordSnapshot {
  public:
    struct Entry {
        const LogRecord* record;
        std::uint64_t signature;
    };

    RecordSnapshot() = default;
    RecordSnapshot(RecordSnapshot&& other) noexcept;
    RecordSnapshot& operator=(RecordSnapshot&& other) noexcept;
    RecordSnapshot(const RecordSnapshot&) = delete;
    RecordSnapshot& operator=(const RecordSnapshot&) = delete;
    ~RecordSnapshot();

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const Entry& operator[](std::size_t i) const { return entries_[i]; }
    /// A handle onto record `i`.
    LogRef ref(std::size_t i) const { return LogRef::share(entries_[i].record); }
    /// Handles onto every record, in order.
    std::vector<LogRef> refs() const;

  private:
    friend class LogStore;
    // Leaves the entries it makes room for unwritten: a large snapshot
    // writes them side by side, so the pages are first touched on every
    // thread rather than zeroed on one.
    struct Unwritten : std::allocator<Entry> {
        template <class U>
        struct rebind {
            using other = Unwritten;
        };
        void construct(Entry* at) noexcept { ::new (static_cast<void*>(at)) Entry; }
        template <class... Args>
        void construct(Entry* at, Args&&... args) {
            ::new (static_cast<void*>(at)) Entry{std::forward<Args>(args)...};
        }
    };
    void release();
    std::vector<Entry, Unwritten> entries_;
    std::vector<Block*> blocks_;
};

/// What a selecting pass's test reads of the records it is given: the record
/// alone (its id, signature, flags) or its text as well.
enum class SelectReads : std::uint8_t { Records, RecordsAndTexts };

/// Cuts the front of a window until its entries' texts (joined by commas)
/// take at most `text_budget` bytes, keeping at least one entry: the newest
/// that fit. "has_more_before" then holds; "total" stays.
void keep_newest_within(WindowedLogs& window, std::uint64_t text_budget);

/// Cuts the back of a window until its entries' texts (joined by commas)
/// take at most `text_budget` bytes, keeping at least one entry: the oldest
/// that fit. "has_more_after" then holds; "total" stays.
void keep_oldest_within(WindowedLogs& window, std::uint64_t text_budget);

/// The `limit` entries of `logs` (0 counts as 1) from the one whose id is
/// `first_id` on, that one included, or, once it is gone, from the first
/// later one; nothing (and `logs` untouched) when there is none. `total` is
/// the size of `logs`.
std::optional<WindowedLogs> window_starting_at(std::vector<LogRef>&& logs,
                                               const std::string& first_id, std::uint64_t limit);

/// Cuts a window out of `logs` by the store's window rules; `total` is the
/// size of `logs`. A limit of 0 counts as 1.
WindowedLogs window_from_refs(std::vector<LogRef> logs, const std::optional<std::string>& anchor,
                              WindowDirection direction, std::uint64_t limit);

/// The value with its id: "id" set on an object, any other value wrapped as
/// {"id", "value"}.
boost::json::value value_with_id(const StoredLogEntry& entry);

/// Ids handed out together, for records written elsewhere (on other threads,
/// say): the ids that as many calls of `LogStore::new_record` would take, in
/// the same order.
class IdBlock {
  public:
    IdBlock(std::int64_t ms, std::uint64_t first) : ms_(ms), first_(first) {}
    /// The block's `i`-th id.
    std::string id(std::size_t i) const;
    std::int64_t ms() const { return ms_; }
    std::uint64_t counter(std::size_t i) const { return first_ + i; }

  private:
    std::int64_t ms_;
    std::uint64_t first_;
};

/// The bytes a store's entries take at most (in their compact form, which is
/// less than their text), whatever its entry limit: without it one peer
/// sending megabyte lines could fill the machine's memory within a tab's
/// entry limit. Oldest unpinned, unguarded entries go first, as with the
/// entry limit, and also while the store is paused.
inline constexpr std::uint64_t kMaxStoredBytes = std::uint64_t{1} << 30;

/// A shared handle: copies work on the same store.
class LogStore {
  public:
    explicit LogStore(std::uint64_t limit, std::uint64_t byte_budget = kMaxStoredBytes);

    /// Appends a value (normally an object) and truncates.
    std::pair<std::string, TruncateResult> add_log(boost::json::value value) const;
    /// A record of `parts` with the store's next id, not stored yet. A
    /// writer with many lines at hand stores them with one `add_records`, so
    /// that readers give way to it once, not per line.
    LogRef new_record(const RecordParts& parts) const;
    /// The same of the stored object whose members are `members` (compact
    /// JSON text without the braces).
    LogRef new_record(std::string_view members) const;
    /// A record of `value` with the store's next id, not stored yet.
    LogRef new_value_record(const boost::json::value& value) const;
    /// The store's next `count` ids at once, for records that writers of
    /// their own (`RecordWriter` on `blocks()`) write, on other threads say.
    IdBlock reserve_ids(std::size_t count) const;
    /// Where the entries of this store are written.
    BlockSource& blocks() const;
    /// Appends records made by `new_record`, in order, and truncates once,
    /// all in one critical section (which leaves what each append with its
    /// own truncation would leave). Returns the number of entries after it;
    /// the ids the truncation removes are not collected. `retired`, when
    /// given, takes the removed records themselves, so that the caller can
    /// let go of them off its own path.
    std::size_t add_records(std::span<const LogRef> records,
                            std::vector<LogRef>* retired = nullptr) const;
    TruncateResult truncate_logs() const;
    std::vector<std::string> set_limit(std::uint64_t limit) const;
    std::uint64_t current_limit() const;
    /// Returns whether the store was paused before.
    bool set_paused(bool paused) const;
    bool is_paused() const;
    void set_guard_ids(std::unordered_set<std::string> ids) const;
    bool toggle_pin(const std::string& id) const;
    void clear_all_pins() const;
    std::unordered_set<std::string> get_pinned_ids() const;
    std::vector<std::string> clear_logs_with_mode(KeepPinned keep) const;
    WindowedLogs get_window(const std::optional<std::string>& anchor, WindowDirection direction,
                            std::uint64_t limit) const;
    /// The newest `limit` entries (0 counts as 1) as `get_window` gives them,
    /// or fewer: the newest whose texts, joined by commas, fit
    /// `text_budget` bytes, and never fewer than one. Only the handles of the
    /// window are copied.
    WindowedLogs newest_window(std::uint64_t limit, std::uint64_t text_budget) const;
    /// The `limit` entries (0 counts as 1) from the one whose id is
    /// `first_id` on, that one included, or fewer: those whose texts, joined
    /// by commas, fit `text_budget` bytes, and never fewer than one. Once
    /// that entry is gone, from the first later one; nothing when there is
    /// none. The window of a reader who holds a place
    /// while newer entries arrive.
    std::optional<WindowedLogs> window_starting_at(const std::string& first_id, std::uint64_t limit,
                                                   std::uint64_t text_budget) const;
    /// Every entry's value with "id", front to back (copies; prefer `snapshot`).
    std::vector<boost::json::value> get_all_logs() const;
    /// Handles onto every entry, front to back, as they were at one moment;
    /// copies no value. A large store is copied in runs that let go of the
    /// read lock, as the newest window is.
    std::vector<LogRef> snapshot() const;
    /// The same as a `RecordSnapshot`, for a scan that keeps few of them.
    RecordSnapshot snapshot_records() const;
    /// The entries after the first one whose id is `from_id` (none when no
    /// entry has it; from the front without it), up to and including the
    /// first later one whose id is `to_id` (to the back without it or when no
    /// later entry has it), at most `limit` of them. Only the handles
    /// returned are copied under the read lock.
    LogRange get_range(const std::optional<std::string>& from_id,
                       const std::optional<std::string>& to_id,
                       std::optional<std::uint64_t> limit) const;
    /// The id of the entry just before the first one whose id is `id` (the
    /// newest entry's when none has it); nothing when that is the front.
    std::optional<std::string> id_before(const std::string& id) const;
    /// Handles onto the entries whose record passes `keep`, front to back,
    /// without copying the rest. `keep` runs under the read lock, which is let
    /// go every few thousand entries so that an append waits for one such run
    /// at most; entries that arrive meanwhile are tested too, each entry at
    /// most once. `keep` must not call the store. `reads` says what `keep`
    /// mostly looks at, so that it is fetched ahead. Entries whose record's
    /// signature lacks a bit of `required_signature` fail unread.
    std::vector<LogRef> select(const std::function<bool(const LogRecord&)>& keep,
                               SelectReads reads = SelectReads::Records,
                               std::uint64_t required_signature = 0) const;
    /// Handles onto the entries whose value passes `keep`, front to back; the
    /// predicate runs under the read lock, each value read into a scratch arena.
    std::vector<LogRef> filter(const std::function<bool(const boost::json::value&)>& keep) const;
    /// The entries as the store's operations describe them (copies).
    std::vector<StoredLogEntry> entries() const;
    std::size_t len() const;
    std::uint64_t estimate_memory_bytes_fast() const { return len() * 500; }
    /// The bytes all entries take (what the byte budget counts).
    std::uint64_t stored_bytes() const;

    /// Replaces each entry's value with `remake(old value without id)` under
    /// the write lock for the whole pass; a `std::nullopt` keeps the entry.
    /// Ids, order and pins stay. Returns how many entries were replaced.
    std::size_t replace_values(
        const std::function<std::optional<boost::json::value>(const boost::json::value&)>& remake)
        const;
    /// Up to `max` distinct raw texts of entries no pipeline step parsed, newest first.
    std::vector<std::string> get_unparsed_logs(std::size_t max) const;

    /// A record built outside any store, with the given id.
    static LogRef make_record(std::string_view id, const boost::json::value& value);

    bool same_store(const LogStore& other) const { return state_ == other.state_; }

  private:
    struct State;
    std::shared_ptr<State> state_;
};

/// The raw text a stored value was made from: the first string among "Raw",
/// "Plain", "Structured"."raw" and "Json"."raw".
std::optional<std::string_view> extract_raw_text(const boost::json::value& value);

}  // namespace tarnwick::log_store
