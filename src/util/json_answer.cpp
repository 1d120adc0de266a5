/*
 * Delivers an answer as reply output, generic value or text from whichever form it holds. written_
 * is tested first, as it is false for a generic value; then stream_, and what remains is finished
 * parts.
 */
#include "util/json_answer.hpp"

#include <utility>

#include "util/json_writer.hpp"
#include "util/text_stream.hpp"
#include "util/value_reader.hpp"

namespace tarnwick::json {

void Answer::write(Writer& w) const {
    if (!written_) {
        w.value(value_);
    } else if (stream_) {
        // A writer that is not compact cannot take the pieces as they stand, so the text is
        // collected whole and passed through compact_text.
        if (!w.compact()) {
            w.compact_text(to_text());
            return;
        }
        std::string& out = w.raw_place();
        stream_->for_each_piece([&](std::string_view piece) { out.append(piece); });
    } else if (parts_.size() == 1) {
        w.compact_text(parts_.front());
    } else if (w.compact()) {
        // Laid into the reply part by part, never joined first.
        std::string& out = w.raw_place();
        out.reserve(out.size() + written_size() + 1);
        for (const auto& part : parts_)
            out.append(part);
    } else {
        w.compact_text(to_text());
    }
}

boost::json::value Answer::to_value() const {
    if (!written_)
        return value_;
    // The one value reader: numbers come back as they were written, and a
    // record holding a value nested as deep as the readers accept reads back.
    boost::system::error_code ec;
    auto value = parse_value(to_text(), ec, {}, kEnvelopeDepth);
    // Text that does not parse comes back as null, with no error reported.
    return ec ? boost::json::value(nullptr) : value;
}

std::string Answer::to_text() const {
    if (!written_)
        return json::to_text(value_);
    if (stream_) {
        std::string text;
        stream_->for_each_piece([&](std::string_view piece) { text.append(piece); });
        return text;
    }
    if (parts_.size() == 1)
        return parts_.front();
    std::string text;
    text.reserve(written_size());
    for (const auto& part : parts_)
        text.append(part);
    return text;
}

std::size_t Answer::written_size() const {
    std::size_t size = 0;
    if (stream_) {
        // Walks the whole stream just to count its bytes.
        stream_->for_each_piece([&](std::string_view piece) { size += piece.size(); });
        return size;
    }
    for (const auto& part : parts_)
        size += part.size();
    return size;
}

// Clearing written_ turns the emptied answer into a plain null; left set, to_text would return an
// empty string, which is not JSON. A streamed answer gives no parts, and its stream is let go.
std::vector<std::string> Answer::take_parts() {
    written_ = false;
    value_ = nullptr;
    stream_.reset();
    return std::exchange(parts_, {});
}

}  // namespace tarnwick::json
