#include "log_parser/json.hpp"

#include <boost/json/array.hpp>
#include <string>

#include "log_parser/result_arena.hpp"
#include "util/utf8.hpp"
#include "util/value_reader.hpp"

namespace tarnwick::log_parser::json {

namespace {

bool is_json_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A number or literal ends only at white space, a structural character, a
// quote or the end: otherwise "127.0.0.1" would read as two numbers.
bool ends_scalar(char c) {
    switch (c) {
        case '[':
        case ']':
        case '{':
        case '}':
        case ',':
        case ':':
        case '"':
            return true;
        default:
            return is_json_space(c);
    }
}

tarnwick::json::ValueReader& reader() {
    thread_local tarnwick::json::ValueReader parser;
    return parser;
}

}  // namespace

ParseOutcome parse(std::string_view input) {
    const std::string_view text = utf8::trim(input);
    if (text.empty())
        return ParseOutcome::with_message({}, "Empty input");

    tarnwick::json::ValueReader& parser = reader();
    // Every value of the input is built in one arena, so that a line's keys
    // and strings cost one allocation together, not one each.
    const boost::json::storage_ptr arena = make_result_arena();
    boost::json::value first(arena);
    boost::json::array more(arena);  // the second value onwards
    std::size_t count = 0;
    std::size_t pos = 0;
    while (true) {
        while (pos < text.size() && is_json_space(text[pos]))
            ++pos;
        if (pos >= text.size())
            break;
        parser.reset(arena);
        boost::system::error_code ec;
        const std::size_t used = parser.write_some(text.substr(pos), ec);
        if (ec)
            break;
        boost::json::value value = parser.release();
        const std::size_t next = pos + used;
        const bool scalar = value.is_number() || value.is_bool() || value.is_null();
        if (scalar && next < text.size() && !is_json_space(text[next - 1]) &&
            !ends_scalar(text[next]))
            break;
        if (count == 0)
            first = std::move(value);
        else
            more.push_back(std::move(value));
        ++count;
        pos = next;
    }
    parser.reset();  // release the parser's hold on its last buffers

    if (count == 0)
        return ParseOutcome::with_message({}, "No valid JSON found in input");
    if (count == 1)
        return ParseOutcome::match(std::move(first));
    boost::json::array all(arena);
    all.reserve(count);
    all.push_back(std::move(first));
    for (auto& v : more)
        all.push_back(std::move(v));
    return ParseOutcome::with_message(ParseOutcome::match(std::move(all)),
                                      "Parsed " + std::to_string(count) + " JSON objects");
}

}  // namespace tarnwick::log_parser::json
