#pragma once
// A text that is still being written while it is read: its pieces come in
// order, each once it is written, so that a transport sends the first ones
// while later ones are written (a large window's hundred megabytes start
// flowing within milliseconds).

#include <functional>
#include <string_view>

namespace tarnwick::json {

class TextStream {
  public:
    TextStream() = default;
    TextStream(const TextStream&) = delete;
    TextStream& operator=(const TextStream&) = delete;
    virtual ~TextStream() = default;

    /// Calls `piece` with each piece of the text, in order, waiting for each
    /// to be written; returns after the last. May be called more than once
    /// and from any thread: the pieces are the same each time.
    virtual void for_each_piece(const std::function<void(std::string_view)>& piece) const = 0;
};

}  // namespace tarnwick::json
