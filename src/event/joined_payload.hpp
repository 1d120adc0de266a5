#pragma once
// A payload kept as its parts rather than as one string: a head, the stored
// texts of entries joined by commas, and a tail. A tab's window event carries
// up to the tab's whole store; as parts it shares each entry's text with the
// store (a handle per entry) instead of copying hundreds of megabytes, and a
// sink writes the parts out where they lie.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "log_store.hpp"

namespace tarnwick::event {

class JoinedPayload {
  public:
    /// `key` names what a newer payload of the same key replaces (a tab's
    /// id); empty: nothing.
    JoinedPayload(std::string key, std::string head, std::vector<log_store::LogRef> items,
                  std::string tail);

    const std::string& key() const { return key_; }
    const std::string& head() const { return head_; }
    const std::vector<log_store::LogRef>& items() const { return items_; }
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
            use(std::string_view(items_[i]->json()));
        }
        use(std::string_view(tail_));
    }
    /// The whole text in one string (for sinks that want it so).
    std::string text() const;

  private:
    std::string key_;
    std::string head_;
    std::vector<log_store::LogRef> items_;
    std::string tail_;
    std::size_t size_ = 0;
};

using JoinedPayloadRef = std::shared_ptr<const JoinedPayload>;

}  // namespace tarnwick::event
