#include "util/json_answer.hpp"

#include "util/json_writer.hpp"
#include "util/value_reader.hpp"

namespace tarnwick::json {

void Answer::write(Writer& w) const {
    if (written_)
        w.compact_text(text_);
    else
        w.value(value_);
}

boost::json::value Answer::to_value() const {
    if (!written_)
        return value_;
    // The one value reader: numbers come back as they were written, and a
    // record holding a value nested as deep as the readers accept reads back.
    boost::system::error_code ec;
    auto value = parse_value(text_, ec, {}, kEnvelopeDepth);
    return ec ? boost::json::value(nullptr) : value;
}

std::string Answer::to_text() const {
    if (written_)
        return text_;
    return json::to_text(value_);
}

}  // namespace tarnwick::json
