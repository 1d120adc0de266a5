/*
 * Turns the parts of a log entry into one packed record in a block and reads that record back as
 * JSON text or as a generic value. For a stored generic value, parts_of picks the shape and
 * RecordWriter::write lays out header, raw text, extra texts and tape in that order; the accessors
 * find each piece again by adding up the sizes in the header. The size functions mirror the append
 * functions piece by piece, so a change to the written text has to be made in both. A record
 * relies on its block for shared strings and for its lifetime, which the returned LogRef holds by
 * a reference count.
 */
#include "log_store_record.hpp"

#include <algorithm>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/value.hpp>
#include <charconv>
#include <chrono>
#include <new>

#include "member_signature.hpp"
#include "server/log_entry.hpp"
#include "util/json_writer.hpp"
#include "util/utf8.hpp"

namespace tarnwick::log_store {

// Four 8-byte fields, five 4-byte ones and the last 4 bytes make 32 + 20 + 4 = 56. The payload
// begins right behind the header, so a new field moves every offset and also counts into each
// entry's size.
static_assert(sizeof(LogRecord) == 56, "the header is laid out as the file's comment says");

namespace {

// These pieces are shared by append_head and head_size, so that the written text and the counted
// size cannot drift apart in them.
constexpr std::string_view kJsonHead = R"({"Json":{"raw":)";
constexpr std::string_view kValueKey = R"(,"value":)";

// Rounds up to a multiple of 8: 13 becomes 20 with the low three bits cleared, that is 16, while
// 16 stays 16.
std::size_t align8(std::size_t n) {
    return (n + 7) & ~std::size_t{7};
}

// Seven bits a byte, lowest first, the high bit set on every byte but the last: 300 becomes 0xAC
// 0x02. Zero still takes one byte.
void append_varint(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

// "log-" ms "-" counter.
std::size_t format_id(char* out, std::int64_t ms, std::uint64_t counter) {
    // The caller's buffer must hold 48 bytes. The longest 64-bit millisecond count takes 20
    // characters with its sign, so the second dash stands at index 24 at the latest and a 20-digit
    // counter ends by 45. No terminating zero is written; the length is the result.
    std::copy_n("log-", 4, out);
    char* end = std::to_chars(out + 4, out + 24, ms).ptr;
    *end = '-';
    end = std::to_chars(end + 1, out + 48, counter).ptr;
    return static_cast<std::size_t>(end - out);
}

}  // namespace

// An id made by a store is not kept as text but formatted from its two numbers on each call; only
// an id of the caller's lies among the extra texts.
std::string LogRecord::id() const {
    if ((flags_ & kOwnId) != 0)
        return std::string(extra(Extra::OwnId));
    char text[48];
    return std::string(text, format_id(text, id_ms_, counter_));
}

void LogRecord::append_id(std::string& out) const {
    if ((flags_ & kOwnId) != 0) {
        out.append(extra(Extra::OwnId));
        return;
    }
    char text[48];
    out.append(text, format_id(text, id_ms_, counter_));
}

bool LogRecord::has_id(std::string_view id) const {
    if ((flags_ & kOwnId) != 0)
        return extra(Extra::OwnId) == id;
    char text[48];
    return std::string_view(text, format_id(text, id_ms_, counter_)) == id;
}

std::uint64_t LogRecord::serial() const {
    // Entries are padded to 8 bytes, so the low three bits of the offset tell nothing and are
    // dropped. Block serial 3 and offset 4096 give 3 * 1048576 + 512 = 3146240. The 20 bits hold
    // offsets below 8 MiB; a larger one would run into the bits of the block's serial.
    return (block()->serial << 20) | (block_offset_ >> 3);
}

// Must stay the same sum that RecordWriter::write asks the block for.
std::size_t LogRecord::size() const {
    return align8(sizeof(LogRecord) + raw_size_ + extra_size_ + tape_size_);
}

// The table below follows the order of the Extra enumerators, which is also the order write
// appends the texts in; all three have to change together.
std::string_view LogRecord::extra(Extra which) const {
    // The texts present before the one wanted are skipped.
    const bool present[] = {(flags_ & kOwnId) != 0, (flags_ & kHasSource) != 0,
                            kind() == EntryKind::Structured, (flags_ & kHasParsedBy) != 0,
                            (flags_ & kHasParsedByName) != 0};
    const auto* p = reinterpret_cast<const std::uint8_t*>(payload() + raw_size_);
    // The loop has no bound of its own: it ends only at the wanted text. A caller must therefore
    // have checked the flag, or the kind for the format, before asking.
    for (int i = 0;; ++i) {
        if (!present[i])
            continue;
        // Reading the varint moves p on to the text's bytes. The low bit tells the two forms
        // apart: 6 is a text of 3 bytes that follows here, 11 is number 5 of the shared strings.
        const std::uint64_t head = tape::detail::read_varint(p);
        const bool shared = (head & 1) != 0;
        if (i == static_cast<int>(which)) {
            if (shared)
                return block()->shared->get(static_cast<std::uint32_t>(head >> 1));
            return {reinterpret_cast<const char*>(p), static_cast<std::size_t>(head >> 1)};
        }
        // A shared text has no bytes here, so only a text kept in place is stepped over.
        if (!shared)
            p += head >> 1;
    }
}

void LogRecord::append_quoted_raw(std::string& out) const {
    if (raw_escapes_ == kRawEscapesUncounted)
        json::append_quoted(out, raw());
    else
        json::append_quoted_measured(out, raw(), raw_escapes_);
}

std::size_t LogRecord::quoted_raw_size() const {
    if (raw_escapes_ == kRawEscapesUncounted)
        return json::quoted_size(raw());
    // Each counted escape adds one byte and the quotes add two: a raw text of 8 bytes with two
    // quotation marks in it takes 8 + 2 + 2 = 12.
    return raw_size_ + raw_escapes_ + 2;
}

std::optional<Timestamp> LogRecord::received_at() const {
    // The flag decides, not the number, since 0 nanoseconds is a valid time too.
    if ((flags_ & kHasReceived) == 0)
        return std::nullopt;
    return Timestamp(std::chrono::nanoseconds(received_ns_));
}

std::optional<std::string_view> LogRecord::source() const {
    if ((flags_ & kHasSource) == 0)
        return std::nullopt;
    return extra(Extra::Source);
}

std::string_view LogRecord::format() const {
    // The format has no flag; it is there exactly when the kind is Structured, and asking extra
    // for it on another kind would find no end.
    if (kind() != EntryKind::Structured)
        return {};
    return extra(Extra::Format);
}

std::optional<std::string_view> LogRecord::parsed_by() const {
    if ((flags_ & kHasParsedBy) == 0)
        return std::nullopt;
    return extra(Extra::ParsedBy);
}

std::optional<std::string_view> LogRecord::parsed_by_name() const {
    if ((flags_ & kHasParsedByName) == 0)
        return std::nullopt;
    return extra(Extra::ParsedByName);
}

namespace {

constexpr std::string_view kPlainHead = R"({"Plain":)";
constexpr std::string_view kRawHead = R"({"Raw":)";
constexpr std::string_view kStructuredHead = R"({"Structured":{"fields":)";
constexpr std::string_view kFormatKey = R"(,"format":)";
constexpr std::string_view kRawKey = R"(,"raw":)";

// The text up to the stamps. Shapes kept whole are written here entirely.
void append_head(const LogRecord& r, std::string& out) {
    // The shape's name comes first because capital letters sort before the underscore, and that
    // before small letters: "Json", "_received_at", "_source", "id". The first four shapes leave
    // the outer object open for append_tail; Object and Other are complete here.
    switch (r.kind()) {
        case EntryKind::Plain:
            out += kPlainHead;
            r.append_quoted_raw(out);
            return;
        case EntryKind::Raw:
            out += kRawHead;
            r.append_quoted_raw(out);
            return;
        case EntryKind::Json:
            out += kJsonHead;
            r.append_quoted_raw(out);
            out += kValueKey;
            tape::append_text(out, r.tape());
            out.push_back('}');
            return;
        // Inside the body the keys are sorted as well: fields, format, raw.
        case EntryKind::Structured:
            out += kStructuredHead;
            tape::append_text(out, r.tape());
            out += kFormatKey;
            json::append_quoted(out, r.format());
            out += kRawKey;
            r.append_quoted_raw(out);
            out.push_back('}');
            return;
        case EntryKind::Object: {
            json::Writer w(out);
            tape::write_object_with_id(w, r.tape(), r.id());
            return;
        }
        case EntryKind::Other:
            out += R"({"id":")";
            r.append_id(out);
            out += R"(","value":)";
            tape::append_text(out, r.tape());
            out.push_back('}');
            return;
    }
}

// The bytes `append_head` writes, counted; npos for the shapes kept whole.
// `tape_text` is the tape's text size when the reading counted it (0: not).
std::size_t head_size(const LogRecord& r, std::size_t tape_text) {
    // Zero can stand for "not counted" because no JSON value has an empty text.
    const auto tape_size = [&] { return tape_text != 0 ? tape_text : tape::text_size(r.tape()); };
    switch (r.kind()) {
        case EntryKind::Plain:
            return kPlainHead.size() + r.quoted_raw_size();
        case EntryKind::Raw:
            return kRawHead.size() + r.quoted_raw_size();
        case EntryKind::Json:
            // The last byte is the brace that closes the inner object; the outer one is counted in
            // tail_size.
            return kJsonHead.size() + r.quoted_raw_size() + kValueKey.size() + tape_size() + 1;
        case EntryKind::Structured:
            return kStructuredHead.size() + tape_size() + kFormatKey.size() +
                   json::quoted_size(r.format()) + kRawKey.size() + r.quoted_raw_size() + 1;
        case EntryKind::Object:
        case EntryKind::Other:
            break;
    }
    return std::string::npos;
}

constexpr std::string_view kReceivedKey = R"(,"_received_at":")";
constexpr std::string_view kSourceKey = R"(,"_source":)";
constexpr std::string_view kIdKey = R"(,"id":")";
constexpr std::string_view kParsedByKey = R"(,"parsed_by":)";
constexpr std::string_view kParsedByNameKey = R"(,"parsed_by_name":)";

// The rest after the head: the stamps, the id and what sorts after it.
void append_tail(const LogRecord& r, std::string& out) {
    // These two shapes already carry their id and closing brace from append_head.
    if (r.kind() == EntryKind::Object || r.kind() == EntryKind::Other)
        return;
    if (const auto received = r.received_at()) {
        out += kReceivedKey;
        server::log_entry::append_utc_offset(out, *received);
        out.push_back('"');
    }
    if (const auto source = r.source()) {
        out += kSourceKey;
        json::append_quoted(out, *source);
    }
    out += kIdKey;
    r.append_id(out);
    out.push_back('"');
    if (const auto by = r.parsed_by()) {
        out += kParsedByKey;
        json::append_quoted(out, *by);
    }
    if (const auto name = r.parsed_by_name()) {
        out += kParsedByNameKey;
        json::append_quoted(out, *name);
    }
    out.push_back('}');
}

// The bytes `append_utc_offset` writes for `t`, counted: "YYYY-MM-DDTHH:MM:SS",
// the fraction in 3, 6 or 9 digits after a point when there is one, "+00:00".
std::size_t utc_offset_size(Timestamp t) {
    using namespace std::chrono;
    // The fixed count below supposes a year of four digits. Any other year is written out and
    // measured instead.
    const int year = static_cast<int>(year_month_day{floor<days>(t)}.year());
    if (year < 0 || year > 9999) {
        std::string text;
        server::log_entry::append_utc_offset(text, t);
        return text.size();
    }
    // Rounding down rather than toward zero keeps the fraction from being negative for times
    // before 1970.
    const std::int64_t ns = (t - floor<seconds>(t)).count();
    // The counts include the point. 250'000'000 ns needs ".250", so 4; 1'500'000 ns needs
    // ".001500", so 7; 1'500 ns needs all nine digits, so 10. With 7 the whole stamp takes 19 + 7
    // + 6 = 32 bytes.
    const std::size_t fraction = ns == 0 ? 0 : ns % 1'000'000 == 0 ? 4 : ns % 1'000 == 0 ? 7 : 10;
    return 19 + fraction + 6;
}

// The bytes `append_tail` writes, counted without writing them.
std::size_t tail_size(const LogRecord& r) {
    // Follows append_tail condition by condition; a member added there and not here would make the
    // stored text size wrong.
    if (r.kind() == EntryKind::Object || r.kind() == EntryKind::Other)
        return 0;
    std::size_t size = 0;
    if (const auto received = r.received_at())
        size += kReceivedKey.size() + utc_offset_size(*received) + 1;
    if (const auto source = r.source())
        size += kSourceKey.size() + json::quoted_size(*source);
    if (r.has_own_id()) {
        size += kIdKey.size() + r.id().size() + 1;  // seldom: an id of the caller's
    } else {
        char id[48];
        size += kIdKey.size() + format_id(id, r.id_ms(), r.counter()) + 1;
    }
    if (const auto by = r.parsed_by())
        size += kParsedByKey.size() + json::quoted_size(*by);
    if (const auto name = r.parsed_by_name())
        size += kParsedByNameKey.size() + json::quoted_size(*name);
    return size + 1;
}

}  // namespace

void LogRecord::write_json(std::string& out) const {
    append_head(*this, out);
    append_tail(*this, out);
}

std::string LogRecord::json() const {
    std::string out;
    // The size was counted when the entry was written, so the string need not grow while it is
    // filled.
    out.reserve(text_size_);
    write_json(out);
    return out;
}

boost::json::value LogRecord::read_value(boost::json::storage_ptr storage) const {
    namespace bj = boost::json;
    // The value comes back as it was stored, without an id, unlike the text, which wraps it
    // together with one.
    if (kind() == EntryKind::Other)
        return tape::to_json(tape(), storage);
    if (kind() == EntryKind::Object) {
        bj::value v = tape::to_json(tape(), storage);
        // Assigning by key replaces an "id" the stored object already had and adds one where it
        // had none.
        v.get_object()["id"] = id();
        return v;
    }
    bj::object out(storage);
    // At most six members: the shape, the two stamps, the id and the two "parsed_by" names.
    out.reserve(6);
    switch (kind()) {
        case EntryKind::Plain:
            out.emplace("Plain", bj::string_view(raw()));
            break;
        case EntryKind::Raw:
            out.emplace("Raw", bj::string_view(raw()));
            break;
        case EntryKind::Json: {
            bj::object body(storage);
            body.reserve(2);
            body.emplace("raw", bj::string_view(raw()));
            body.emplace("value", tape::to_json(tape(), storage));
            out.emplace("Json", std::move(body));
            break;
        }
        // Structured is the only kind left here. Members go in as raw, format, fields, and a
        // Boost.JSON object keeps that order, so it is not the sorted order of write_json.
        default: {
            bj::object body(storage);
            body.reserve(3);
            body.emplace("raw", bj::string_view(raw()));
            body.emplace("format", bj::string_view(format()));
            body.emplace("fields", tape::to_json(tape(), storage));
            out.emplace("Structured", std::move(body));
            break;
        }
    }
    if (const auto received = received_at()) {
        std::string text;
        server::log_entry::append_utc_offset(text, *received);
        out.emplace("_received_at", text);
    }
    if (const auto s = source())
        out.emplace("_source", bj::string_view(*s));
    out.emplace("id", id());
    if (const auto by = parsed_by())
        out.emplace("parsed_by", bj::string_view(*by));
    if (const auto name = parsed_by_name())
        out.emplace("parsed_by_name", bj::string_view(*name));
    return bj::value(std::move(out));
}

boost::json::value LogRecord::value() const {
    return read_value({});
}

namespace {

// One arena per thread, started afresh for every value read: reading many
// entries allocates nothing once it has grown to the largest. Boost.JSON
// 1.81's monotonic_resource fails when it grows again after release(), so
// it is rebuilt instead.
struct Scratch {
    // Declared before the value so that it is destroyed after it when the thread ends: the value's
    // memory lies in the arena, and the storage pointer made from a plain address does not own it.
    std::optional<boost::json::monotonic_resource> arena;
    std::optional<boost::json::value> current;
    std::size_t since_rebuild = 0;
};

}  // namespace

const boost::json::value& LogRecord::scratch_value() const {
    thread_local Scratch s;
    // The old value has to go before the arena under it may be replaced. This also ends the life
    // of the reference handed out last, so a second read on the same thread, even from inside a
    // with_value call, invalidates the first.
    s.current.reset();
    // The first call builds the arena and leaves the count at 0. The next 4095 calls reuse it, so
    // 4096 values share one arena before it is rebuilt; a monotonic resource gives back nothing
    // when a single value is destroyed.
    if (!s.arena || ++s.since_rebuild == 4096) {
        s.arena.emplace(64 * 1024);
        s.since_rebuild = 0;
    }
    s.current.emplace(read_value(boost::json::storage_ptr(&*s.arena)));
    return *s.current;
}

// ---------------------------------------------------------------------------
// Parts of a generic value

namespace {

// Accepts null so that the result of if_contains can be passed straight in. The view points into
// the value and lives no longer than it.
std::optional<std::string_view> string_of(const boost::json::value* v) {
    if (v == nullptr || !v->is_string())
        return std::nullopt;
    return std::string_view(v->get_string());
}

// An arrival time written as the store writes it, read back exactly.
std::optional<Timestamp> stamp_of(std::string_view text) {
    auto t = parse_rfc3339(text);
    if (!t)
        return std::nullopt;
    // Only the nanoseconds are stored, so the text must be exactly what they would be written as.
    // A time ending in "Z" is turned down, since the store writes "+00:00", and the entry is then
    // kept whole with its text intact.
    std::string again;
    server::log_entry::append_utc_offset(again, *t);
    if (again != text)
        return std::nullopt;
    return t;
}

RecordParts whole(const boost::json::value& stored) {
    RecordParts p;
    p.kind = stored.is_object() ? EntryKind::Object : EntryKind::Other;
    p.value = &stored;
    p.signature = entry_signature(stored);
    return p;
}

}  // namespace

// The result holds views and a pointer into the stored value, which must stay alive and unchanged
// until the parts are written. Whenever something would not survive the split into parts, the
// value is kept whole, so nothing but the "id" is dropped.
RecordParts parts_of(const boost::json::value& stored) {
    const auto* o = stored.if_object();
    if (o == nullptr)
        return whole(stored);
    RecordParts p;
    const boost::json::value* variant = nullptr;
    int variants = 0;
    for (const auto& kv : *o) {
        const std::string_view key = kv.key();
        if (key == "Plain" || key == "Raw" || key == "Json" || key == "Structured") {
            variant = &kv.value();
            p.kind = key == "Plain"  ? EntryKind::Plain
                     : key == "Raw"  ? EntryKind::Raw
                     : key == "Json" ? EntryKind::Json
                                     : EntryKind::Structured;
            // Counted because an object with both "Plain" and "Raw" would otherwise lose one of
            // them; one with neither has no shape at all.
            ++variants;
        } else if (key == "_received_at") {
            const auto text = string_of(&kv.value());
            if (!text || !(p.received_at = stamp_of(*text)))
                return whole(stored);
        } else if (key == "_source") {
            if (!(p.source = string_of(&kv.value())))
                return whole(stored);
        } else if (key == "parsed_by") {
            if (!(p.parsed_by = string_of(&kv.value())))
                return whole(stored);
        } else if (key == "parsed_by_name") {
            if (!(p.parsed_by_name = string_of(&kv.value())))
                return whole(stored);
        } else if (key != "id") {
            return whole(stored);
        }
    }
    if (variants != 1)
        return whole(stored);
    // The writer keeps these two names for Structured entries only, so on any other shape they
    // would be lost.
    if (p.kind != EntryKind::Structured && (p.parsed_by || p.parsed_by_name))
        return whole(stored);
    switch (p.kind) {
        case EntryKind::Plain:
        case EntryKind::Raw: {
            const auto text = string_of(variant);
            if (!text)
                return whole(stored);
            p.raw = *text;
            return p;
        }
        case EntryKind::Json: {
            const auto* body = variant->if_object();
            // Two members in all and both names found below means that there is no further member
            // to lose. The Structured case does the same with three.
            if (body == nullptr || body->size() != 2)
                return whole(stored);
            const auto raw = string_of(body->if_contains("raw"));
            p.value = body->if_contains("value");
            if (!raw || p.value == nullptr)
                return whole(stored);
            p.raw = *raw;
            p.signature = member_signature(*p.value);
            return p;
        }
        default: {
            const auto* body = variant->if_object();
            if (body == nullptr || body->size() != 3)
                return whole(stored);
            const auto raw = string_of(body->if_contains("raw"));
            const auto format = string_of(body->if_contains("format"));
            p.value = body->if_contains("fields");
            if (!raw || !format || p.value == nullptr)
                return whole(stored);
            p.raw = *raw;
            p.format = *format;
            p.signature = member_signature(*p.value);
            return p;
        }
    }
}

// ---------------------------------------------------------------------------
// Writing an entry

LogRef RecordWriter::write(const RecordParts& parts, std::int64_t id_ms, std::uint64_t counter) {
    // Shapes kept whole have everything in the tape. Their raw text, source and arrival time are
    // left out even if the caller filled them in, as append_tail would not write them.
    const bool kept_whole = parts.kind == EntryKind::Object || parts.kind == EntryKind::Other;
    const std::string_view raw = kept_whole ? std::string_view() : parts.raw;
    tape_.clear();
    bool ascii = true;
    // A tape read by the caller is taken as it is. Its strings refer to places in the raw text, so
    // the parts must carry the very text it was read from.
    if (!parts.tape.empty()) {
        ascii = parts.tape_ascii;
    } else if (parts.kind == EntryKind::Json || parts.kind == EntryKind::Structured || kept_whole) {
        tape::Encoder encoder(tape_, raw, &shared_);
        // Without a value, a Structured entry gets an empty object as its fields and the other
        // kinds get null.
        if (parts.value != nullptr)
            encoder.value(*parts.value);
        else if (parts.kind == EntryKind::Structured)
            encoder.value(boost::json::object());
        else
            encoder.null();
        ascii = encoder.ascii();
    }
    // This may be a view of tape_, which must therefore stay untouched until the bytes have been
    // copied into the block.
    const std::string_view tape = parts.tape.empty() ? std::string_view(tape_) : parts.tape;
    // The extra texts, in the order `extra` reads them.
    extras_.clear();
    std::uint8_t flags = 0;
    bool extras_ascii = true;
    // Texts that many entries share are kept once in the store.
    const auto add_extra = [&](std::string_view s, bool shareable) {
        // Checked before sharing, as a shared text appears in the JSON text just like one kept in
        // place.
        extras_ascii = extras_ascii && utf8::is_ascii(s);
        if (shareable) {
            // Interning may yield no number, in which case the text is kept in place below. Number
            // 5 is written as 11, a text of 12 bytes as 24 followed by its bytes.
            if (const auto id = shared_.intern(s)) {
                append_varint(extras_, (std::uint64_t{*id} << 1) | 1);
                return;
            }
        }
        append_varint(extras_, std::uint64_t{s.size()} << 1);
        extras_.append(s);
    };
    if (parts.own_id) {
        flags |= LogRecord::kOwnId;
        add_extra(*parts.own_id, false);
    }
    if (parts.source && !kept_whole) {
        flags |= LogRecord::kHasSource;
        add_extra(*parts.source, true);
    }
    // From the format on, the texts belong to Structured alone, and the order of the calls must
    // match the Extra enumerators.
    if (parts.kind == EntryKind::Structured) {
        add_extra(parts.format, true);
        if (parts.parsed_by) {
            flags |= LogRecord::kHasParsedBy;
            add_extra(*parts.parsed_by, true);
        }
        if (parts.parsed_by_name) {
            flags |= LogRecord::kHasParsedByName;
            add_extra(*parts.parsed_by_name, true);
        }
    }
    if (parts.received_at && !kept_whole)
        flags |= LogRecord::kHasReceived;

    // For example 56 + 100 + 9 + 40 = 205 bytes are padded to 208, which keeps the next entry
    // aligned for its 8-byte fields.
    const std::size_t size = align8(sizeof(LogRecord) + raw.size() + extras_.size() + tape.size());
    Block* block = nullptr;
    std::uint32_t offset = 0;
    char* at = blocks_.room(size, block, offset);
    auto* r = new (at) LogRecord();
    // Needed before any accessor that goes through block(), such as tape(), which the size count
    // below uses.
    r->block_offset_ = offset;
    r->raw_size_ = static_cast<std::uint32_t>(raw.size());
    r->extra_size_ = static_cast<std::uint32_t>(extras_.size());
    r->tape_size_ = static_cast<std::uint32_t>(tape.size());
    r->counter_ = counter;
    r->id_ms_ = id_ms;
    r->received_ns_ = parts.received_at ? parts.received_at->time_since_epoch().count() : 0;
    r->signature_ = parts.signature;
    r->kind_ = static_cast<std::uint8_t>(parts.kind);
    r->flags_ = flags;
    // Measured once here: the text's size needs it, and every window that
    // shows the entry would measure it again. Only ASCII has short escapes.
    bool raw_ascii = raw.empty();
    if (!raw.empty()) {
        // A count of 0xFFFF or more does not fit beside the mark for "uncounted", so 65534 is the
        // largest kept. Otherwise the field keeps that mark from its initializer, and the ASCII
        // check is made on its own.
        if (const auto escapes = json::short_escapes(raw);
            escapes && *escapes < LogRecord::kRawEscapesUncounted) {
            r->raw_escapes_ = static_cast<std::uint16_t>(*escapes);
            raw_ascii = true;
        } else {
            raw_ascii = utf8::is_ascii(raw);
        }
    }
    char* payload = at + sizeof(LogRecord);
    // An empty view may have no data at all, which memcpy must not be given.
    const auto put = [&](std::string_view bytes) {
        if (!bytes.empty())
            std::memcpy(payload, bytes.data(), bytes.size());
        payload += bytes.size();
    };
    // raw(), extra() and tape() find their bytes by adding the sizes in this order.
    put(raw);
    put(extras_);
    put(tape);
    // This reference belongs to the handle returned at the end, which adopts it without adding
    // another.
    block->retain();

    // The text's size and whether it is all ASCII, known without writing it
    // but for the shapes kept whole.
    scratch_.clear();
    // The count reads the record itself, so header fields, flags, escapes and payload must all be
    // in place by now.
    if (const std::size_t head = head_size(*r, parts.tape.empty() ? 0 : parts.tape_text_size);
        head != std::string::npos) {
        r->text_size_ = static_cast<std::uint32_t>(head + tail_size(*r));
        // The three checks cover every part that comes from outside; the keys, the stamp and an id
        // made of numbers are ASCII anyway.
        if (raw_ascii && extras_ascii && ascii)
            r->flags_ |= LogRecord::kAscii;
    } else {
        r->write_json(scratch_);
        r->text_size_ = static_cast<std::uint32_t>(scratch_.size());
        if (utf8::is_ascii(scratch_))
            r->flags_ |= LogRecord::kAscii;
        if (scratch_.capacity() > (1U << 20))
            std::string().swap(scratch_);  // one huge entry must not pin its buffer
    }
    // The bytes are already in the block, so a buffer that grew beyond 1 MiB can be let go here;
    // smaller ones are kept for the next entry.
    if (tape_.capacity() > (1U << 20))
        std::string().swap(tape_);
    return LogRef::adopt(r);
}

}  // namespace tarnwick::log_store
