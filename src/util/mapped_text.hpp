#pragma once
// A text written once and read by many, whose room comes from the system on
// its own when it is large. Large buffers that come and go often (the entry
// texts of a tab's windows, megabytes each, written on short-lived threads)
// would otherwise stay behind in the allocator's free lists after they go,
// one arena's worth per thread that wrote them; mapped, they go back to the
// system at once.

#include <cstddef>
#include <string_view>

namespace tarnwick::util {

namespace detail {
/// Room for a text: from the heap, or a mapping of its own.
struct TextRoom {
    char* data = nullptr;
    std::size_t capacity = 0;
    bool mapped = false;
};
}  // namespace detail

class MappedText {
  public:
    /// Bytes of room from which a text is mapped rather than allocated.
    static constexpr std::size_t kMappedFrom = std::size_t{256} << 10;

    /// An empty text with room for `capacity` bytes.
    explicit MappedText(std::size_t capacity = 0);
    ~MappedText();
    MappedText(const MappedText&) = delete;
    MappedText& operator=(const MappedText&) = delete;

    /// Appends `s`; the room grows when it is short.
    void append(std::string_view s);

    std::string_view view() const { return {room_.data, size_}; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return room_.capacity; }
    /// Whether the room is a mapping of its own.
    bool mapped() const { return room_.mapped; }

  private:
    void grow(std::size_t at_least);

    detail::TextRoom room_;
    std::size_t size_ = 0;
};

}  // namespace tarnwick::util
