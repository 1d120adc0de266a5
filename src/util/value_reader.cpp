#include "util/value_reader.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/error.hpp>
#include <boost/json/value_stack.hpp>
#include <charconv>
#include <cmath>
#include <limits>

namespace tarnwick::json {

namespace bj = boost::json;
using boost::system::error_code;

namespace {

// Builds values as the library's own parser does; numbers and depth are
// where it differs.
struct Handler {
    static constexpr std::size_t max_object_size = bj::object::max_size();
    static constexpr std::size_t max_array_size = bj::array::max_size();
    static constexpr std::size_t max_key_size = bj::string::max_size();
    static constexpr std::size_t max_string_size = bj::string::max_size();

    bj::value_stack stack;
    std::size_t depth = 0;
    std::size_t max_depth = kMaxDepth;

    bool enter(error_code& ec) {
        if (++depth <= max_depth)
            return true;
        ec = bj::error::too_deep;
        return false;
    }

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool on_object_begin(error_code& ec) { return enter(ec); }
    bool on_object_end(std::size_t n, error_code&) {
        --depth;
        stack.push_object(n);
        return true;
    }
    bool on_array_begin(error_code& ec) { return enter(ec); }
    bool on_array_end(std::size_t n, error_code&) {
        --depth;
        stack.push_array(n);
        return true;
    }
    bool on_key_part(bj::string_view s, std::size_t, error_code&) {
        stack.push_chars(s);
        return true;
    }
    bool on_key(bj::string_view s, std::size_t, error_code&) {
        stack.push_key(s);
        return true;
    }
    bool on_string_part(bj::string_view s, std::size_t, error_code&) {
        stack.push_chars(s);
        return true;
    }
    bool on_string(bj::string_view s, std::size_t, error_code&) {
        stack.push_string(s);
        return true;
    }
    // Every text is read whole, so a number arrives in one piece; a piece
    // comes only before the error of a text that ends inside a number.
    bool on_number_part(bj::string_view, error_code&) { return true; }
    bool on_int64(std::int64_t i, bj::string_view, error_code&) {
        stack.push_int64(i);
        return true;
    }
    bool on_uint64(std::uint64_t u, bj::string_view, error_code&) {
        stack.push_uint64(u);
        return true;
    }
    bool on_double(double d, bj::string_view text, error_code&) {
        stack.push_double(nearest_double(std::string_view(text.data(), text.size()), d));
        return true;
    }
    bool on_bool(bool b, error_code&) {
        stack.push_bool(b);
        return true;
    }
    bool on_null(error_code&) {
        stack.push_null();
        return true;
    }
    bool on_comment_part(bj::string_view, error_code&) { return true; }
    bool on_comment(bj::string_view, error_code&) { return true; }
};

// The handler counts the depth, so that one parser serves every limit.
bj::parse_options unlimited_depth() {
    bj::parse_options options;
    options.max_depth = std::numeric_limits<std::size_t>::max();
    return options;
}

}  // namespace

struct ValueReader::Parser : bj::basic_parser<Handler> {
    Parser() : bj::basic_parser<Handler>(unlimited_depth()) {}
};

ValueReader::ValueReader() : parser_(std::make_unique<Parser>()) {}

ValueReader::~ValueReader() = default;

void ValueReader::reset(boost::json::storage_ptr storage, std::size_t max_depth) {
    parser_->reset();
    Handler& h = parser_->handler();
    h.stack.reset(std::move(storage));
    h.depth = 0;
    h.max_depth = max_depth;
}

std::size_t ValueReader::write_some(std::string_view text, error_code& ec) {
    return parser_->write_some(false, text.data(), text.size(), ec);
}

void ValueReader::write(std::string_view text, error_code& ec) {
    // White space after the value is taken with it.
    const std::size_t used = write_some(text, ec);
    if (!ec && used < text.size()) {
        ec = bj::error::extra_data;
        parser_->fail(ec);
    }
}

boost::json::value ValueReader::release() {
    if (!parser_->done())
        return nullptr;
    return parser_->handler().stack.release();
}

boost::json::value parse_value(std::string_view text, error_code& ec,
                               boost::json::storage_ptr storage, std::size_t max_depth) {
    // One reader per thread keeps its work stacks from one text to the next.
    thread_local ValueReader reader;
    reader.reset(std::move(storage), max_depth);
    reader.write(text, ec);
    boost::json::value value = ec ? boost::json::value() : reader.release();
    reader.reset();  // lets go of the storage
    return value;
}

double nearest_double(std::string_view text, double approximate) {
    // Without an exponent a fraction has a point: at most 15 digits fit a
    // double's significand and divide by an exact power of ten, so the
    // library's one division is already correctly rounded. Longer texts,
    // and exponents, take the exact conversion.
    const std::size_t digits = text.size() - 1 - (text.front() == '-' ? 1 : 0);
    if (digits <= 15 && text.find_first_of("eE") == std::string_view::npos)
        return approximate;
    double exact = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), exact);
    if (r.ec == std::errc{})
        return exact;
    // Beyond the range of doubles: infinity or zero, signed as the number.
    return std::copysign(std::fabs(approximate) >= 1 ? HUGE_VAL : 0.0, approximate);
}

}  // namespace tarnwick::json
