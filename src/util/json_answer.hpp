#pragma once
// What a command or a desktop service answers on success: a generic JSON
// value, written with its keys sorted, or the text of a typed record, already
// written with its keys in the order the record declares them. The transport
// writes the answer once, into its reply.

#include <boost/json/value.hpp>
#include <string>
#include <utility>

namespace tarnwick::json {

class Writer;

class Answer {
  public:
    /// A generic value; every JSON value is an answer.
    Answer(boost::json::value value) : value_(std::move(value)) {}  // NOLINT
    Answer(std::nullptr_t) {}                                       // NOLINT

    /// Compact JSON text that this system's writer wrote (a typed record).
    static Answer written(std::string compact_text) {
        Answer a(nullptr);
        a.text_ = std::move(compact_text);
        a.written_ = true;
        return a;
    }

    /// Into the reply: a value with sorted keys, a written text as it stands.
    void write(Writer& w) const;
    /// As a generic value, for callers that look inside (a written text is read back).
    boost::json::value to_value() const;
    /// The compact text the reply carries.
    std::string to_text() const;

  private:
    boost::json::value value_;
    std::string text_;
    bool written_ = false;
};

}  // namespace tarnwick::json
