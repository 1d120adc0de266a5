#pragma once
// A tab's window sent to a page as the difference from the window that page
// received last. A "tab-window-updated" carries the newest entries of a tab,
// megabytes that mostly repeat the previous one; the page's door module
// rebuilds the whole window from the entries it kept and the new ones.
//
// An indexed payload gains "windowSeq", the number of the tab's window for
// this page; a difference gains "windowBase" (the number it builds on) and
// "windowRuns", triples [first kept, kept count, new count] that the page
// reads in order, taking kept entries from its previous window and new
// ones from "logs". Payloads not in the builder's layout pass unchanged.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "event/event_sink.hpp"
#include "event/joined_payload.hpp"

namespace tarnwick::desktop {

/// What a page's previous window is compared by: each entry's length and
/// hash of its text or, for a window read from the store's own records, each
/// record's serial number, which names its text without reading it.
struct WindowIndex {
    struct Entry {
        std::uint32_t length;
        std::uint64_t hash;
    };
    /// `hash` holds serial numbers, never comparable with hashes of texts.
    bool by_serial = false;
    std::vector<Entry> entries;
    /// (hash, position) sorted, to find an entry that moved.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> by_hash;

    /// The position of an entry with this text's length and hash, or -1.
    std::int64_t find(std::uint32_t length, std::uint64_t hash) const;
};

/// A "tab-window-updated" payload with the places of its entries.
class IndexedWindow {
  public:
    /// Reads the builder's layout `{"tabId":"…","window":{"logs":[…],…},…}`
    /// without parsing the values; null for any other text.
    static std::shared_ptr<const IndexedWindow> read(event::Payload payload);
    /// The same of a payload kept as parts, whose entries are its items;
    /// nothing is copied.
    static std::shared_ptr<const IndexedWindow> read(event::JoinedPayloadRef payload);

    const std::string& tab_id() const { return tab_id_; }
    std::size_t size() const { return entries_.size(); }
    std::shared_ptr<const WindowIndex> index() const { return index_; }

    /// Appends the payload for a page whose last window of this tab is
    /// `previous` (numbered `base`; null: none): the entries new since then,
    /// or the whole window when nothing stayed. The result is numbered `seq`.
    void append_for_page(std::string& out, const WindowIndex* previous, std::uint64_t base,
                         std::uint64_t seq) const;

  private:
    /// Adds an entry's text and its length and hash to the index.
    bool add_entry(std::string_view entry);
    /// Adds a stored entry's text and its length and serial.
    bool add_stored(const event::EntryText& entry);
    /// Reads the tab id and sorts the index; false when the head is not the
    /// builder's.
    bool index_entries();

    // What the views below point into: one of the two.
    event::Payload payload_;
    event::JoinedPayloadRef joined_;
    std::string tab_id_;
    std::string_view head_;  // up to the logs array's '[', included
    std::string_view rest_;  // from its ']' up to the payload's last '}'
    std::vector<std::string_view> entries_;
    std::shared_ptr<WindowIndex> index_;
};

/// The tabs a page asks to get whole again, from the text it waits for events
/// with (`{"resync":["tab id",...]}`); none for any other text.
std::vector<std::string> tabs_to_resend(std::string_view request);

}  // namespace tarnwick::desktop
