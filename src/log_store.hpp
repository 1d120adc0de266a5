#pragma once
// The bounded in-memory store of stored log values: one per tab and one
// global. Entries are appended under generated ids, truncated oldest first
// while sparing pinned and on-screen (guarded) entries, and cut into windows
// for the front end.
//
// Every stored entry is immutable and is kept as its compact JSON text (with
// its "id"), so a window update is a concatenation of cached texts. Values are
// read back from that text when a filter, an aggregation or a re-parse needs
// them, into a reusable per-thread arena: a parsed tree beside the text would
// cost about five times the text again.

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

#include "util/json_writer.hpp"

namespace tarnwick::log_store {

/// One stored log, immutable once built.
class LogRecord {
  public:
    LogRecord(std::string id, boost::json::value value);
    /// A record whose text the caller wrote: `members` are the compact JSON
    /// members of an object, keys sorted and each sorting before "id". The
    /// writer also says what it knows of them; the defaults claim nothing.
    struct FromMembers {
        /// `member_signature` of the parsed fields.
        std::uint64_t signature = ~std::uint64_t{0};
        /// For a JSON entry, where in `members` its parsed value starts; 0
        /// for any other entry.
        std::size_t value_at = 0;
    };
    LogRecord(std::string id, std::string_view members, FromMembers facts);

    const std::string& id() const { return id_; }
    /// Compact JSON of `value_with_id`: what windows carry.
    const std::string& json() const { return json_; }
    /// Whether the stored value is an object (its text then is the value with
    /// "id"); any other value is kept as {"id", "value"}.
    bool holds_object() const { return !wrapped_; }
    /// The part of `json()` that holds everything a query or a search reads:
    /// a JSON entry's text from its parsed value on (its raw line, quoted
    /// before it, is never searched), any other entry's whole text.
    std::string_view searchable_text() const {
        return std::string_view(json_).substr(searchable_from_);
    }
    /// The summary of the (name, string) pairs of the parsed fields, see
    /// `member_signature`.
    std::uint64_t signature() const { return signature_; }
    /// Whether the text holds only ASCII bytes (searches then fold letters
    /// by their ASCII case alone).
    bool is_ascii() const { return ascii_; }
    /// The stored value, read back from the text: an object with "id", or, for
    /// any other stored value, the value itself. A fresh copy on the heap.
    boost::json::value value() const;
    /// A number no other record of this process has: two records with the
    /// same number are the same record, with the same text.
    std::uint64_t serial() const { return serial_; }
    /// The stored value read into `storage` (a caller's arena, say).
    boost::json::value read_value(boost::json::storage_ptr storage) const;
    /// Calls `use` with the value read into this thread's scratch arena; the
    /// value is valid only during the call. For scans over many entries.
    template <class Use>
    decltype(auto) with_value(Use&& use) const {
        return std::forward<Use>(use)(scratch_value());
    }

    /// Whether this is a JSON entry whose parsed value `with_json_value` reads.
    bool has_json_value() const { return searchable_from_ != 0; }
    /// Calls `use` with a JSON entry's parsed value ("Json"."value") read
    /// alone into this thread's scratch arena, valid only during the call.
    /// Only when `has_json_value()`.
    template <class Use>
    decltype(auto) with_json_value(Use&& use) const {
        return std::forward<Use>(use)(scratch_json_value());
    }

  private:
    const boost::json::value& scratch_value() const;
    const boost::json::value& scratch_json_value() const;

    std::string id_;
    std::string json_;
    std::uint64_t serial_;
    std::uint64_t signature_ = 0;
    std::uint32_t searchable_from_ = 0;
    bool wrapped_ = false;  // not an object: the text is {"id", "value"}
    bool ascii_ = false;
};

using LogRef = std::shared_ptr<const LogRecord>;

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

/// What a selecting pass's test reads of the records it is given: the record
/// alone (its id, signature, flags) or its text as well.
enum class SelectReads : std::uint8_t { Records, RecordsAndTexts };

/// Cuts the front of a window until its entries' texts (joined by commas)
/// take at most `text_budget` bytes, keeping at least one entry: the newest
/// that fit. "has_more_before" then holds; "total" stays.
void keep_newest_within(WindowedLogs& window, std::uint64_t text_budget);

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

  private:
    std::int64_t ms_;
    std::uint64_t first_;
};

/// The stored text a store keeps at most, whatever its entry limit: without
/// it one peer sending megabyte lines could fill the machine's memory within
/// a tab's entry limit. Oldest unpinned, unguarded entries go first, as with
/// the entry limit, and also while the store is paused.
inline constexpr std::uint64_t kMaxStoredBytes = std::uint64_t{1} << 30;

/// A shared handle: copies work on the same store.
class LogStore {
  public:
    explicit LogStore(std::uint64_t limit, std::uint64_t byte_budget = kMaxStoredBytes);

    /// Appends a value (normally an object) and truncates.
    std::pair<std::string, TruncateResult> add_log(boost::json::value value) const;
    /// A record for a writer that writes the stored text itself, with the
    /// store's next id, not stored yet: `members` are the compact JSON
    /// members of the stored object, keys sorted and each sorting before "id"
    /// (which the store writes last), exactly the text `add_log` would make
    /// of that object. A writer with many lines at hand stores them with one
    /// `add_records`, so that readers give way to it once, not per line.
    LogRef new_record(std::string_view members, LogRecord::FromMembers facts = {}) const;
    /// A record of `value` with the store's next id, not stored yet.
    LogRef new_value_record(boost::json::value value) const;
    /// The store's next `count` ids at once. A record written with one of
    /// them (`LogRecord`'s written-text constructor) is stored as one from
    /// `new_record` is.
    IdBlock reserve_ids(std::size_t count) const;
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
    void set_paused(bool paused) const;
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
    /// Every entry's value with "id", front to back (copies; prefer `snapshot`).
    std::vector<boost::json::value> get_all_logs() const;
    /// Handles onto every entry, front to back, as they were at one moment;
    /// copies no value. A large store is copied in runs that let go of the
    /// read lock, as the newest window is.
    std::vector<LogRef> snapshot() const;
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
    /// The stored text of all entries, in bytes (what the byte budget counts).
    std::uint64_t stored_bytes() const;

    /// Replaces each entry's value with `remake(old value without id)` under
    /// the write lock for the whole pass; a `std::nullopt` keeps the entry.
    /// Ids, order and pins stay. Returns how many entries were replaced.
    std::size_t replace_values(
        const std::function<std::optional<boost::json::value>(const boost::json::value&)>& remake)
        const;
    /// Up to `max` distinct raw texts of entries no pipeline step parsed, newest first.
    std::vector<std::string> get_unparsed_logs(std::size_t max) const;

    /// Entries that a window shows for a record built outside a store (the
    /// query's filtered lists use this).
    static LogRef make_record(std::string id, boost::json::value value);

    bool same_store(const LogStore& other) const { return state_ == other.state_; }

  private:
    struct State;
    std::shared_ptr<State> state_;
};

/// The raw text a stored value was made from: the first string among "Raw",
/// "Plain", "Structured"."raw" and "Json"."raw".
std::optional<std::string_view> extract_raw_text(const boost::json::value& value);

}  // namespace tarnwick::log_store
