#pragma once
// One stored log entry, written once into a block (log_store_block.hpp) and
// never changed, and the handle that keeps its block alive.
//
// An entry is a fixed header and what the stored value needs beyond it:
//
//   header (56 bytes)
//     counter        8  the id's counter ("log-" ms "-" counter)
//     id ms          8  the id's milliseconds
//     received at    8  "_received_at" as nanoseconds since the epoch
//     signature      8  the member signature of the parsed fields
//     block offset   4  where the entry lies in its block (finds the block)
//     text size      4  bytes of the entry's JSON text with its "id": what a
//                       window carries and what the store's budget counts
//     raw size       4  bytes of the raw text
//     tape size      4  bytes of the value's tape
//     extra size     4  bytes of the short texts below
//     kind           1  which shape the stored value has (EntryKind)
//     flags          1  which of the optional parts are there, and whether
//                       the text is all ASCII
//     raw escapes    2  the escapes quoting the raw text adds, counted when
//                       the entry is made (all ones: not counted, the raw
//                       text needs other escapes or has too many), so that
//                       writing the text does not measure it again
//   raw text            the line as framed (the "raw", "Plain" or "Raw")
//   extra texts         when present: an id not made by a store (records
//                       built elsewhere, such as tests), "_source", the
//                       format, "parsed_by", "parsed_by_name"; each a varint
//                       of its length times two and its bytes, or of its
//                       number in the store's shared strings times two plus one
//   tape                the parsed value, the parsed fields, or for any other
//                       shape the whole stored value (log_store_tape.hpp);
//                       its strings mostly point into the raw text
//
// padded to 8 bytes. The JSON text is written from these parts when a
// window, an agent or a command asks for it, byte for byte what the JSON
// writer makes of the stored value (keys sorted, numbers as read); its size
// is counted when the entry is made, without writing it.

#include <boost/json/fwd.hpp>
#include <boost/json/storage_ptr.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "log_store_block.hpp"
#include "log_store_tape.hpp"
#include "util/timestamp.hpp"

namespace tarnwick::log_store {

/// The shapes of stored values an entry keeps in parts; any other value is
/// kept whole as a tape.
enum class EntryKind : std::uint8_t {
    Plain,       // {"Plain": raw}
    Raw,         // {"Raw": raw}
    Json,        // {"Json": {"raw": raw, "value": tape}}
    Structured,  // {"Structured": {"fields": tape, "format", "raw": raw}}, "parsed_by"...
    Object,      // any other object: the tape
    Other,       // a value that is not an object: the tape, shown as {"id", "value"}
};

class LogRecord {
  public:
    LogRecord(const LogRecord&) = delete;
    LogRecord& operator=(const LogRecord&) = delete;

    std::string id() const;
    void append_id(std::string& out) const;
    /// Whether the id is `id`, without writing it anywhere.
    bool has_id(std::string_view id) const;
    std::uint64_t counter() const { return counter_; }
    std::int64_t id_ms() const { return id_ms_; }
    /// Whether the id is one given by the maker of the record rather than a
    /// store's ("log-" ms "-" counter); its counter is then 0.
    bool has_own_id() const { return (flags_ & kOwnId) != 0; }
    /// Names this entry among all entries of the process, for good.
    std::uint64_t serial() const;

    EntryKind kind() const { return static_cast<EntryKind>(kind_); }
    /// Whether the stored value is an object (its text then is the value with
    /// "id"); any other value is shown as {"id", "value"}.
    bool holds_object() const { return kind() != EntryKind::Other; }

    /// The bytes of the JSON text.
    std::size_t text_size() const { return text_size_; }
    /// Appends the JSON text: the stored value with its "id".
    void write_json(std::string& out) const;
    /// The same in a string of its own.
    std::string json() const;

    /// The raw text of a Plain, Raw, Json or Structured entry.
    std::string_view raw() const { return {payload(), raw_size_}; }
    /// Appends the raw text as a quoted JSON string, and the bytes that takes.
    void append_quoted_raw(std::string& out) const;
    std::size_t quoted_raw_size() const;
    /// Whether there is a tape: the parsed value of a Json entry, the fields
    /// of a Structured one, the whole value of any other shape.
    bool has_tape() const { return tape_size_ != 0; }
    tape::Value tape() const {
        return {reinterpret_cast<const std::uint8_t*>(payload() + raw_size_ + extra_size_), raw(),
                block()->shared.get()};
    }

    std::optional<Timestamp> received_at() const;
    std::optional<std::string_view> source() const;
    /// A Structured entry's format, "parsed_by" and "parsed_by_name".
    std::string_view format() const;
    std::optional<std::string_view> parsed_by() const;
    std::optional<std::string_view> parsed_by_name() const;

    /// The summary of the (name, string) pairs of the parsed fields, see
    /// `member_signature`.
    std::uint64_t signature() const { return signature_; }
    /// Whether the JSON text holds only ASCII bytes (searches then fold
    /// letters by their ASCII case alone).
    bool is_ascii() const { return (flags_ & kAscii) != 0; }

    /// The stored value as a generic value in `storage`: an object with
    /// "id", or, for any other stored value, the value itself.
    boost::json::value read_value(boost::json::storage_ptr storage) const;
    /// The same on the heap.
    boost::json::value value() const;
    /// Calls `use` with the value read into this thread's scratch arena; the
    /// value is valid only during the call. For the few readers that want a
    /// generic value.
    template <class Use>
    decltype(auto) with_value(Use&& use) const {
        return std::forward<Use>(use)(scratch_value());
    }

    /// Bytes the entry takes in its block.
    std::size_t size() const;
    /// The block the entry lies in.
    Block* block() const { return Block::of(this, block_offset_); }

  private:
    friend class RecordWriter;
    LogRecord() = default;

    static constexpr std::uint8_t kHasReceived = 1;
    static constexpr std::uint8_t kHasSource = 2;
    static constexpr std::uint8_t kHasParsedBy = 4;
    static constexpr std::uint8_t kHasParsedByName = 8;
    static constexpr std::uint8_t kAscii = 16;
    static constexpr std::uint8_t kOwnId = 32;
    static constexpr std::uint16_t kRawEscapesUncounted = 0xFFFF;

    enum class Extra { OwnId, Source, Format, ParsedBy, ParsedByName };

    const char* payload() const { return reinterpret_cast<const char*>(this + 1); }
    /// One of the extra texts (present by the flags and the kind).
    std::string_view extra(Extra which) const;
    const boost::json::value& scratch_value() const;

    std::uint64_t counter_ = 0;
    std::int64_t id_ms_ = 0;
    std::int64_t received_ns_ = 0;
    std::uint64_t signature_ = 0;
    std::uint32_t block_offset_ = 0;
    std::uint32_t text_size_ = 0;
    std::uint32_t raw_size_ = 0;
    std::uint32_t tape_size_ = 0;
    std::uint32_t extra_size_ = 0;
    std::uint8_t kind_ = 0;
    std::uint8_t flags_ = 0;
    std::uint16_t raw_escapes_ = kRawEscapesUncounted;
};

/// A counted handle onto a stored entry: its block stays mapped while any
/// handle onto one of its entries exists. Eight bytes; copying one adds a
/// reference to the block.
class LogRef {
  public:
    LogRef() = default;
    LogRef(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)
    LogRef(const LogRef& other) : record_(other.record_) {
        if (record_ != nullptr)
            record_->block()->retain();
    }
    LogRef(LogRef&& other) noexcept : record_(std::exchange(other.record_, nullptr)) {}
    LogRef& operator=(LogRef other) noexcept {
        std::swap(record_, other.record_);
        return *this;
    }
    ~LogRef() { reset(); }

    /// A handle that takes over a reference the caller holds.
    static LogRef adopt(const LogRecord* record) {
        LogRef r;
        r.record_ = record;
        return r;
    }
    /// A handle of its own onto a record that something else keeps alive.
    static LogRef share(const LogRecord* record) {
        record->block()->retain();
        return adopt(record);
    }

    void reset() {
        if (record_ != nullptr)
            std::exchange(record_, nullptr)->block()->release();
    }
    const LogRecord* get() const { return record_; }
    const LogRecord* operator->() const { return record_; }
    const LogRecord& operator*() const { return *record_; }
    explicit operator bool() const { return record_ != nullptr; }
    bool operator==(std::nullptr_t) const { return record_ == nullptr; }
    bool operator==(const LogRef& other) const { return record_ == other.record_; }

  private:
    const LogRecord* record_ = nullptr;
};

/// What an entry is made of, before it is written.
struct RecordParts {
    EntryKind kind = EntryKind::Plain;
    std::string_view raw;
    std::optional<Timestamp> received_at;
    std::optional<std::string_view> source;
    std::string_view format;
    std::optional<std::string_view> parsed_by;
    std::optional<std::string_view> parsed_by_name;
    /// The parsed value (Json), the fields (Structured) or the whole stored
    /// value (Object, Other, which then have no raw text).
    const boost::json::value* value = nullptr;
    std::uint64_t signature = 0;
    /// An id of the caller's instead of "log-" ms "-" counter.
    std::optional<std::string_view> own_id;
    /// The value's tape, when the caller read it so already (in place of
    /// `value`; its places are in `raw`), and whether its own strings are ASCII.
    std::string_view tape;
    bool tape_ascii = true;
    /// The bytes of the tape's JSON text, when the caller counted them as it
    /// read (0: not counted, the writer counts them).
    std::size_t tape_text_size = 0;
};

/// The parts of any stored value: one of the shapes kept in parts when it
/// has exactly such a shape (any "id" member aside, which the store's
/// replaces), else the value whole.
RecordParts parts_of(const boost::json::value& stored);

/// Writes entries into the blocks of one source; one per thread at a time.
class RecordWriter {
  public:
    explicit RecordWriter(BlockSource& source) : blocks_(source), shared_(&source.shared()) {}

    /// The entry of `parts` with the id ("log-" ms "-" counter).
    LogRef write(const RecordParts& parts, std::int64_t id_ms, std::uint64_t counter);
    /// Gives back the block being filled (the next write takes one again).
    void finish() { blocks_.finish(); }

  private:
    BlockWriter blocks_;
    SharedStringsCache shared_;
    std::string tape_;
    std::string extras_;
    std::string scratch_;
};

}  // namespace tarnwick::log_store
