#include "event/joined_payload.hpp"

namespace tarnwick::event {

JoinedPayload::JoinedPayload(std::string key, std::string head,
                             std::vector<log_store::LogRef> items, std::string tail)
    : key_(std::move(key)),
      head_(std::move(head)),
      items_(std::move(items)),
      tail_(std::move(tail)) {
    size_ = head_.size() + tail_.size() + (items_.empty() ? 0 : items_.size() - 1);
    for (const auto& item : items_)
        size_ += item->json().size();
}

std::string JoinedPayload::text() const {
    std::string out;
    out.reserve(size_);
    for_each_piece([&](std::string_view piece) { out.append(piece); });
    return out;
}

}  // namespace tarnwick::event
