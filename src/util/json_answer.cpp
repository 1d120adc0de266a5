#include "util/json_answer.hpp"

#include "util/json_node.hpp"
#include "util/json_writer.hpp"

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
    // The system's own reader: numbers come back as they were written.
    auto node = parse_node(text_);
    return node ? node->to_value() : boost::json::value(nullptr);
}

std::string Answer::to_text() const {
    if (written_)
        return text_;
    return json::to_text(value_);
}

}  // namespace tarnwick::json
