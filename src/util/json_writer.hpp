#pragma once
// The one JSON writer of the system. Generic objects (log values, parsed
// fields) are written with their keys sorted; typed records write their keys
// through begin_object/key in the order they declare. Never throws on bad
// text: invalid UTF-8 is written as U+FFFD.

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::json {

enum class Style { Compact, Pretty };

class Writer {
  public:
    explicit Writer(std::string& out, Style style = Style::Compact) : out_(out), style_(style) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view name);

    void string(std::string_view text);
    void int64(std::int64_t number);
    void uint64(std::uint64_t number);
    void float64(double number);
    void boolean(bool flag);
    void null();
    /// A generic value: objects with sorted keys.
    void value(const boost::json::value& v);
    /// Text that is already compact JSON, inserted as it stands.
    void raw(std::string_view json_text);
    /// The same for a value the caller appends itself, at once, to the
    /// string returned (a stored entry writing its own text, say).
    std::string& raw_place() {
        before_value();
        return out_;
    }
    /// Text that this writer wrote in compact style (no white space outside
    /// strings), laid out in this writer's style: a stored text comes out as
    /// `value` would write it after reading it back, without reading it.
    void compact_text(std::string_view json_text);

    std::string& out() { return out_; }
    /// Whether compact text goes out as it stands.
    bool compact() const { return style_ == Style::Compact; }

  private:
    struct Frame {
        bool object;
        bool empty;
    };
    void before_value();
    void close(char bracket);
    void newline_indent();
    void push(Frame f);
    Frame& top() { return depth_ <= kInlineDepth ? inline_[depth_ - 1] : deep_.back(); }

    // The open containers: the first few in place, so that writing one log
    // value allocates nothing; deeper ones on the heap.
    static constexpr std::size_t kInlineDepth = 16;
    std::string& out_;
    Style style_;
    std::size_t depth_ = 0;
    Frame inline_[kInlineDepth]{};
    std::vector<Frame> deep_;
    bool after_key_ = false;
};

/// A generic value as text.
std::string to_text(const boost::json::value& v, Style style = Style::Compact);
/// In JSON text, past the string whose opening quote is at `quote`; `end`
/// when the string does not close.
const char* string_end(const char* quote, const char* end);
/// Appends `text` as a quoted JSON string.
void append_quoted(std::string& out, std::string_view text);
/// The bytes `append_quoted` writes for `text`, without writing them.
std::size_t quoted_size(std::string_view text);
/// The bytes two-byte escapes add to `text` when it is quoted, for a text
/// that needs no other kind (ASCII, no control byte without a short escape);
/// nothing for any other text. Kept beside a text that is quoted often.
std::optional<std::size_t> short_escapes(std::string_view text);
/// `append_quoted` for a text whose `short_escapes` was `extra`: it is not
/// measured again.
void append_quoted_measured(std::string& out, std::string_view text, std::size_t extra);
/// The bytes `append_double` writes for `number`.
std::size_t double_size(double number);
/// Replaces the text from `from` on with the quoted JSON string of it, as
/// `append_quoted` would have written it there: for text written in place
/// to be sent as a string of a larger document, without a second buffer.
void quote_in_place(std::string& out, std::size_t from);
/// Appends the shortest text that reads back as `number` ("1.0", "0.5", "1e21").
/// Non-finite numbers, which JSON cannot hold, are written as null.
void append_double(std::string& out, double number);

/// An object written into a text of its own: its members go through
/// `writer()`, and `done()` closes the object and hands the text over.
class ObjectText {
  public:
    explicit ObjectText(Style style = Style::Compact, std::size_t size_hint = 0)
        : ObjectText(std::string(), style, size_hint) {}
    /// The object written after `text`, which `done()` hands back in front of it.
    ObjectText(std::string text, Style style, std::size_t size_hint)
        : text_(std::move(text)), writer_(text_, style) {
        text_.reserve(text_.size() + size_hint);
        writer_.begin_object();
    }
    ObjectText(const ObjectText&) = delete;  // the writer refers to the text
    ObjectText& operator=(const ObjectText&) = delete;

    Writer& writer() { return writer_; }
    std::string done() {
        writer_.end_object();
        return std::move(text_);
    }

  private:
    std::string text_;
    Writer writer_;
};

}  // namespace tarnwick::json
