#include "util/json_answer.hpp"

#include <utility>

#include "util/json_writer.hpp"
#include "util/value_reader.hpp"

namespace tarnwick::json {

void Answer::write(Writer& w) const {
    if (!written_) {
        w.value(value_);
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
    return ec ? boost::json::value(nullptr) : value;
}

std::string Answer::to_text() const {
    if (!written_)
        return json::to_text(value_);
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
    for (const auto& part : parts_)
        size += part.size();
    return size;
}

std::vector<std::string> Answer::take_parts() {
    written_ = false;
    value_ = nullptr;
    return std::exchange(parts_, {});
}

}  // namespace tarnwick::json
