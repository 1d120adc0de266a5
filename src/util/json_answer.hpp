#pragma once
// What a command or a desktop service answers on success: a generic JSON
// value, written with its keys sorted, or the text of a typed record, already
// written with its keys in the order the record declares them. The transport
// writes the answer once, into its reply.

#include <boost/json/value.hpp>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::json {

class Writer;
class TextStream;

class Answer {
  public:
    /// A generic value; every JSON value is an answer.
    Answer(boost::json::value value) : value_(std::move(value)) {}  // NOLINT
    Answer(std::nullptr_t) {}                                       // NOLINT

    /// Compact JSON text that this system's writer wrote (a typed record).
    static Answer written(std::string compact_text) {
        std::vector<std::string> parts;
        parts.push_back(std::move(compact_text));
        return written_in_parts(std::move(parts));
    }
    /// The same text written in parts (side by side, say) that follow one
    /// another: a transport that can write them where they lie never joins
    /// them (a large window's hundred megabytes are not copied).
    static Answer written_in_parts(std::vector<std::string> parts) {
        Answer a(nullptr);
        a.parts_ = std::move(parts);
        a.written_ = true;
        return a;
    }

    /// The same text still being written: a transport that can send it
    /// piece by piece sends each as soon as it is written; every other
    /// caller gets the whole text, once it is written.
    static Answer streamed(std::shared_ptr<const TextStream> text) {
        Answer a(nullptr);
        a.stream_ = std::move(text);
        a.written_ = true;
        return a;
    }

    /// Into the reply: a value with sorted keys, a written text as it stands.
    void write(Writer& w) const;
    /// As a generic value, for callers that look inside (a written text is read back).
    boost::json::value to_value() const;
    /// The compact text the reply carries.
    std::string to_text() const;

    /// Whether the answer is written text (its parts are at hand).
    bool is_written() const { return written_; }
    /// The text still being written, for a streamed answer (else null).
    const std::shared_ptr<const TextStream>& stream() const { return stream_; }
    /// The bytes of a written text (0 for a generic value); a streamed one
    /// is waited for.
    std::size_t written_size() const;
    /// The parts of a written text, in order (none for a generic or a
    /// streamed answer).
    const std::vector<std::string>& parts() const { return parts_; }
    /// Takes the parts of a written text, in order, leaving the answer empty.
    std::vector<std::string> take_parts();

  private:
    boost::json::value value_;
    std::vector<std::string> parts_;
    std::shared_ptr<const TextStream> stream_;
    bool written_ = false;
};

}  // namespace tarnwick::json
