#include "log_store_line_reader.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/error.hpp>
#include <limits>
#include <vector>

#include "log_store_tape.hpp"
#include "member_signature.hpp"
#include "util/utf8.hpp"
#include "util/value_reader.hpp"

namespace tarnwick::log_store {

namespace bj = boost::json;
using boost::system::error_code;

namespace {

// Writes what the parser reads into a tape. A string the parser hands over
// whole from the text it reads (no escapes in it) lies in that text; when
// that text is the raw line, the string is kept as its place there.
struct TapeHandler {
    static constexpr std::size_t max_object_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_array_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_key_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_string_size = std::numeric_limits<std::size_t>::max();

    struct Frame {
        std::size_t body_from;
    };

    std::string* out = nullptr;
    std::optional<tape::Encoder> encoder;
    std::string_view input;  // the text being read
    bool places = false;     // whether `input` is the raw line
    std::vector<Frame> frames;
    bool dropped = false;  // a repeated name's earlier value was left out
    std::string parts;     // a string or key read in pieces
    bool in_parts = false;
    std::size_t depth = 0;
    std::size_t max_depth = json::kMaxDepth;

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
    }

    // An object or array begins: its body starts here, unless it is too deep.
    bool enter(error_code& ec) {
        if (++depth > max_depth) {
            ec = bj::error::too_deep;
            return false;
        }
        frames.push_back({encoder->begin_container()});
        return true;
    }
    // The innermost object or array ends: where its body started.
    std::size_t leave() {
        --depth;
        const Frame f = frames.back();
        frames.pop_back();
        return f.body_from;
    }

    void string_node(bj::string_view s) {
        const std::string_view whole(s.data(), s.size());
        if (in_parts) {
            parts.append(whole);
            encoder->string(parts);
            parts.clear();
            in_parts = false;
            return;
        }
        if (places && whole.size() >= tape::kShortestPlace && whole.data() >= input.data() &&
            whole.data() + whole.size() <= input.data() + input.size()) {
            encoder->raw_string(static_cast<std::size_t>(whole.data() - input.data()),
                                whole.size());
            return;
        }
        encoder->string(whole);
    }
    void string_part(bj::string_view s) {
        parts.append(s.data(), s.size());
        in_parts = true;
    }

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool on_object_begin(error_code& ec) { return enter(ec); }
    bool on_object_end(std::size_t n, error_code&) {
        const std::size_t body_from = leave();
        encoder->end_container(tape::Tag::Object, last_of_each_key(body_from, n), body_from);
        return true;
    }
    bool on_array_begin(error_code& ec) { return enter(ec); }
    bool on_array_end(std::size_t n, error_code&) {
        const std::size_t body_from = leave();
        encoder->end_container(tape::Tag::Array, n, body_from);
        return true;
    }
    bool on_key_part(bj::string_view s, std::size_t, error_code&) {
        string_part(s);
        return true;
    }
    bool on_key(bj::string_view s, std::size_t, error_code&) {
        string_node(s);
        return true;
    }
    bool on_string_part(bj::string_view s, std::size_t, error_code&) {
        string_part(s);
        return true;
    }
    bool on_string(bj::string_view s, std::size_t, error_code&) {
        string_node(s);
        return true;
    }
    bool on_number_part(bj::string_view, error_code&) { return true; }
    bool on_int64(std::int64_t i, bj::string_view, error_code&) {
        encoder->int64(i);
        return true;
    }
    bool on_uint64(std::uint64_t u, bj::string_view, error_code&) {
        encoder->uint64(u);
        return true;
    }
    bool on_double(double d, bj::string_view text, error_code&) {
        encoder->float64(json::nearest_double(std::string_view(text.data(), text.size()), d));
        return true;
    }
    bool on_bool(bool b, error_code&) {
        encoder->boolean(b);
        return true;
    }
    bool on_null(error_code&) {
        encoder->null();
        return true;
    }
    bool on_comment_part(bj::string_view, error_code&) { return true; }
    bool on_comment(bj::string_view, error_code&) { return true; }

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

struct Parser : bj::basic_parser<TapeHandler> {
    Parser() : bj::basic_parser<TapeHandler>(unlimited()) {}
    static bj::parse_options unlimited() {
        bj::parse_options o;
        o.max_depth = std::numeric_limits<std::size_t>::max();
        return o;
    }
};

bool has_member(tape::Value object, std::string_view key) {
    return object.find(key).valid();
}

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

    // Reads `text` as one JSON value into `into`; false when it is none.
    bool read_value(std::string_view text, std::string& into, bool places) {
        parser.reset();
        parser.handler().start(into, text, places);
        error_code ec;
        const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
        return !ec && used == text.size() && parser.done();
    }

    // Adds "timestamp" to the object that is the whole tape, as the fallback
    // reading stamps an object that carries no time.
    void stamp_missing_time(std::string& t, std::string_view raw, Timestamp (*now)()) {
        const tape::Value object(reinterpret_cast<const std::uint8_t*>(t.data()), raw);
        if (has_member(object, "timestamp") || has_member(object, "ts") ||
            has_member(object, "@timestamp"))
            return;
        const tape::Value date = object.find("date");
        const tape::Value time = object.find("time");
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
            return;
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
    std::string_view raw = line.text;
    tape::Value value(reinterpret_cast<const std::uint8_t*>(s.tape.data()), raw);
    if (value.is_string()) {
        // Only one level of quoting is undone: a string inside stays a string.
        s.inner.assign(value.get_string());
        if (s.read_value(s.inner, s.again, false)) {
            s.tape.swap(s.again);
            line.ascii = s.ascii_of(s.tape, std::string_view());
            // Its strings own their bytes: none lies in the raw line.
            raw = std::string_view();
            value = tape::Value(reinterpret_cast<const std::uint8_t*>(s.tape.data()), raw);
        }
    }
    if (value.is_object()) {
        s.stamp_missing_time(s.tape, raw, now);
        value = tape::Value(reinterpret_cast<const std::uint8_t*>(s.tape.data()), raw);
    }
    line.signature = member_signature(tape::Value(value.node(), line.text));
    line.ascii = line.ascii && utf8::is_ascii(s.stamp);
    return line;
}

std::string_view LineReader::tape() const {
    return impl_->tape;
}

}  // namespace tarnwick::log_store
