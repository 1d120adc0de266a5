#pragma once
// A payload kept as its parts rather than as one string: a head, the texts
// of entries joined by commas, and a tail. A tab's window event carries tens
// of megabytes of entry text; as parts, each entry's text is written once,
// when it first enters a window of its tab, and the next windows share it
// (`EntryTexts`), so that an event costs what changed. A sink writes the
// parts out where they lie.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "log_store.hpp"
#include "util/mapped_text.hpp"

namespace tarnwick::event {

/// The text of one entry of a joined payload and what names it.
struct EntryText {
    /// The stored record's serial: equal serials, equal texts.
    std::uint64_t serial = 0;
    /// The record's id counter (store order, for finding it again).
    std::uint64_t counter = 0;
    std::string_view text;
};

/// Where entry texts live: written together, shared by the payloads that
/// hold them.
using TextChunk = std::shared_ptr<const util::MappedText>;

class JoinedPayload {
  public:
    /// `key` names what a newer payload of the same key replaces (a tab's
    /// id); empty: nothing. `items` point into `chunks`.
    JoinedPayload(std::string key, std::string head, std::vector<EntryText> items,
                  std::vector<TextChunk> chunks, std::string tail);
    /// A payload whose entries are `logs`, their texts written for it.
    static std::shared_ptr<const JoinedPayload> of_records(
        std::string key, std::string head, const std::vector<log_store::LogRef>& logs,
        std::string tail);

    const std::string& key() const { return key_; }
    const std::string& head() const { return head_; }
    const std::vector<EntryText>& items() const { return items_; }
    const std::string& tail() const { return tail_; }
    /// The bytes of the whole text.
    std::size_t size() const { return size_; }

    /// Calls `use` with each piece of the text in order.
    template <class Use>
    void for_each_piece(Use&& use) const {
        use(std::string_view(head_));
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (i > 0)
                use(std::string_view(","));
            use(items_[i].text);
        }
        use(std::string_view(tail_));
    }
    /// The whole text in one string (for sinks that want it so).
    std::string text() const;

  private:
    std::string key_;
    std::string head_;
    std::vector<EntryText> items_;
    std::vector<TextChunk> chunks_;
    std::string tail_;
    std::size_t size_ = 0;
};

using JoinedPayloadRef = std::shared_ptr<const JoinedPayload>;

/// The texts of the entries of one source's windows (a tab's), kept from the
/// last window to the next: a window's texts are those of the last window
/// that it still shows, and the rest written anew. Safe to use from any
/// thread; one window at a time.
class EntryTexts {
  public:
    struct Texts {
        std::vector<EntryText> items;
        std::vector<TextChunk> chunks;
    };
    /// The texts of `logs`, in their order.
    Texts of(const std::vector<log_store::LogRef>& logs);

    /// Bytes written anew by the last `of` (for benchmarks and tests).
    std::size_t last_written() const;

  private:
    mutable std::mutex mutex_;
    // The last window's texts, for each the chunk it lies in, and the chunks.
    std::vector<EntryText> items_;
    std::vector<std::uint32_t> item_chunk_;
    std::vector<TextChunk> chunks_;
    std::size_t last_written_ = 0;
};

}  // namespace tarnwick::event
