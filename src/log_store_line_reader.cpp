#include "log_store_line_reader.hpp"

#include <algorithm>
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/error.hpp>
#include <charconv>
#include <deque>
#include <limits>
#include <vector>

#include "log_store_tape.hpp"
#include "member_signature.hpp"
#include "util/json_writer.hpp"
#include "util/text_hash.hpp"
#include "util/utf8.hpp"
#include "util/value_reader.hpp"

namespace tarnwick::log_store {

namespace bj = boost::json;
using boost::system::error_code;

namespace {

// Whether an outermost name is one the stamp looks for: a time's, or a
// "date" or "time" it may be made of.
bool names_a_time(std::string_view name) {
    return name == "timestamp" || name == "ts" || name == "@timestamp";
}
bool names_date_or_time(std::string_view name) {
    return name.size() == 4 && (name == "date" || name == "time");
}

// Writes what the parser reads into a tape. A string the parser hands over
// whole from the text it reads (no escapes in it) lies in that text; when
// that text is the raw line, the string is kept as its place there.
//
// The same pass sums up the member signature's pairs, counts the bytes of
// the text the writer makes of the tape and hashes each object's names, so
// that nothing walks the tape again but for a repeated name.
struct TapeHandler {
    static constexpr std::size_t max_object_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_array_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_key_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_string_size = std::numeric_limits<std::size_t>::max();

    struct Frame {
        std::size_t body_from;
        std::size_t names_from;  // this object's first name in `names`
        bool object;
    };

    std::string* out = nullptr;
    std::optional<tape::Encoder> encoder;
    std::string_view input;  // the text being read
    bool places = false;     // whether `input` is the raw line
    std::vector<Frame> frames;
    bool dropped = false;    // a repeated name's earlier value was left out
    std::string parts;       // a string or key read in pieces
    std::string parts_read;  // the last one read so, whole
    bool in_parts = false;
    std::size_t depth = 0;
    std::size_t max_depth = json::kMaxDepth;
    // The signature's pairs the pass summed up.
    std::uint64_t signature = 0;
    std::size_t pairs = 0;
    // The text's bytes: each node's own, a colon per member, a comma
    // between elements (added as a container ends).
    std::size_t text_bytes = 0;
    // Whether the outermost object names a time ("timestamp", "ts",
    // "@timestamp") or a "date" or "time": what the stamp looks for.
    bool time_named = false;
    bool date_or_time_named = false;
    // The names of the objects open now, hashed, and the last name read
    // (kept in `name_copies` when it was read in pieces).
    std::vector<std::uint64_t> names;
    std::vector<std::uint64_t> sorted_names;  // a large object's, to look for repeats
    std::string_view last_name;
    std::deque<std::string> name_copies;

    void start(std::string& tape, std::string_view text, bool keep_places) {
        out = &tape;
        encoder.emplace(tape, keep_places ? text : std::string_view());
        input = text;
        places = keep_places;
        frames.clear();
        dropped = false;
        parts.clear();
        in_parts = false;
        depth = 0;
        signature = 0;
        pairs = 0;
        text_bytes = 0;
        time_named = false;
        date_or_time_named = false;
        names.clear();
        last_name = {};
        name_copies.clear();
    }

    // A string (value or name) as the tape takes it; returns it.
    std::string_view string_node(bj::string_view s);
    void count_pair(std::string_view text) {
        if (text.size() > kSignatureMaxText || pairs > kSignatureMaxPairs)
            return;
        if (++pairs <= kSignatureMaxPairs)
            signature |= pair_bits(last_name, text);
    }
    bool in_object() const { return !frames.empty() && frames.back().object; }
    bool lies_in_input(std::string_view s) const {
        return s.data() >= input.data() && s.data() + s.size() <= input.data() + input.size();
    }

    bool enter(error_code& ec) {
        if (++depth <= max_depth)
            return true;
        ec = bj::error::too_deep;
        return false;
    }

    void string_part(bj::string_view s) {
        parts.append(s.data(), s.size());
        in_parts = true;
    }

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool on_object_begin(error_code& ec) {
        if (!enter(ec))
            return false;
        text_bytes += 2;
        frames.push_back({encoder->begin_container(), names.size(), true});
        return true;
    }
    bool on_object_end(std::size_t n, error_code&) {
        --depth;
        const Frame f = frames.back();
        frames.pop_back();
        if (repeats_a_name(f.names_from))
            n = last_of_each_key(f.body_from, n);
        text_bytes += n + (n > 0 ? n - 1 : 0);  // colons and commas
        names.resize(f.names_from);
        encoder->end_container(tape::Tag::Object, n, f.body_from);
        return true;
    }
    bool on_array_begin(error_code& ec) {
        if (!enter(ec))
            return false;
        text_bytes += 2;
        frames.push_back({encoder->begin_container(), names.size(), false});
        return true;
    }
    bool on_array_end(std::size_t n, error_code&) {
        --depth;
        const Frame f = frames.back();
        frames.pop_back();
        text_bytes += n > 0 ? n - 1 : 0;
        encoder->end_container(tape::Tag::Array, n, f.body_from);
        return true;
    }
    bool on_key_part(bj::string_view s, std::size_t, error_code&) {
        string_part(s);
        return true;
    }
    bool on_key(bj::string_view s, std::size_t, error_code&) {
        const std::string_view name = string_node(s);
        // The value after it may reuse the buffer a name outside the text lies in.
        last_name = lies_in_input(name) ? name : std::string_view(name_copies.emplace_back(name));
        names.push_back(util::hash_text(last_name));
        if (frames.size() == 1) {
            time_named = time_named || names_a_time(name);
            date_or_time_named = date_or_time_named || names_date_or_time(name);
        }
        return true;
    }
    bool on_string_part(bj::string_view s, std::size_t, error_code&) {
        string_part(s);
        return true;
    }
    bool on_string(bj::string_view s, std::size_t, error_code&) {
        const std::string_view text = string_node(s);
        if (in_object())
            count_pair(text);
        return true;
    }
    bool on_number_part(bj::string_view, error_code&) { return true; }
    bool on_int64(std::int64_t i, bj::string_view, error_code&) {
        encoder->int64(i);
        char digits[24];
        text_bytes +=
            static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, i).ptr - digits);
        return true;
    }
    bool on_uint64(std::uint64_t u, bj::string_view, error_code&) {
        encoder->uint64(u);
        char digits[24];
        text_bytes +=
            static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, u).ptr - digits);
        return true;
    }
    bool on_double(double d, bj::string_view number, error_code&) {
        const double value =
            json::nearest_double(std::string_view(number.data(), number.size()), d);
        encoder->float64(value);
        text_bytes += json::double_size(value);
        return true;
    }
    bool on_bool(bool b, error_code&) {
        encoder->boolean(b);
        text_bytes += b ? 4 : 5;
        return true;
    }
    bool on_null(error_code&) {
        encoder->null();
        text_bytes += 4;
        return true;
    }
    bool on_comment_part(bj::string_view, error_code&) { return true; }
    bool on_comment(bj::string_view, error_code&) { return true; }

    // Whether the object whose names start at `from` names one twice (by
    // their hashes: a false yes only costs the exact look below).
    bool repeats_a_name(std::size_t from) {
        const std::size_t n = names.size() - from;
        if (n <= 32) {
            for (std::size_t i = from + 1; i < names.size(); ++i)
                for (std::size_t j = from; j < i; ++j)
                    if (names[i] == names[j])
                        return true;
            return false;
        }
        sorted_names.assign(names.begin() + static_cast<std::ptrdiff_t>(from), names.end());
        std::sort(sorted_names.begin(), sorted_names.end());
        return std::adjacent_find(sorted_names.begin(), sorted_names.end()) != sorted_names.end();
    }

    // An object that names a key twice keeps the last value, where the key
    // first stood (as a generic object does). Returns the members left.
    std::size_t last_of_each_key(std::size_t body_from, std::size_t n) {
        if (n < 2)
            return n;
        struct Member {
            std::string_view key;
            std::size_t from;      // the key's node
            std::size_t value_at;  // the value's node
            std::size_t to;
        };
        std::vector<Member> members;
        members.reserve(n);
        const auto* base = reinterpret_cast<const std::uint8_t*>(out->data());
        const std::string_view raw = places ? input : std::string_view();
        const auto at = [&](const std::uint8_t* q) { return static_cast<std::size_t>(q - base); };
        const std::uint8_t* p = base + body_from;
        bool repeated = false;
        for (std::size_t i = 0; i < n; ++i) {
            const tape::Value key(p, raw);
            const tape::Value value(key.end(), raw);
            members.push_back({key.get_string(), at(p), at(key.end()), at(value.end())});
            for (std::size_t j = 0; j < i && !repeated; ++j)
                repeated = members[j].key == members.back().key;
            p = value.end();
        }
        if (!repeated)
            return n;
        dropped = true;
        std::string body;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < n; ++i) {
            bool earlier = false;
            for (std::size_t j = 0; j < i && !earlier; ++j)
                earlier = members[j].key == members[i].key;
            if (earlier)
                continue;
            std::size_t last = i;
            for (std::size_t j = i + 1; j < n; ++j)
                if (members[j].key == members[i].key)
                    last = j;
            body.append(*out, members[i].from, members[i].value_at - members[i].from);
            body.append(*out, members[last].value_at, members[last].to - members[last].value_at);
            ++kept;
        }
        out->replace(body_from, out->size() - body_from, body);
        return kept;
    }
};

std::string_view TapeHandler::string_node(bj::string_view s) {
    const std::string_view whole(s.data(), s.size());
    if (in_parts) {
        parts.append(whole);
        encoder->string(parts);
        text_bytes += json::quoted_size(parts);
        in_parts = false;
        // Valid until the next string read in pieces.
        parts_read.swap(parts);
        parts.clear();
        return parts_read;
    }
    // Bytes that stand between quotes in valid JSON text without an escape
    // need none when written (no quote, backslash or control byte; valid
    // UTF-8): what a place in the raw text must hold.
    if (places && whole.size() >= tape::kShortestPlace && lies_in_input(whole)) {
        encoder->raw_string(static_cast<std::size_t>(whole.data() - input.data()), whole.size());
        text_bytes += whole.size() + 2;
        return whole;
    }
    encoder->string(whole);
    text_bytes += json::quoted_size(whole);
    return whole;
}

struct Parser : bj::basic_parser<TapeHandler> {
    Parser() : bj::basic_parser<TapeHandler>(unlimited()) {}
    static bj::parse_options unlimited() {
        bj::parse_options o;
        o.max_depth = std::numeric_limits<std::size_t>::max();
        return o;
    }
};

}  // namespace

struct LineReader::Impl {
    Parser parser;
    std::string tape;
    std::string inner;  // a JSON string's content, read once more
    std::string again;  // its tape
    std::string stamp;

    // Whether the strings of the tape just read that own their bytes are
    // ASCII: known from the reading, unless a repeated name's value was
    // left out, which is looked at again.
    bool ascii_of(const std::string& t, std::string_view raw) {
        if (!parser.handler().dropped)
            return parser.handler().encoder->ascii();
        return tape::own_strings_ascii(
            tape::Value(reinterpret_cast<const std::uint8_t*>(t.data()), raw));
    }

    // What a reading summed up of the tape it wrote.
    struct Counted {
        std::uint64_t signature = 0;
        std::size_t pairs = 0;
        bool dropped = false;
        std::size_t text = 0;
    };

    // Reads `text` as one JSON value into `into`; false when it is none.
    bool read_value(std::string_view text, std::string& into, bool places) {
        parser.reset();
        parser.handler().start(into, text, places);
        error_code ec;
        const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
        return !ec && used == text.size() && parser.done();
    }
    Counted counted() const {
        const TapeHandler& h = parser.handler();
        return {h.signature, h.pairs, h.dropped, h.text_bytes};
    }

    // Adds "timestamp" to the object that is the whole tape, as the fallback
    // reading stamps an object that carries no time.
    bool stamp_missing_time(std::string& t, std::string_view raw, Timestamp (*now)()) {
        const TapeHandler& read = parser.handler();
        if (read.time_named)
            return false;
        const tape::Value object(reinterpret_cast<const std::uint8_t*>(t.data()), raw);
        // Most objects name none of these: the reading saw their names.
        const tape::Value date = read.date_or_time_named ? object.find("date") : tape::Value();
        const tape::Value time = read.date_or_time_named ? object.find("time") : tape::Value();
        stamp.clear();
        if (date.valid() && time.valid() && date.is_string() && time.is_string()) {
            stamp.append(utf8::trim(date.get_string()));
            stamp.push_back('T');
            stamp.append(utf8::trim(time.get_string()));
        } else if (!time.valid()) {
            append_rfc3339(stamp, now());
            if (!stamp.empty() && stamp.back() == 'Z') {
                stamp.pop_back();
                stamp += "+00:00";
            }
        } else {
            return false;
        }
        // The members again, then the new one, under a new head.
        const std::size_t count = object.size();
        const auto* p = reinterpret_cast<const std::uint8_t*>(t.data()) + 1;
        tape::detail::skip_varint(p);
        tape::detail::skip_varint(p);
        const auto body =
            static_cast<std::size_t>(p - reinterpret_cast<const std::uint8_t*>(t.data()));
        again.clear();
        tape::Encoder e(again, std::string_view());
        e.out().append(t, body, std::string::npos);
        e.string("timestamp");
        e.string(stamp);
        e.end_container(tape::Tag::Object, count + 1, 0);
        t.swap(again);
        return true;
    }
};

LineReader::LineReader() : impl_(std::make_unique<Impl>()) {}
LineReader::~LineReader() = default;

LineReader::Line LineReader::read(std::string_view raw_line, Timestamp (*now)()) {
    Line line;
    line.text = utf8::trim_end(raw_line);
    Impl& s = *impl_;
    s.stamp.clear();
    if (!s.read_value(line.text, s.tape, true))
        return line;
    line.json = true;
    line.ascii = s.ascii_of(s.tape, line.text);
    Impl::Counted counted = s.counted();
    std::string_view raw = line.text;
    tape::Value value(reinterpret_cast<const std::uint8_t*>(s.tape.data()), raw);
    if (value.is_string()) {
        // Only one level of quoting is undone: a string inside stays a string.
        s.inner.assign(value.get_string());
        if (s.read_value(s.inner, s.again, false)) {
            s.tape.swap(s.again);
            line.ascii = s.ascii_of(s.tape, std::string_view());
            counted = s.counted();
            // Its strings own their bytes: none lies in the raw line.
            raw = std::string_view();
            value = tape::Value(reinterpret_cast<const std::uint8_t*>(s.tape.data()), raw);
        }
    }
    bool stamped = false;
    if (value.is_object()) {
        stamped = s.stamp_missing_time(s.tape, raw, now);
        value = tape::Value(reinterpret_cast<const std::uint8_t*>(s.tape.data()), raw);
    }
    if (counted.dropped) {
        // A repeated name's earlier value was left out of the tape: count it.
        line.signature = member_signature(tape::Value(value.node(), line.text));
    } else {
        line.text_size = counted.text;
        if (stamped)  // ,"timestamp":"..."
            line.text_size += (value.size() > 1 ? 1 : 0) + 12 + json::quoted_size(s.stamp);
        if (stamped && s.stamp.size() <= kSignatureMaxText && ++counted.pairs <= kSignatureMaxPairs)
            counted.signature |= pair_bits("timestamp", s.stamp);
        line.signature = counted.pairs > kSignatureMaxPairs ? kSignatureAll : counted.signature;
    }
    line.ascii = line.ascii && utf8::is_ascii(s.stamp);
    return line;
}

std::string_view LineReader::tape() const {
    return impl_->tape;
}

}  // namespace tarnwick::log_store
