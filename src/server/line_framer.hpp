#pragma once
// Splits a byte stream into log lines. A line ends at a line feed (or, fed as
// whole lines, at the end of what is fed); it is sent
// only if it is valid UTF-8 (otherwise dropped silently) and not empty once
// trailing white space is trimmed. Leading white space stays. Bytes without a
// line feed wait in the buffer, which never holds more than `max_pending`
// bytes: a longer run is handed on as a line of its own, cut at a character
// boundary, so a peer that never sends a line feed cannot grow it unbounded.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "util/utf8.hpp"

namespace tarnwick::server {

/// The longest line anything reads from a peer, a followed file or an
/// import; a longer run is handed on in pieces of this size.
inline constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

/// The longest prefix of at most `max` bytes of `text` (longer than `max`)
/// that does not end inside a multi-byte character; `max` itself when no
/// character boundary lies within the last three bytes.
inline std::size_t line_cut_point(std::string_view text, std::size_t max) {
    std::size_t cut = max;
    for (int back = 0; back < 3 && cut > 0; ++back) {
        if ((static_cast<unsigned char>(text[cut]) & 0xC0) != 0x80)
            break;
        --cut;
    }
    if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        cut = max;
    return cut == 0 ? max : cut;
}

/// Calls `piece` with `line` cut into runs of at most `max` bytes at
/// character boundaries, in order.
template <class Piece>
void for_each_line_piece(std::string_view line, std::size_t max, Piece&& piece) {
    while (line.size() > max) {
        const auto cut = line_cut_point(line, max);
        piece(line.substr(0, cut));
        line.remove_prefix(cut);
    }
    piece(line);
}

enum class Framed {
    Line,     // ended by a line feed (or cut at the buffer cap)
    Flushed,  // the unterminated rest, flushed after an idle time or at end of stream
};

class LineFramer {
  public:
    static constexpr std::size_t kDefaultMaxPending = kMaxLineBytes;

    explicit LineFramer(std::size_t max_pending = kDefaultMaxPending) : max_pending_(max_pending) {}

    /// Frames `data` after what is pending; `sink(std::string_view line, Framed)`
    /// gets each line, already checked and trimmed.
    template <class Sink>
    void feed(std::string_view data, Sink&& sink) {
        if (!pending_.empty()) {
            const auto* lf = find_lf(data);
            if (lf == nullptr) {
                pending_.append(data);
                enforce_cap(sink);
                return;
            }
            const auto head = static_cast<std::size_t>(lf - data.data());
            pending_.append(data.data(), head);
            emit_capped(pending_, sink);
            pending_.clear();
            data.remove_prefix(head + 1);
        }
        pending_.assign(emit_lines(data, sink));
        enforce_cap(sink);
    }

    /// Frames `data` as whole lines: its end ends the last one, so nothing
    /// waits for what is fed next. For a framer fed only this way.
    template <class Sink>
    void feed_whole(std::string_view data, Sink&& sink) const {
        emit_capped(emit_lines(data, sink), sink);
    }

    /// Sends what is pending as one line, if it makes one, and empties the buffer.
    template <class Sink>
    void flush(Sink&& sink) {
        if (pending_.empty())
            return;
        emit(pending_, Framed::Flushed, sink);
        pending_.clear();
    }

    bool empty() const { return pending_.empty(); }
    std::size_t pending_size() const { return pending_.size(); }
    void clear() { pending_.clear(); }

  private:
    static const char* find_lf(std::string_view data) {
        if (data.empty())
            return nullptr;
        return static_cast<const char*>(std::memchr(data.data(), '\n', data.size()));
    }

    template <class Sink>
    static void emit(std::string_view line, Framed kind, Sink& sink) {
        if (!utf8::is_valid(line))
            return;
        const auto trimmed = utf8::trim_end(line);
        if (trimmed.empty())
            return;
        sink(trimmed, kind);
    }

    template <class Sink>
    void emit_capped(std::string_view line, Sink& sink) const {
        for_each_line_piece(line, max_pending_,
                            [&](std::string_view piece) { emit(piece, Framed::Line, sink); });
    }

    // Frames every line that a line feed ends, straight from the caller's
    // bytes; returns the bytes after the last line feed.
    template <class Sink>
    std::string_view emit_lines(std::string_view data, Sink& sink) const {
        while (const auto* lf = find_lf(data)) {
            const auto length = static_cast<std::size_t>(lf - data.data());
            emit_capped(data.substr(0, length), sink);
            data.remove_prefix(length + 1);
        }
        return data;
    }

    template <class Sink>
    void enforce_cap(Sink& sink) {
        if (pending_.size() <= max_pending_)
            return;
        std::size_t start = 0;
        std::string_view rest(pending_);
        while (rest.size() > max_pending_) {
            const auto cut = line_cut_point(rest, max_pending_);
            emit(rest.substr(0, cut), Framed::Line, sink);
            rest.remove_prefix(cut);
            start += cut;
        }
        pending_.erase(0, start);
    }

    std::string pending_;
    std::size_t max_pending_;
};

}  // namespace tarnwick::server
